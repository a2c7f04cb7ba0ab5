/*
 * Drives the curve view with scripted touches and checks what each gesture leaves behind: the key
 * points, the gamma tables built from them, and the notices sent to the delegate. A touch may
 * insert a key, grab an existing one or do neither, and later moves act on the key that was
 * grabbed. Resetting the view sends notices of its own, so tests that count events clear the
 * recorder after a reset and before the gesture.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "classes/KCameraRenderControl/KCurveTable.h"
#include "tests/Bezier/QuartzViewFixture.h"

namespace {

using quartztest::QuartzViewTest;

class QuartzTouches : public QuartzViewTest {};

// One gesture of the touch script per case, from a reset view, on the virtual clock; each case
// checks the keys it leaves and the notices it sent.
TEST_P(QuartzTouches, EditingGestures) {
  struct Case {
    const char* name;
    std::function<void()> gesture;
    std::function<void()> check;
  };
  const ui::Rect r = area();
  const ui::Point c = center();
  const std::vector<Case> cases = {
      {"a touch far from both keys inserts one there and drags it",
       [&] {
         // The centre is far from both corner keys, so the touch inserts a key that the same
         // finger then drags.
         script.down(1, screen(c)).wait(0.02);
         script.move(1, screen({c.x + 10, c.y - 20})).wait(0.02);
         script.move(1, screen({c.x + 20, c.y - 40})).wait(0.02);
         script.up(1);
       },
       [&] {
         ASSERT_EQ(view->m_keyPtRGB.size(), 3u);
         EXPECT_EQ(keys(view->m_keyPtRGB)[1], (ui::Point{c.x + 20, c.y - 40}));
         // One change notice for the began, each move and the end, each after its touch point.
         EXPECT_EQ(recorder->changes(), 4);
         // Down, two moves and up make four changes, each with a touch point before it: eight
         // events, with the first change at index 1.
         EXPECT_EQ(recorder->events.size(), 8u);
         EXPECT_EQ(recorder->events[1], "change 0");
         const auto [x, y] = levelOf({c.x + 20, c.y - 40});
         EXPECT_EQ(view->m_rgbGammaData[x], y);
         // Red still has its default keys, so its composed output is simply the master table.
         EXPECT_EQ(view->getRGammaString(), curvetable::encode(view->m_rgbGammaData));
       }},
      {"within the insertion gap of a key but outside its hit square: nothing moves, still notified",
       [&] {
         // The touch is 20 points from the first key horizontally but half the area's height away
         // vertically: too close in x to insert a key, too far in y to grab one.
         script.down(1, screen({r.origin.x + 20, c.y})).move(1, screen({r.origin.x + 40, c.y - 30})).up(1);
       },
       [&] {
         EXPECT_EQ(view->m_keyPtRGB.size(), 2u);
         EXPECT_EQ(keys(view->m_keyPtRGB)[0], (ui::Point{r.origin.x, r.maxY()}));
         EXPECT_FALSE(view->m_bDrag);
         EXPECT_EQ(recorder->changes(), 3);
         EXPECT_EQ(view->m_rgbGammaData, curvetable::identity());
       }},
      {"an inner key dragged to 5 points of its left neighbour goes, later moves do nothing",
       [&] {
         // Six points from the neighbour the key survives; the next move, to five, removes it. The
         // height stays the same, so only the horizontal distance decides.
         script.down(1, screen(c)).move(1, screen({r.origin.x + 6, c.y}));
         ASSERT_EQ(view->m_keyPtRGB.size(), 3u);
         script.move(1, screen({r.origin.x + 5, c.y}));
         ASSERT_EQ(view->m_keyPtRGB.size(), 2u);
         script.move(1, screen({c.x, c.y + 30})).move(1, screen({r.origin.x, r.origin.y})).up(1);
       },
       [&] {
         EXPECT_FALSE(view->m_bDrag);
         EXPECT_EQ(keys(view->m_keyPtRGB), (std::vector<ui::Point>{{r.origin.x, r.maxY()}, {r.maxX(), r.origin.y}}));
         // Notices continue after the key has gone: one for the down, four for the moves and one
         // for the up.
         EXPECT_EQ(recorder->changes(), 6);
         EXPECT_EQ(view->m_rgbGammaData, curvetable::identity());
       }},
      {"an inner key dragged past its right neighbour goes",
       [&] {
         script.down(1, screen(c)).move(1, screen({r.maxX() + 30, c.y})).up(1);
       },
       [&] { EXPECT_EQ(view->m_keyPtRGB.size(), 2u); }},
      {"the first key stops 5 points short of the next; the last key stops 5 points past the one before",
       [&] {
         script.tap(screen(c));  // a middle key at the centre
         script.down(1, screen({r.origin.x, r.maxY()})).move(1, screen({c.x - 10, r.maxY() - 3}));
         // Both positions are refused outright, not clamped: the key keeps the last accepted
         // place, c.x - 10 and maxY - 3, and even the new height is ignored. Unlike an inner key,
         // an end key is not removed.
         script.move(1, screen({c.x - 5, r.maxY()})).move(1, screen({c.x + 40, r.maxY()})).up(1);
         script.down(2, screen({r.maxX(), r.origin.y})).move(2, screen({c.x + 8, r.origin.y + 4}));
         script.move(2, screen({c.x + 5, r.origin.y})).move(2, screen({r.origin.x, r.origin.y})).up(2);
       },
       [&] {
         EXPECT_EQ(keys(view->m_keyPtRGB),
                   (std::vector<ui::Point>{{c.x - 10, r.maxY() - 3}, c, {c.x + 8, r.origin.y + 4}}));
       }},
      {"the end keys follow a finger to the area's far corner (the frame's room)",
       [&] {
         script.down(1, screen({r.maxX(), r.origin.y})).move(1, screen({r.maxX() + 30, r.maxY() + 30})).up(1);
       },
       [&] {
         EXPECT_EQ(keys(view->m_keyPtRGB)[1], (ui::Point{r.maxX(), r.maxY()}));
         // The last key now sits on the bottom edge, where the output is 0.
         EXPECT_EQ(view->m_rgbGammaData[255], 0);
       }},
      {"a cancelled touch does nothing",
       [&] {
         script.down(1, screen(c));
         // Cleared after the down, so only the cancel could add events. The key inserted by the
         // down remains, which is why three keys are expected.
         recorder->events.clear();
         script.cancel(1);
       },
       [&] {
         EXPECT_TRUE(recorder->events.empty());
         EXPECT_EQ(view->m_keyPtRGB.size(), 3u);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    view->setDefaultGammaValue();
    // The reset above sends a touch point and a change of its own; clearing before it would upset
    // the counts in the checks.
    recorder->events.clear();
    k.gesture();
    // Lets a second of the virtual clock pass, so a notice sent late would be counted as well.
    runFor(1);
    k.check();
  }
}

TEST_P(QuartzTouches, TheLastHitKeyInListOrderWins) {
  // Two keys 40 points apart, both inside the hit square of a touch between them.
  const ui::Rect r = area();
  const float y = center().y;
  view->m_keyPtRGB =
      strings({{r.origin.x, r.maxY()}, {r.origin.x + 80, y}, {r.origin.x + 120, y}, {r.maxX(), r.origin.y}});
  // The touch is 20 points from the keys at index 1 and index 2. Both qualify, and the later index
  // is the one m_moveflag must hold.
  script.down(1, screen({r.origin.x + 100, y}));
  EXPECT_TRUE(view->m_bDrag);
  EXPECT_EQ(view->m_moveflag, 2);
  EXPECT_EQ(view->m_keyPtRGB.size(), 4u);  // the gap is too narrow for a new key
  script.move(1, screen({r.origin.x + 110, y + 10})).up(1);
  EXPECT_EQ(keys(view->m_keyPtRGB)[2], (ui::Point{r.origin.x + 110, y + 10}));
}

TEST_P(QuartzTouches, ARedEditComposesWithTheMasterCurve) {
  const ui::Point c = center();
  script.drag(screen(c), screen({c.x, c.y - 50}), 0.2, 5);  // master raised
  // A copy, not a reference: the view's own table may be rebuilt during the red edit, and the
  // comparison below needs the earlier values.
  const QuartzView::Table master = view->m_rgbGammaData;
  EXPECT_NE(master, curvetable::identity());

  view->switchToR();
  recorder->events.clear();
  script.drag(screen({c.x - 40, c.y}), screen({c.x - 40, c.y + 60}), 0.2, 5);  // red lowered
  EXPECT_EQ(recorder->events.back(), "change 1");
  EXPECT_EQ(view->m_rgbGammaData, master);  // the master keys are untouched
  ASSERT_EQ(view->m_keyPtR.size(), 3u);
  const QuartzView::Table red = view->m_rGammaData;
  EXPECT_NE(red, curvetable::identity());
  EXPECT_TRUE(view->m_bRGammaChanged);
  EXPECT_FALSE(view->m_bGGammaChanged);
  QuartzView::Table redOut{}, plain{};
  for (int i = 0; i < 256; ++i) {
    // The order of lookup matters: an input goes through the red curve first and the result
    // through the master. Green and blue are still identities, so their outputs equal the master
    // table.
    redOut[i] = master[red[i]];
    plain[i] = master[i];
  }
  EXPECT_EQ(view->m_rGammaDataO, redOut);
  EXPECT_EQ(view->m_gGammaDataO, plain);
  EXPECT_EQ(view->m_bGammaDataO, plain);
  EXPECT_EQ(curvetable::decode(view->getRGammaString()), redOut);
  EXPECT_EQ(curvetable::decode(view->getGGammaString()), plain);
  EXPECT_EQ(view->getRGBGammaString(), curvetable::encode(master));
  // The getter returns a bare pointer without a length, so the 256 entries are spelled out here.
  EXPECT_EQ(std::vector<uint8_t>(view->getRGammaData(), view->getRGammaData() + 256),
            std::vector<uint8_t>(redOut.begin(), redOut.end()));
}

// Touch points go out as table levels: 0 at the area's left and top edges and beyond, 255 at its
// right and bottom edges and beyond, the middle as the keys map it.
TEST_P(QuartzTouches, TouchPointsAreReportedInLevels) {
  const ui::Rect r = area();
  struct Case {
    ui::Point where;
    int x, y;
  };
  // Vertical levels count downwards here, opposite to the output of a key: the centre is reported
  // as 127,127 although a key there maps to 127,128. The point 5,8 lies left of and above the area
  // and is clamped to 0,0.
  const std::vector<Case> cases = {
      {{r.origin.x, r.origin.y}, 0, 0},         {{5, 8}, 0, 0},
      {{r.maxX(), r.maxY()}, 255, 255},         {{r.origin.x, r.maxY()}, 0, 255},  // the editor reads output 0 here
      {{r.maxX() + 9, r.maxY() + 9}, 255, 255}, {center(), 127, 127},
  };
  for (const Case& c : cases) {
    recorder->events.clear();
    script.down(1, screen(c.where)).up(1);
    ASSERT_FALSE(recorder->events.empty());
    EXPECT_EQ(recorder->events.front(), "point " + std::to_string(c.x) + "," + std::to_string(c.y))
        << c.where.x << ", " << c.where.y;
    // A touch may insert or move a key, so the next case needs the default curve back; the notices
    // this sends are cleared at the top of the loop.
    view->setDefaultGammaValue();
  }
}

// A delegate that says it responds to nothing hears nothing; one that is gone is not called.
TEST_P(QuartzTouches, OptionalCallbacksGoOnlyToDelegatesThatRespond) {
  // Still a recorder, so a call made despite the two refusals would show up in its events.
  struct Silent : quartztest::RecordingDelegate {
    bool respondsToQuartzViewCurveDidChangeWithType() const override { return false; }
    bool respondsToQuartzViewTouchPoint() const override { return false; }
  };
  auto silent = std::make_shared<Silent>();
  view->delegate = silent;
  view->setDefaultGammaValue();
  script.drag(screen(center()), screen({center().x, center().y - 30}));
  EXPECT_TRUE(silent->events.empty());
  // Editing itself does not depend on the delegate: the drag still inserts its key.
  EXPECT_EQ(view->m_keyPtRGB.size(), 3u);
  // Drops the test's own reference, so the tap and reset below run after the delegate has been let
  // go.
  silent.reset();
  script.tap(screen(center()));
  view->setDefaultGammaValue();
  EXPECT_TRUE(recorder->events.empty());
}

}  // namespace

// A TEST_P suite runs nothing until it is instantiated.
QUARTZ_ON_BOTH_IDIOMS(QuartzTouches);
