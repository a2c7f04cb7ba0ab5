#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KVideoManager/classes/KVideoManager/KVideoDataModel/KVideoDataModel.h"
#include "KVideoManager/classes/KVideoManager/KVideoDataModel/KVideoDataModelAlerts.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "support/TempHome.h"

namespace librarytest {

// Unix seconds that Date::now() reports while a test runs; tests move it themselves.
inline std::atomic<double> g_now{1700000000.0};
inline double fakeNow() { return g_now.load(); }

// Each test runs in a fresh home, on a virtual clock, with the test thread as the main thread, a
// new library store (as in a new run) and the recording alert presenter.
class LibraryTest : public testsupport::TempHomeTest {
 protected:
  void SetUp() override {
    foundation::Clock::setCurrent(clock_);
    foundation::RunLoop::setMainThread(std::this_thread::get_id());
    foundation::Date::setNowSource(&fakeNow);
    g_now = 1700000000.0;
    KVideoDataModel::resetSharedObjectForTesting();
    KVideoDataModelAlerts::setPresenter(nullptr);
    KVideoDataModelAlerts::clearRecorded();
  }
  void TearDown() override {
    KVideoDataModel::resetSharedObjectForTesting();
    KVideoDataModel::setBusyTimeoutForTesting(std::nullopt);
    foundation::RunLoop::main().discardAll();
    KVideoDataModelAlerts::setPresenter(nullptr);
    KVideoDataModelAlerts::clearRecorded();
    foundation::Device::setIdiom(std::nullopt);
    foundation::Date::setNowSource(nullptr);
    foundation::Clock::setCurrent(nullptr);
  }

  static std::shared_ptr<KVideoDataModel> store() { return KVideoDataModel::sharedObject(); }
  // A new run: the next store() opens the file afresh.
  static void restart() { KVideoDataModel::resetSharedObjectForTesting(); }
  // Runs what the main loop has been handed, as its next turns would.
  static void drainMain() {
    while (foundation::RunLoop::main().runOnce() > 0) {
    }
  }
  // The messages of the alerts presented so far (after the pending turns ran).
  static std::vector<std::string> alertMessages() {
    drainMain();
    std::vector<std::string> messages;
    for (const auto& alert : KVideoDataModelAlerts::recorded()) messages.push_back(alert.message);
    return messages;
  }
  // Lets virtual time pass, waits until the background queue has done what was due by then, and
  // runs what it handed to the main thread.
  void passTime(double seconds) {
    clock_->advance(seconds);
    foundation::DispatchQueue::global().sync([] {});
    drainMain();
  }
  std::vector<std::shared_ptr<MovieItem>> allItems() {
    auto items = store()->getAllMovieItems();
    EXPECT_TRUE(items.has_value());
    return items.value_or(std::vector<std::shared_ptr<MovieItem>>{});
  }
  // A file of `bytes` bytes under Documents/captured_movies; it does not read as a movie, so the
  // store's opening leaves it and its record alone.
  std::string movieFile(const std::string& name, std::size_t bytes = 16) {
    const std::string relative = "Documents/captured_movies/" + name;
    home_.writeFile(relative, std::string(bytes, 'm'));
    return home_.file(relative);
  }
  std::string storePath() const { return foundation::AppHome::documentsPath() + "/" + kVideoDataStoreFile; }

  std::shared_ptr<foundation::VirtualClock> clock_ = std::make_shared<foundation::VirtualClock>();
};

}  // namespace librarytest
