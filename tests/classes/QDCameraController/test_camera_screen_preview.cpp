// The live picture as the camera screen shows it: where no control lies over the main preview,
// the drawn screen holds the main view's presented picture, at rest, while recording (with the
// recording's framing shown over it) and after the stop.

#include <algorithm>

#include "CameraScreenTestSupport.h"
#include "platform/ui/Renderer.h"

namespace camerascreen {
namespace {

using foundation::Idiom;

constexpr const char* kNotFirstLaunchKey = "user_defaults_not_first_launch";

struct PreviewCase {
  const char* name;
  Idiom idiom;
  ui::Size preview;  // the main preview's frame under the toolbar panel
  ui::Rect open;     // a part of it that no control covers, in screen points
};

void PrintTo(const PreviewCase& c, std::ostream* os) { *os << c.name; }

gl::Image crop(const gl::Image& image, const ui::Rect& r) {
  const int x0 = static_cast<int>(r.origin.x), y0 = static_cast<int>(r.origin.y);
  gl::Image out(static_cast<int>(r.size.width), static_cast<int>(r.size.height));
  for (int y = 0; y < out.height; ++y)
    std::copy_n(image.at(x0, y0 + y), static_cast<size_t>(out.width) * 4, out.at(0, y));
  return out;
}

class PreviewOnScreen : public CameraScreenTest, public ::testing::WithParamInterface<PreviewCase> {
 protected:
  PreviewOnScreen() { appOptions.idiom = GetParam().idiom; }

  // The screen shown with capture running, its main view as large as the preview in points
  // (one pixel a point), so that the drawn screen and the presented picture meet pixel for
  // pixel; the first-launch pager and the intro are out of the way.
  void showWithFullSizePreview() {
    foundation::UserDefaults::standard()->setObject(kNotFirstLaunchKey, foundation::Value(true));
    makeRecordingScreen(media::kSessionPresetLow, GetParam().preview.width, GetParam().preview.height);
    if (HasFatalFailure()) return;
    window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    window->setRootViewController(screen);
    settleLook(QDCameraController::kSetUpDelaySeconds);
    frames(1);
    settleLook(QDCameraController::kIntroCoverSeconds + QDCameraController::kIntroControlsSeconds + 0.1);
  }

  // The largest colour difference, over the open part, between the drawn screen and the main
  // view's presented picture as the screen shows it (upright).
  int differenceFromLivePicture() {
    frames(1);
    const auto drawn = ui::Renderer::renderWindow(*window, 1);
    const gl::Image presented = recordingroad::upsideDown(mainView->surface()->frontImage());
    EXPECT_EQ(presented.width, static_cast<int>(GetParam().preview.width));
    EXPECT_EQ(presented.height, static_cast<int>(GetParam().preview.height));
    if (!drawn || presented.width == 0) return 256;
    return recordingroad::maxColourDifference(crop(recordingroad::pictureOf(*drawn), GetParam().open),
                                              crop(presented, GetParam().open));
  }
};

TEST_P(PreviewOnScreen, ShowsTheLivePictureAtRestWhileRecordingAndAfterTheStop) {
  showWithFullSizePreview();
  if (HasFatalFailure()) return;
  EXPECT_LE(differenceFromLivePicture(), 2) << "at rest";

  beginRecording();
  if (HasFatalFailure()) return;
  frames(30);
  settleLook(1.0);  // the recording look has come in whole
  ASSERT_FALSE(screen->ui_imgviewBlock->isHidden()) << "the recording's framing is shown";
  EXPECT_LE(differenceFromLivePicture(), 2) << "while recording";

  screen->onRecord();
  letTheStopFinish();
  ASSERT_FALSE(processor()->isRecording());
  EXPECT_TRUE(screen->ui_imgviewBlock->isHidden());
  EXPECT_LE(differenceFromLivePicture(), 2) << "after the stop";
}

INSTANTIATE_TEST_SUITE_P(Idioms, PreviewOnScreen,
                         ::testing::Values(PreviewCase{"Tablet", Idiom::Tablet, {1024, 688}, {200, 200, 500, 400}},
                                           PreviewCase{"Phone", Idiom::Phone, {480, 270}, {100, 70, 200, 130}}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace camerascreen
