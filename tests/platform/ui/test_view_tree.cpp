/*
 * Checks how a tree of views keeps its order, its layers, its hook calls, its sizes and its focus
 * in step as views are added, moved and removed. Logging views write each hook into one shared
 * vector, so a single comparison checks both which hooks ran and in what order. Layout is
 * deferred, so those tests run the loop between a request and the count they expect. The tests
 * build their own views and share no state beyond what the fixture sets up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTest.h"

namespace ui {
namespace {

using testing::UiTest;

// Writes every hook it hears into a shared log, as "<name>.<hook>".
class LoggingView : public View {
 public:
  // The log is borrowed, not owned, so the vector must outlive the view. The tests declare it
  // before their views, which destroys it after them.
  LoggingView(std::string name, std::vector<std::string>* log, Rect frame = {})
      : View(frame), name_(std::move(name)), log_(log) {}

  // The "will" hooks judge by their argument, because the change has not happened yet, and a null
  // argument means the view is leaving. The "did" hooks ask superview() and window() instead, so a
  // log that matches also shows that those links were already updated when the hook ran.
  void willMoveToSuperview(View* newSuperview) override { note(newSuperview ? "willMoveToSuperview" : "willLeave"); }
  void didMoveToSuperview() override { note(superview() ? "didMoveToSuperview" : "didLeave"); }
  void willMoveToWindow(Window* window) override { note(window ? "willMoveToWindow" : "willLeaveWindow"); }
  void didMoveToWindow() override { note(window() ? "didMoveToWindow" : "didLeaveWindow"); }
  void didAddSubview(View*) override { note("didAddSubview"); }
  void willRemoveSubview(View*) override { note("willRemoveSubview"); }
  // The count goes up before the callback runs, and a view without a callback only counts.
  void layoutSubviews() override {
    ++layouts;
    if (onLayout) onLayout(*this);
  }

  int layouts = 0;
  std::function<void(LoggingView&)> onLayout;

 private:
  void note(const char* hook) { log_->push_back(name_ + "." + hook); }
  std::string name_;
  std::vector<std::string>* log_;
};

// Turns a braced list into a vector, so that it can stand inside an EXPECT_EQ. The elements
// compare as pointers: the same view objects are wanted, not equal ones.
std::vector<std::shared_ptr<View>> order(std::initializer_list<std::shared_ptr<View>> views) { return views; }

// Keeps the order of the views, so entry i is the layer of views[i].
std::vector<std::shared_ptr<Layer>> layersOf(const std::vector<std::shared_ptr<View>>& views) {
  std::vector<std::shared_ptr<Layer>> layers;
  for (const auto& v : views) layers.push_back(v->layer());
  return layers;
}

class ViewTree : public UiTest {};

// Subviews run from back to front: index 0 is the back and the last one is the front. The foreign
// layer makes positions among the sublayers differ from positions among the subviews, so one
// cannot simply be used for the other.
TEST_F(ViewTree, SubviewOrderIsKeptInTheLayers) {
  auto parent = std::make_shared<View>(Rect{0, 0, 100, 100});
  auto a = std::make_shared<View>(), b = std::make_shared<View>(), c = std::make_shared<View>();
  auto extra = std::make_shared<Layer>();  // a layer of its own, on top of the subviews
  parent->addSubview(a);
  parent->layer()->addSublayer(extra);
  parent->addSubview(c);
  parent->insertSubviewBelow(b, c.get());
  EXPECT_EQ(parent->subviews(), order({a, b, c}));

  parent->bringSubviewToFront(a.get());
  EXPECT_EQ(parent->subviews(), order({b, c, a}));
  parent->sendSubviewToBack(c.get());
  EXPECT_EQ(parent->subviews(), order({c, b, a}));
  // c is a subview already, so inserting it moves it instead of listing it twice: [c, b, a]
  // becomes [b, a, c].
  parent->insertSubviewAbove(c, a.get());
  EXPECT_EQ(parent->subviews(), order({b, a, c}));
  parent->exchangeSubviewAtIndex(0, 2);
  EXPECT_EQ(parent->subviews(), order({c, a, b}));
  parent->insertSubview(b, 0);
  EXPECT_EQ(parent->subviews(), order({b, c, a}));
  parent->addSubview(b);  // again: to the front
  EXPECT_EQ(parent->subviews(), order({c, a, b}));

  // The foreign layer is filtered out, so only the relative order of the views' own layers is
  // checked, not where the extra one ended up.
  std::vector<std::shared_ptr<Layer>> viewLayers;
  for (const auto& layer : parent->layer()->sublayers())
    if (layer != extra) viewLayers.push_back(layer);
  EXPECT_EQ(viewLayers, layersOf(parent->subviews()));

  a->removeFromSuperview();
  EXPECT_EQ(parent->subviews(), order({c, b}));
  EXPECT_EQ(a->superview(), nullptr);
  EXPECT_EQ(a->layer()->superlayer(), nullptr);

  parent->addSubview(parent);  // refused, as is an ancestor
  // c is a child of parent here, so accepting this would close a loop in the tree.
  c->addSubview(parent);
  EXPECT_EQ(parent->subviews(), order({c, b}));
  EXPECT_TRUE(c->subviews().empty());
}

TEST_F(ViewTree, HooksComeInOrderWhenViewsMove) {
  std::vector<std::string> log;
  auto window = std::make_shared<Window>(Rect{0, 0, 480, 320});
  auto home = std::make_shared<LoggingView>("home", &log);
  auto other = std::make_shared<LoggingView>("other", &log);
  auto child = std::make_shared<LoggingView>("child", &log);
  auto grandchild = std::make_shared<LoggingView>("grand", &log);
  window->addSubview(home);
  child->addSubview(grandchild);
  // The setup calls hooks too. Clearing the log here leaves only those of the move under test.
  log.clear();

  // On the way into a window the parent hears each window hook before its child, and the whole
  // subtree hears "will" before any of it hears "did". The new superview is told last.
  home->addSubview(child);
  EXPECT_EQ(log, (std::vector<std::string>{"child.willMoveToSuperview", "child.willMoveToWindow",
                                           "grand.willMoveToWindow", "child.didMoveToWindow", "grand.didMoveToWindow",
                                           "child.didMoveToSuperview", "home.didAddSubview"}));
  log.clear();
  // A view that has a superview moves in one step: it hears willMoveToSuperview once, not
  // willLeave first. The old superview is told between the "will" and the "did" window hooks.
  other->addSubview(child);  // out of the window
  EXPECT_EQ(log, (std::vector<std::string>{"child.willMoveToSuperview", "child.willLeaveWindow",
                                           "grand.willLeaveWindow", "home.willRemoveSubview", "child.didLeaveWindow",
                                           "grand.didLeaveWindow", "child.didMoveToSuperview", "other.didAddSubview"}));
  log.clear();
  // "other" was never in a window, so the child's window does not change and no window hook runs.
  child->removeFromSuperview();
  EXPECT_EQ(log, (std::vector<std::string>{"child.willLeave", "other.willRemoveSubview", "child.didLeave"}));
}

TEST_F(ViewTree, RemovingTheLastReferenceIsSafe) {
  auto parent = std::make_shared<View>();
  std::weak_ptr<View> weak;
  {
    auto child = std::make_shared<View>();
    parent->addSubview(child);
    weak = child;
  }
  ASSERT_FALSE(weak.expired());
  // The temporary from lock() keeps the child alive during the call, after the parent has let go
  // of it. It dies at the end of the statement, so the weak pointer expires only if nothing else
  // holds the child.
  weak.lock()->removeFromSuperview();
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(parent->subviews().empty());
  EXPECT_TRUE(parent->layer()->sublayers().empty());
}

TEST_F(ViewTree, ViewWithTagLooksAtTheViewThenDepthFirst) {
  auto root = std::make_shared<View>();
  auto first = std::make_shared<View>(), deep = std::make_shared<View>(), second = std::make_shared<View>();
  root->addSubview(first);
  first->addSubview(deep);
  root->addSubview(second);
  deep->setTag(7);
  second->setTag(7);
  first->setTag(3);
  EXPECT_EQ(root->viewWithTag(7), deep);  // inside the first subview before the second
  EXPECT_EQ(root->viewWithTag(3), first);
  EXPECT_EQ(root->viewWithTag(0), root);  // every view starts with tag 0
  // The search stays within the receiver's own subtree. The view with tag 3 is a sibling, so it is
  // not found.
  EXPECT_EQ(second->viewWithTag(3), nullptr);
}

// Each flexible length grows by change * length / sum of the flexible lengths on that axis. The
// child starts with a left margin of 50, a width of 40 and a right margin of 110. With left margin
// and width flexible, the 100 extra points are split 50:40, giving x = 105.56 and width = 84.44.
TEST_F(ViewTree, AutoresizingSharesTheChangeAmongTheFlexibleLengths) {
  using namespace Autoresizing;
  struct Case {
    const char* name;
    unsigned mask;
    Rect after;  // the superview grows from 200 x 100 to 300 x 150
  };
  const Case cases[] = {
      {"fixed", None, {50, 20, 40, 20}},
      // All four margins (the spinner's 45): each margin grows with its length, so a centred view stays centred.
      {"all margins",
       FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin | FlexibleBottomMargin,
       {50 + 100 * 50 / 160.0f, 20 + 50 * 20 / 80.0f, 40, 20}},
      {"flexible width only", FlexibleWidth, {50, 20, 140, 20}},
      {"pinned right", FlexibleLeftMargin, {150, 20, 40, 20}},
      {"left margin and width in proportion",
       FlexibleLeftMargin | FlexibleWidth,
       {50 + 100 * 50 / 90.0f, 20, 40 + 100 * 40 / 90.0f, 20}},
      {"pinned bottom, flexible height",
       FlexibleTopMargin | FlexibleHeight,
       {50, 20 + 50 * 20 / 40.0f, 40, 20 + 50 * 20 / 40.0f}},
  };
  for (const Case& c : cases) {
    auto parent = std::make_shared<View>(Rect{0, 0, 200, 100});
    auto child = std::make_shared<View>(Rect{50, 20, 40, 20});
    child->setAutoresizingMask(c.mask);
    parent->addSubview(child);
    // The resize has to come after addSubview, since it is the change of the superview's size that
    // is shared out.
    parent->setFrame({0, 0, 300, 150});
    const Rect f = child->frame();
    EXPECT_NEAR(f.origin.x, c.after.origin.x, 1e-3) << c.name;
    EXPECT_NEAR(f.origin.y, c.after.origin.y, 1e-3) << c.name;
    EXPECT_NEAR(f.size.width, c.after.size.width, 1e-3) << c.name;
    EXPECT_NEAR(f.size.height, c.after.size.height, 1e-3) << c.name;
  }

  auto parent = std::make_shared<View>(Rect{0, 0, 200, 100});
  auto child = std::make_shared<View>(Rect{50, 20, 40, 20});
  child->setAutoresizingMask(FlexibleWidth);
  // With the same sizes and mask the table expects a width of 140. Here the superview's switch is
  // off, so the child's mask has no effect.
  parent->setAutoresizesSubviews(false);
  parent->addSubview(child);
  parent->setBounds({0, 0, 300, 150});
  EXPECT_EQ(child->frame(), (Rect{50, 20, 40, 20}));
}

TEST_F(ViewTree, LayoutRunsOnTheNextTurnOnceAndOnlyInAWindow) {
  std::vector<std::string> log;
  auto window = std::make_shared<Window>(Rect{0, 0, 480, 320});
  auto panel = std::make_shared<LoggingView>("panel", &log, Rect{0, 0, 100, 100});
  auto child = std::make_shared<View>();
  panel->addSubview(child);
  // The child's width shows which panel size the layout saw: 100 gives 50, 300 gives 150.
  panel->onLayout = [&](LoggingView& v) { child->setFrame({0, 0, v.bounds().size.width / 2, 10}); };

  runFor(0.1);
  EXPECT_EQ(panel->layouts, 0);  // not in a window yet
  EXPECT_TRUE(panel->needsLayout());

  window->addSubview(panel);
  EXPECT_EQ(panel->layouts, 0);  // not within the call
  // A run of zero length is enough for the pending layout. The count of 1 also shows that resizing
  // a subview during layout does not ask for another pass of the panel.
  runFor(0.0);
  EXPECT_EQ(panel->layouts, 1);
  EXPECT_EQ(child->frame().size.width, 50);

  // Three requests before the loop runs merge into one pass, which takes the count from 1 to 2.
  panel->setNeedsLayout();
  panel->setNeedsLayout();
  panel->setFrame({0, 0, 300, 100});  // a size change asks too
  runFor(0.0);
  EXPECT_EQ(panel->layouts, 2);
  EXPECT_EQ(child->frame().size.width, 150);
  panel->setCenter({10, 10});  // moving alone does not
  runFor(0.0);
  EXPECT_EQ(panel->layouts, 2);

  panel->setNeedsLayout();
  // This lays out at once and uses up the request, so the next turn finds nothing to do and the
  // count stays at 3.
  panel->layoutIfNeeded();
  EXPECT_EQ(panel->layouts, 3);
  runFor(0.0);
  EXPECT_EQ(panel->layouts, 3);
}

class FocusableView : public View {
 public:
  // A plain View refuses the role, as the test below shows, so the override is what makes this one
  // eligible.
  bool canBecomeFirstResponder() const override { return true; }
};

TEST_F(ViewTree, FirstResponderNeedsAWindowAndLeavesWithTheView) {
  auto window = std::make_shared<Window>();
  auto field = std::make_shared<FocusableView>();
  auto plain = std::make_shared<View>();
  EXPECT_FALSE(field->becomeFirstResponder());  // no window
  window->addSubview(field);
  window->addSubview(plain);
  EXPECT_FALSE(plain->becomeFirstResponder());
  EXPECT_TRUE(field->becomeFirstResponder());
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_EQ(window->firstResponder(), field);
  // Nobody resigns here: taking the view out must itself clear the window's first responder, or
  // the window would go on naming a view it no longer contains.
  field->removeFromSuperview();
  EXPECT_EQ(window->firstResponder(), nullptr);
  window->addSubview(field);
  EXPECT_TRUE(field->becomeFirstResponder());
  EXPECT_TRUE(field->resignFirstResponder());
  EXPECT_FALSE(field->isFirstResponder());
}

}  // namespace
}  // namespace ui
