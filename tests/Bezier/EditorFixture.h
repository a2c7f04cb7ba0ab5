#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Bezier/BezierControl/BezierShow/BeizerShowController.h"
#include "Bezier/BezierControl/BezierShow/QuartzView/QuartzView.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/ui/TouchScript.h"
#include "platform/ui/Window.h"
#include "support/TempHome.h"
#include "tests/platform/ui/UiTest.h"

namespace foundation {
inline void PrintTo(Idiom idiom, std::ostream* out) { *out << (idiom == Idiom::Tablet ? "Tablet" : "Phone"); }
}  // namespace foundation

namespace editortest {

using Callback = BeizerShowControllerDelegate::Callback;

// Writes down every callback it hears, with the time since the test began: "delayDic @0.25".
// It responds to all of them unless told otherwise.
class EditorRecorder : public BeizerShowControllerDelegate {
 public:
  struct Call {
    std::string name;
    std::string text;  // a string argument, or a number printed with %g
    double at;
  };

  explicit EditorRecorder(std::function<double()> clock) : elapsed_(std::move(clock)) {}

  bool respondsTo(Callback c) const override { return everything || responds.count(c) != 0; }
  void beizerValueRealTimeWithR(const std::string& s) override { add("realR", s); }
  void beizerValueRealTimeWithG(const std::string& s) override { add("realG", s); }
  void beizerValueRealTimeWithB(const std::string& s) override { add("realB", s); }
  void beizerValueDelayWithR(const std::string& s) override { add("delayR", s); }
  void beizerValueDelayWithG(const std::string& s) override { add("delayG", s); }
  void beizerValueDelayWithB(const std::string& s) override { add("delayB", s); }
  void beizerValueDelayWithDic(const foundation::Value& d) override {
    dictionaries.push_back(d);  // the reference, as the render control keeps it
    add("delayDic", {});
  }
  void adjustValueRealTimeWithSaturation(float v) override { add("saturation", number(v)); }
  void adjustValueRealTimeWithContrast(float v) override { add("contrast", number(v)); }
  void adjustValueRealTimeWithBrightness(float v) override { add("brightness", number(v)); }
  void adjustValueRealTimeWithHue(float v) override { add("hue", number(v)); }
  void adjustValueRealTimeWithTemp(float v) override { add("temp", number(v)); }
  void adjustGetCurrentMaskIndex(int row) override { add("mask", std::to_string(row)); }

  int count(const std::string& name) const {
    int n = 0;
    for (const auto& c : calls) n += c.name == name;
    return n;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.name);
    return out;
  }
  // "name text" of every call of the adjustments and the mask.
  std::vector<std::string> values() const {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.name.rfind("real", 0) != 0 && c.name.rfind("delay", 0) != 0) out.push_back(c.name + " " + c.text);
    return out;
  }
  void clear() {
    calls.clear();
    dictionaries.clear();
  }

  bool everything = true;
  std::set<Callback> responds;
  std::vector<Call> calls;
  std::vector<foundation::Value> dictionaries;

 private:
  static std::string number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
  }
  void add(std::string name, std::string text) { calls.push_back({std::move(name), std::move(text), elapsed_()}); }
  std::function<double()> elapsed_;
};

// The identity gamma string: "0,1,2,...,255".
inline std::string identityGamma() {
  std::string s = "0";
  for (int i = 1; i < 256; ++i) s += "," + std::to_string(i);
  return s;
}

// An editor opened as the camera screen opens it, in a window of the idiom's size, on a fresh
// home, with a recording delegate.
class EditorTest : public ui::testing::UiTest, public ::testing::WithParamInterface<foundation::Idiom> {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    foundation::Device::setIdiom(GetParam());
    window = std::make_shared<ui::Window>(screenRect());
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    closeEditor();
    window.reset();
    UiTest::TearDown();
  }

  bool tablet() const { return GetParam() == foundation::Idiom::Tablet; }
  ui::Rect screenRect() const { return tablet() ? ui::Rect{0, 0, 1024, 768} : ui::Rect{0, 0, 480, 320}; }

  // Make, frame and insert (which loads the view), reset with no sender, then the delegate.
  std::shared_ptr<BeizerShowController> openEditor(const std::shared_ptr<BeizerShowControllerDelegate>& delegate) {
    editor = BeizerShowController::create();
    const std::shared_ptr<ui::View>& view = editor->view();
    view->setFrame(screenRect());
    window->addSubview(view);
    editor->onButtonReset(nullptr);
    editor->setDelegate(delegate);
    return editor;
  }
  std::shared_ptr<BeizerShowController> openEditor() { return openEditor(recorder); }
  // Delegate cleared first, then the view taken out and the editor dropped.
  void closeEditor() {
    if (!editor) return;
    editor->setDelegate({});
    if (editor->isViewLoaded()) editor->view()->removeFromSuperview();
    editor.reset();
  }

  QuartzView& curves() const { return *editor->m_quartzView; }
  ui::Point onCurves(float fx, float fy) const {
    const ui::Rect& r = curves().m_rectForCurve;
    return ui::TouchScript::in(curves(), {r.origin.x + r.size.width * fx, r.origin.y + r.size.height * fy});
  }

  testsupport::TempHome home;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<BeizerShowController> editor;
  std::shared_ptr<EditorRecorder> recorder = std::make_shared<EditorRecorder>([this] { return elapsed(); });
};

}  // namespace editortest

#define EDITOR_ON_BOTH_IDIOMS(suite) \
  INSTANTIATE_TEST_SUITE_P(BothIdioms, suite, ::testing::Values(foundation::Idiom::Phone, foundation::Idiom::Tablet))
