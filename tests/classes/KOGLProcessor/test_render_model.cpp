// Render settings, device codes.
#include <gtest/gtest.h>

#include <thread>

#include "classes/KOGLProcessor/KOGLRenderModel.h"
#include "classes/KOGLProcessor/ZToolLib.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TempHome.h"

namespace {

// The lookup is exact and case-sensitive: "ipad3,1" misses the entry that gives "iPad3,1" its 22.
// A name without an entry gets 2, the code "iPhone3,1" has as well, so 2 alone does not tell
// whether the name was found.
TEST(ZToolLib, DeviceCodesFollowTheMachineName) {
  struct Case {
    const char* machine;
    int code;
  } cases[] = {
      {"iPhone1,1", 0}, {"iPhone1,2", 1}, {"iPhone3,1", 2}, {"iPhone4,1", 3}, {"iPod1,1", 10},
      {"iPod2,1", 11},  {"iPod3,1", 12},  {"iPod4,1", 13},  {"iPad1,1", 20},  {"iPad2,1", 21},
      {"iPad3,1", 22},  {"iPad4,1", 2},   {"ipad3,1", 2},   {"x86_64", 2},    {"", 2},
  };
  for (const Case& c : cases) {
    foundation::Device::setMachineName(std::string(c.machine));
    EXPECT_EQ(ZToolLib::currentDeviceMode(), c.code) << c.machine;
  }
  foundation::Device::setMachineName(std::nullopt);
  EXPECT_EQ(ZToolLib::currentDeviceMode(), 2) << "this machine is not in the table";
}

// The model is one object per process, so it is dropped on both sides of each test. `home_` is a
// member: it exists before SetUp and outlives TearDown, so both resets run while it is in place.
class RenderModel : public ::testing::Test {
 protected:
  void SetUp() override { KOGLRenderModel::resetSharedObjectForTesting(); }
  void TearDown() override {
    KOGLRenderModel::resetSharedObjectForTesting();
    foundation::Device::setIdiom(std::nullopt);
  }
  testsupport::TempHome home_;
};

TEST_F(RenderModel, FirstStartChoosesThePresetByIdiomAndStoresIt) {
  struct Case {
    foundation::Idiom idiom;
    const char* preset;
  } cases[] = {
      {foundation::Idiom::Tablet, "AVCaptureSessionPreset1280x720"},
      {foundation::Idiom::Phone, "AVCaptureSessionPreset640x480"},
  };
  for (const Case& c : cases) {
    // Both resets are needed before the idiom can decide: a stored preset wins over it, so the
    // Phone pass would otherwise find the 1280x720 that the Tablet pass stored.
    foundation::UserDefaults::standard()->removeObject(kResolutionString);
    KOGLRenderModel::resetSharedObjectForTesting();
    foundation::Device::setIdiom(c.idiom);
    auto model = KOGLRenderModel::sharedObject();
    EXPECT_EQ(model->m_sessionPreset(), c.preset);
    EXPECT_EQ(foundation::UserDefaults::standard()->stringForKey(kResolutionString), c.preset);
    EXPECT_TRUE(model->m_bShowFocusIcon());
    EXPECT_FALSE(model->m_bDidLaunch());
  }
}

TEST_F(RenderModel, StoredPresetIsTakenAsItIsOnEitherIdiom) {
  // A preset that neither idiom chooses by default, so finding it again shows that it came from
  // the store.
  foundation::UserDefaults::standard()->setString(kResolutionString, "AVCaptureSessionPresetLow");
  foundation::Device::setIdiom(foundation::Idiom::Tablet);
  EXPECT_EQ(KOGLRenderModel::sharedObject()->m_sessionPreset(), "AVCaptureSessionPresetLow");
}

TEST_F(RenderModel, OneInstanceMadeOnceEvenWhenAskedFromTwoThreadsAndFromItsFactory) {
  int made = 0;
  std::shared_ptr<KOGLRenderModel> seenByFactory;
  KOGLRenderModel::setVideoProcessorFactory([&] {
    ++made;
    // Runs while the first sharedObject() call is still making the model, and must get that same
    // instance.
    seenByFactory = KOGLRenderModel::sharedObject();  // re-entry must not deadlock
    return std::shared_ptr<KNSVideoProcessor>();
  });
  std::shared_ptr<KOGLRenderModel> a, b;
  std::thread t1([&] { a = KOGLRenderModel::sharedObject(); });
  std::thread t2([&] { b = KOGLRenderModel::sharedObject(); });
  // The results are read only after both joins, which order the threads' writes before the checks.
  t1.join();
  t2.join();
  // The factory holds references to this test's locals, so it must not stay installed after they
  // are gone.
  KOGLRenderModel::setVideoProcessorFactory(nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(seenByFactory, a);
  EXPECT_EQ(made, 1);
}

}  // namespace
