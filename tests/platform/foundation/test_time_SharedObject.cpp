/*
 * Tests the two ways to get a process-wide instance: the SharedObject base class and the
 * sharedObject helper with a factory. Instances outlive a single test, so the RenderModel tests
 * reset theirs first or compare across a reset.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/foundation/SharedObject.h"

namespace foundation {
namespace {

std::atomic<int> modelsMade{0};

class RenderModel : public SharedObject<RenderModel> {
 public:
  static void resetForTesting() { resetSharedObject(); }

 private:
  // The base class needs this to reach the private constructor.
  friend class SharedObject<RenderModel>;
  RenderModel() { modelsMade.fetch_add(1); }
};

struct Table {
  explicit Table(int v) : value(v) {}
  int value;
};

TEST(TimeSharedObject, MadeOnceWhenManyThreadsAskAtOnce) {
  RenderModel::resetForTesting();
  // The counter is global, so it is cleared before the threads start.
  modelsMade = 0;
  std::vector<std::thread> threads;
  std::vector<RenderModel*> seen(16);
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = RenderModel::sharedObject().get(); });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(modelsMade.load(), 1);
  for (RenderModel* model : seen) EXPECT_EQ(model, seen[0]);
}

TEST(TimeSharedObject, ResetHookMakesAFreshInstanceAndOldHoldersKeepTheirs) {
  // Holding the old instance keeps its address in use, so the new one cannot land there and
  // compare equal.
  auto before = RenderModel::sharedObject();
  RenderModel::resetForTesting();
  auto after = RenderModel::sharedObject();
  EXPECT_NE(before, after);
  EXPECT_EQ(after, RenderModel::sharedObject());
}

TEST(TimeSharedObject, HelperUsesTheFirstFactory) {
  auto first = sharedObject<Table>([] { return std::make_shared<Table>(1); });
  auto second = sharedObject<Table>([] { return std::make_shared<Table>(2); });
  EXPECT_EQ(first, second);
  EXPECT_EQ(second->value, 1);
}

}  // namespace
}  // namespace foundation
