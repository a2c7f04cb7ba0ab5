// Making the render control: its GL set-up on "Video Processing Queue", the objects it owns and
// the delegates it becomes, and the Filter and Mode indexes restored from the user defaults.
#include <gtest/gtest.h>

#include <optional>

#include "RoadTestSupport.h"

namespace {

using namespace roadtest;
using foundation::Value;

// Builds a render control with create() and reads back the state it starts with, including values
// handed to it through the user defaults and the shared KOGLRenderModel. Both of those outlive a
// control, so a test puts them in a known state before creation and reads them again afterwards.
// Questions about GL objects go through onRenderThread(), because the control's context is current
// there and not on the test's own thread. The last two tests go one step further, to a drawn frame
// and to an attached view.
class Creation : public RoadTest {};

// The focus icon follows the restored mode: it is expected on for mode 0 and off for modes -1 and
// 2, whatever the filter. Text is converted for the index but not in the store, so Value("3")
// gives filter 3 while the key still holds the string.
TEST_F(Creation, IndexesComeFromTheUserDefaultsAndMissingOnesAreStoredAsZero) {
  struct Case {
    const char* name;
    std::optional<Value> filter;
    std::optional<Value> mode;
    int expectedFilter;
    int expectedMode;
    bool focusIcons;
  };
  const Case cases[] = {
      {"first launch", std::nullopt, std::nullopt, 0, 0, true},
      {"filter 5 and the mosaic", Value(5), Value(-1), 5, -1, false},
      {"numbers stored as text", Value("3"), Value("2"), 3, 2, false},
      {"a filter in mode 0", Value(8), Value(0), 8, 0, true},
      {"only the filter stored", Value(4), std::nullopt, 4, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both keys are cleared first, because a case leaves its values behind: without this, mode -1
    // from the second case would still be there when a later one expects a missing key.
    defaults()->removeObject(kFilterIndexNumber);
    defaults()->removeObject(kModeIndexNumber);
    if (c.filter) defaults()->setObject(kFilterIndexNumber, *c.filter);
    if (c.mode) defaults()->setObject(kModeIndexNumber, *c.mode);
    // Starts from the opposite of the expected flag, so a create() that doesn't touch it fails the
    // case.
    KOGLRenderModel::sharedObject()->setM_bShowFocusIcon(!c.focusIcons);

    control = KCameraRenderControl::create();
    EXPECT_EQ(control->m_iCurFilterIndex.load(), c.expectedFilter);
    EXPECT_EQ(control->m_iLastFilterIndex.load(), c.expectedFilter);
    EXPECT_EQ(control->m_iCurModeIndex.load(), c.expectedMode);
    EXPECT_EQ(control->m_iLastModeIndex.load(), c.expectedMode);
    EXPECT_EQ(KOGLRenderModel::sharedObject()->m_bShowFocusIcon(), c.focusIcons);
    // A missing key is written; a stored one is left as it was.
    EXPECT_EQ(defaults()->objectForKey(kFilterIndexNumber), c.filter.value_or(Value(0)));
    EXPECT_EQ(defaults()->objectForKey(kModeIndexNumber), c.mode.value_or(Value(0)));
    // Ends this control before the next case; the assignment above would otherwise make the new
    // one while the old one was still alive.
    control.reset();
  }
}

TEST_F(Creation, TheGLSetUpRunsWhereFramesAreDrawnAndTheControlIsEveryonesDelegate) {
  control = KCameraRenderControl::create();
  ASSERT_NE(control->m_videoProcessor, nullptr);
  EXPECT_EQ(control->m_videoProcessor, KOGLRenderModel::sharedObject()->m_KNSVideoProcessor());
  ASSERT_NE(control->m_oglContext, nullptr);
  ASSERT_NE(control->m_render, nullptr);
  ASSERT_NE(control->m_KRenderParamControl, nullptr);
  EXPECT_NE(control->m_cvTextureCacheRef, nullptr);
  ASSERT_NE(control->m_AudioSession, nullptr);
  EXPECT_EQ(control->m_AudioSession->m_fileURL(), "");

  // The context is current on the render thread only; the renderer and the parameter control
  // made their GL objects there.
  EXPECT_FALSE(control->m_oglContext->isCurrent());
  // The answers are collected on the render thread and checked after it returns, since glIsProgram
  // and glIsTexture speak for the context current on the calling thread.
  bool currentThere = false;
  GLboolean programThere = GL_FALSE, curveThere = GL_FALSE;
  onRenderThread([&] {
    currentThere = control->m_oglContext->isCurrent();
    programThere = glIsProgram(control->m_render->m_programs[0]);
    curveThere = glIsTexture(control->m_KRenderParamControl->m_texCurvCur1());
  });
  EXPECT_TRUE(currentThere);
  EXPECT_TRUE(programThere);
  EXPECT_TRUE(curveThere);

  EXPECT_EQ(control->m_videoProcessor->m_delegate().lock(), control);
  EXPECT_EQ(control->m_render->m_delegate.lock(), control);
  ASSERT_NE(control->m_render->m_KRenderParamControl, nullptr);
  EXPECT_EQ(control->m_render->m_KRenderParamControl->filterCount(), control->m_KRenderParamControl->filterCount());
  EXPECT_EQ(control->m_KRenderParamControl->filterCount(), KFilterResourceControl::kBuiltInFilterCount);

  EXPECT_FALSE(control->m_bShouldProcessLast);
  EXPECT_TRUE(control->m_bAspectFill);
  EXPECT_FALSE(control->m_bShouldChangeAspectFill);
  EXPECT_FALSE(control->m_bProcessPreview);
  EXPECT_FALSE(control->m_bStopGPUProcess);
  EXPECT_EQ(control->m_QDCameraController(), nullptr);
}

// The filter is stored before the control exists, so creation picks up 2. The frame is then drawn
// with filter 6 and mode 3 in the atomics, and the defaults must still read 2 and 0: changing an
// index on the control does not save it.
TEST_F(Creation, TheRoadDoesNotWriteTheIndexesBack) {
  defaults()->setInteger(kFilterIndexNumber, 2);
  makeScreen();
  startCapture();
  control->m_iCurFilterIndex = 6;
  control->m_iCurModeIndex = 3;
  frame();
  EXPECT_EQ(defaults()->integerForKey(kFilterIndexNumber), 2);
  EXPECT_EQ(defaults()->integerForKey(kModeIndexNumber), 0);
}

TEST_F(Creation, ViewsAreAttachedToTheMainContextOnTheRenderThread) {
  control = KCameraRenderControl::create();
  auto view = KOGLView::create();
  view->setFrameSize(64, 48);
  control->attachView(view);
  EXPECT_EQ(view->m_context(), control->m_oglContext);
  bool isFramebuffer = false;
  // glIsFramebuffer is true only for a name that has already been bound, so this shows that
  // attaching set the framebuffer up and did not merely reserve a name.
  onRenderThread([&] { isFramebuffer = glIsFramebuffer(view->m_viewFramebuffer()) == GL_TRUE; });
  EXPECT_TRUE(isFramebuffer);
  EXPECT_EQ(view->m_viewWidth(), 64);
}

}  // namespace
