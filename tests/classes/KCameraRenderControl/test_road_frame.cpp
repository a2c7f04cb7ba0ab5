// The road of one camera frame: synthetic camera, video processor, render control, main view;
// the recorded frame's buffer; the picker strip's hook; dropped frames; sizing the renderer and
// the main view's viewport.
#include <gtest/gtest.h>

#include "RoadTestSupport.h"
#include "classes/KCameraRenderControl/KCurveTable.h"
#include "platform/media/SyntheticCamera.h"

namespace {

using namespace roadtest;

// Sends single camera frames through the whole road and compares what comes out with a reference.
// frame() returns the pixel buffer as it was before and after the render control had it, and
// StillEngine draws the "before" picture on its own with the same filter and mode. The main view's
// front image, or the recorded buffer, must then match that drawing. Settings are written to the
// control between frames and take effect at the next one. Present, upload and strip call counts
// show which steps ran, and the screen and the capture must both be set up before the first frame.
class FrameRoad : public RoadTest {};

// The reference is drawn from this frame's own "before" picture, since the synthetic camera's
// picture carries a frame number and an earlier one would not do. A difference of 1 per channel is
// allowed for rounding.
TEST_F(FrameRoad, TheMainViewShowsTheFrameAsTheEngineDrawsItThroughEachFilterAndMode) {
  makeScreen();
  startCapture();
  StillEngine engine;
  ASSERT_TRUE(engine.ready());
  struct Case {
    int filter;
    int mode;
  };
  // The plain picture, colour-pass filters, lens grids, and the mosaic mode outside recording.
  for (const Case& c : {Case{0, 0}, Case{2, 0}, Case{5, 2}, Case{7, 4}, Case{8, 7}, Case{4, -1}, Case{0, 5}}) {
    SCOPED_TRACE(testing::Message() << "filter " << c.filter << ", mode " << c.mode);
    control->m_iCurFilterIndex = c.filter;
    control->m_iCurModeIndex = c.mode;
    // Read before the frame so that the check below proves exactly one present, and the front
    // image compared is this frame's and not the previous case's.
    const uint64_t presents = mainView->surface()->presentCount();
    const TappedFrame tapped = frame();
    ASSERT_NE(tapped.before, nullptr);
    EXPECT_EQ(mainView->surface()->presentCount(), presents + 1);
    const gl::Image expected = engine.preview(*tapped.before, c.filter, c.mode, kVideoWidth, kVideoHeight);
    EXPECT_LE(maxDifference(mainView->surface()->frontImage(), expected), 1);
    // Not recorded: the buffer goes on as the camera gave it.
    EXPECT_EQ(maxDifference(*tapped.after, *tapped.before), 0);
  }
}

// Recording changes where the result goes: the filtered picture is written back into the camera's
// own buffer. Two things could go wrong unnoticed, a flipped picture and an unfiltered one, so the
// plain case checks the orientation and the filtered cases check that the buffer really changed.
TEST_F(FrameRoad, ARecordedFramesBufferHoldsTheFilteredPictureUpright) {
  makeScreen();
  startCapture();
  StillEngine engine;
  ASSERT_TRUE(engine.ready());
  setRecording(true);

  // Filter 0 in mode 0 records the picture unchanged: the buffer comes back as it came, top
  // row first, so the frame number in the top-left corner still reads.
  control->m_iCurFilterIndex = 0;
  control->m_iCurModeIndex = 0;
  TappedFrame plain = frame();
  ASSERT_TRUE(plain.forRecord);
  EXPECT_LE(maxDifference(*plain.after, *plain.before), 1);
  const auto number = media::FrameCounterCode::read(*plain.before);
  // The code must be readable in the input first; otherwise two failed reads would compare equal
  // below.
  ASSERT_TRUE(number.has_value());
  EXPECT_EQ(media::FrameCounterCode::read(*plain.after), number);

  for (int filter : {2, 5, 8}) {
    SCOPED_TRACE(testing::Message() << "filter " << filter);
    control->m_iCurFilterIndex = filter;
    control->m_iCurModeIndex = 2;
    const TappedFrame recorded = frame();
    ASSERT_TRUE(recorded.forRecord);
    EXPECT_GT(maxDifference(*recorded.after, *recorded.before), 8) << "the buffer was not filtered";
    EXPECT_LE(maxDifference(*recorded.after, *engine.recorded(*recorded.before, filter, 2)), 1);
  }
  // After four recorded frames no camera texture is still held, so the road gives back the one it
  // makes for a frame before the frame ends.
  EXPECT_EQ(control->m_cvTextureCacheRef->liveTextureCount(), 0u);
}

TEST_F(FrameRoad, ARecordedFrameIsFilteredEvenWithoutACameraScreen) {
  makeScreen();
  // Without the camera controller the control has no views to draw into, which is why the present
  // count stays 0 to the end. The frame not being recorded comes back unchanged; the recorded one
  // is still filtered, with mode 0 as left by creation.
  control->setM_QDCameraController(nullptr);
  startCapture();
  StillEngine engine;
  ASSERT_TRUE(engine.ready());
  control->m_iCurFilterIndex = 7;
  const TappedFrame shown = frame();
  EXPECT_EQ(maxDifference(*shown.after, *shown.before), 0);
  setRecording(true);
  const TappedFrame recorded = frame();
  EXPECT_LE(maxDifference(*recorded.after, *engine.recorded(*recorded.before, 7, 0)), 1);
  EXPECT_EQ(mainView->surface()->presentCount(), 0u);
}

// Stopping must take effect before the camera texture is made, so the upload count is checked as
// well as the present count. The frame itself is not lost: it still goes on to the recording, with
// its original pixels.
TEST_F(FrameRoad, AFrameWhileTheGPUIsStoppedIsDroppedBeforeAnyGLWork) {
  makeScreen();
  startCapture();
  control->m_iCurFilterIndex = 5;
  setRecording(true);
  // One normal frame first, so the counts below are taken from a road that is already sized and
  // running.
  frame();
  const uint64_t presents = mainView->surface()->presentCount();
  const uint64_t uploads = control->m_cvTextureCacheRef->uploadCount();

  control->m_bStopGPUProcess = true;
  const TappedFrame dropped = frame();
  EXPECT_TRUE(dropped.forRecord);
  EXPECT_EQ(maxDifference(*dropped.after, *dropped.before), 0) << "a dropped frame is recorded unfiltered";
  EXPECT_EQ(mainView->surface()->presentCount(), presents);
  EXPECT_EQ(control->m_cvTextureCacheRef->uploadCount(), uploads);

  control->m_bStopGPUProcess = false;
  const TappedFrame drawn = frame();
  EXPECT_GT(maxDifference(*drawn.after, *drawn.before), 8);
  EXPECT_EQ(mainView->surface()->presentCount(), presents + 1);
}

// The strip is called when three things hold together: it exists, m_bShowFilters is set on the
// screen and m_bProcessPreview is set on the control. Cases three to five take away one of them at
// a time and expect no call.
TEST_F(FrameRoad, TheStripDrawsItsPreviewsOnlyWhileShownAndAskedFor) {
  makeScreen();
  startCapture();
  frame();  // sizes the renderer
  struct Case {
    const char* name;
    bool stripExists;
    bool showFilters;
    bool processPreview;
    bool filterStrip;
    size_t calls;
  };
  const Case cases[] = {
      {"filter strip shown and asked for", true, true, true, true, 1},
      {"mode strip shown and asked for", true, true, true, false, 1},
      {"strip shown before it was first asked for", true, true, false, true, 0},
      {"strip asked for but off screen", true, false, true, true, 0},
      {"no strip", false, true, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new strip for each case, so its list of calls starts empty.
    auto strip = std::make_shared<FakeStrip>();
    strip->render = control->m_render.get();
    strip->params = control->m_KRenderParamControl.get();
    strip->queue = &videoQueue();
    strip->m_bFilter = c.filterStrip;
    screen->setM_KFiltersPreview(c.stripExists ? strip : nullptr);
    screen->m_bShowFilters = c.showFilters;
    control->m_bProcessPreview = c.processPreview;
    setRecording(true);  // the previews are never drawn as recording
    frame();
    ASSERT_EQ(strip->calls.size(), c.calls);
    for (const FakeStrip::Call& call : strip->calls) {
      EXPECT_NE(call.rawTexture, 0u);
      EXPECT_EQ(call.outputTexture, 0u);
      EXPECT_TRUE(call.onRenderThread);
      EXPECT_FALSE(call.recording);
      EXPECT_TRUE(call.forPreview);
      // Filter cells draw without the lens grid, mode cells with it.
      EXPECT_EQ(call.addSimpleBlock, !c.filterStrip);
    }
  }
}

// The strip and the main picture share one parameter object, and the strip runs first. Here it
// leaves filter 7 and mode 3 behind, so the road has to put the control's own indexes, 2 and 0,
// back before it draws the main view. If that step were dropped, the main picture would show the
// strip's last cell whenever the strip is open.
TEST_F(FrameRoad, TheMainPictureIsTheCurrentFilterWhateverTheStripLeftInTheParameters) {
  makeScreen();
  startCapture();
  StillEngine engine;
  ASSERT_TRUE(engine.ready());
  control->m_iCurFilterIndex = 2;
  control->m_iCurModeIndex = 0;
  frame();
  auto strip = std::make_shared<FakeStrip>();
  strip->render = control->m_render.get();
  strip->params = control->m_KRenderParamControl.get();
  strip->m_bFilter = true;
  strip->moveFilterTo = 7;  // as the strip's last cell leaves them
  strip->moveModeTo = 3;
  screen->setM_KFiltersPreview(strip);
  screen->m_bShowFilters = true;
  control->m_bProcessPreview = true;

  const TappedFrame tapped = frame();
  ASSERT_EQ(strip->calls.size(), 1u);
  EXPECT_LE(
      maxDifference(mainView->surface()->frontImage(), engine.preview(*tapped.before, 2, 0, kVideoWidth, kVideoHeight)),
      1);
  EXPECT_EQ(control->m_KRenderParamControl->m_iCurFilterIndex(), 2);
  EXPECT_EQ(control->m_KRenderParamControl->m_iCurModeIndex(), 0);
}

// Resizing is tied to a change in the frame's size. The mark sets the main view's backing size to
// 1 by 1; if it is still there after a frame, the road did not reset the viewport, and if it has
// become 352 by 288, it did.
TEST_F(FrameRoad, ANewVideoSizeResizesTheRendererAndTheMainViewOnce) {
  makeScreen();
  // A mark in the main view's viewport state that only another reset by the road replaces.
  auto markViewport = [this] {
    onRenderThread([this] { mainView->resetViewportWithSize(1.0f, 1.0f, kKOGLViewFillModeFill); });
  };
  startCapture(media::kSessionPresetLow);
  frame();
  EXPECT_EQ(control->m_render->m_fBackingWidth, 192.0f);
  EXPECT_EQ(control->m_render->m_fBackingHeight, 144.0f);
  EXPECT_EQ(mainView->m_backingSize().width, 192.0f);
  EXPECT_EQ(mainView->m_backingSize().height, 144.0f);

  // Later frames of the same size leave both alone.
  markViewport();
  frame();
  EXPECT_EQ(mainView->m_backingSize().width, 1.0f);

  // A new preset: the first frame of the new size resizes, the next ones don't.
  ASSERT_TRUE(processor()->setSessionPreset(media::kSessionPreset352x288));
  // The new size has to have reached the camera before the next frame, which is the one expected
  // to do the resizing; the width check after it confirms that.
  settlePreset();
  TappedFrame bigger = frame();
  ASSERT_EQ(bigger.before->width(), 352);
  EXPECT_EQ(control->m_render->m_fBackingWidth, 352.0f);
  EXPECT_EQ(control->m_render->m_fBackingHeight, 288.0f);
  EXPECT_EQ(mainView->m_backingSize().width, 352.0f);
  EXPECT_EQ(mainView->m_backingSize().height, 288.0f);
  markViewport();
  frame();
  frame();
  EXPECT_EQ(mainView->m_backingSize().width, 1.0f);
}

// Filling scales 4:3 video to the view's full 480 width, giving 480 * 3 / 4 = 360 high and y =
// (320 - 360) / 2 = -20. Fitting keeps the 320 height, giving 320 * 4 / 3 = 426.667 wide and x =
// (480 - 426.667) / 2 = 26.667.
TEST_F(FrameRoad, TheFillModeChangesOnlyWhenAChangeIsAskedFor) {
  // A 3:2 view over 4:3 video: filling crops top and bottom, fitting leaves bars left and right.
  makeScreen(480, 320);
  startCapture();
  frame();
  const KOGLRect filled = mainView->m_rectViewPort();
  EXPECT_FLOAT_EQ(filled.width, 480.0f);
  EXPECT_FLOAT_EQ(filled.height, 360.0f);
  EXPECT_FLOAT_EQ(filled.y, -20.0f);

  control->m_bAspectFill = false;
  frame();
  EXPECT_FLOAT_EQ(mainView->m_rectViewPort().height, 360.0f) << "changed without being asked";

  // m_bAspectFill holds the wanted mode and this flag asks for it to be applied. The frame that
  // applies it clears the flag, so the change back to filling has to set it again.
  control->m_bShouldChangeAspectFill = true;
  frame();
  const KOGLRect fitted = mainView->m_rectViewPort();
  EXPECT_FLOAT_EQ(fitted.height, 320.0f);
  EXPECT_NEAR(fitted.width, 426.667f, 0.01f);
  EXPECT_NEAR(fitted.x, 26.667f, 0.01f);
  EXPECT_FALSE(control->m_bShouldChangeAspectFill);

  control->m_bAspectFill = true;
  control->m_bShouldChangeAspectFill = true;
  frame();
  EXPECT_FLOAT_EQ(mainView->m_rectViewPort().height, 360.0f);
}

// A new curve travels in two steps. beizerValueDelayWithDic() fuses it and leaves the result
// pending in m_dicGamma with m_bShouldUpdateGammaDic raised; the next frame makes it the parameter
// control's curve and lowers the flag.
TEST_F(FrameRoad, AFusedCurveBecomesTheLiveCurveOfItsFilterAtTheNextFrame) {
  makeScreen();
  startCapture();
  control->m_iCurFilterIndex = 2;
  frame();
  // The editor's curve (red inverted) through the middle temperature curve.
  curvetable::Table inverted{};
  for (int i = 0; i < 256; ++i) inverted[static_cast<size_t>(i)] = static_cast<uint8_t>(255 - i);
  control->beizerValueDelayWithDic(curvetable::make(inverted, curvetable::identity(), curvetable::identity()));
  ASSERT_TRUE(control->m_KRenderParamControl->m_bShouldUpdateGammaDic);
  const auto pending = control->m_dicGamma();
  ASSERT_NE(pending, nullptr);

  frame();
  foundation::Value live;
  // Copied on the render thread, where frames are drawn, so the comparison that follows doesn't
  // read the live table from the test's thread.
  onRenderThread([this, &live] { live = control->m_KRenderParamControl->m_dicGamma().copy(); });
  EXPECT_EQ(live, pending->curveTable);
  EXPECT_FALSE(control->m_KRenderParamControl->m_bShouldUpdateGammaDic);
}

TEST_F(FrameRoad, FramesStopReachingARenderControlThatHasGone) {
  makeScreen();
  startCapture();
  frame();
  // A weak reference shows that nothing is left owning the control once the test lets go of its
  // own holders. The processor stays alive and must hold its delegate weakly, or this would not
  // expire.
  std::weak_ptr<KCameraRenderControl> gone = control;
  auto keep = control->m_videoProcessor;  // the processor lives for the run
  tap.reset();
  screen.reset();
  control.reset();
  assembly->releaseGraph();
  EXPECT_TRUE(gone.expired());
  // Just over one thirtieth of a second, so that one sample is due and rounding can't leave the
  // clock a hair short of it.
  clock->advance(1.0 / 30.0 + 1e-6);
  EXPECT_EQ(keep->captureSession()->deliverDueSamples(), 1u);
  // The empty block waits for the frame queued ahead of it, so a call into the destroyed control
  // would happen within this test.
  keep->m_videoProcessingQueue().sync([] {});
  // The processor outlives the test, so the session is stopped here by hand now that the control
  // and its fixture objects are gone.
  keep->stopAndTearDownCaptureSession();
}

}  // namespace
