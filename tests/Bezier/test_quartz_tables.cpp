#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "classes/KCameraRenderControl/KCurveTable.h"
#include "tests/Bezier/QuartzViewFixture.h"

namespace {

using quartztest::QuartzViewTest;

class QuartzTables : public QuartzViewTest {};

TEST_P(QuartzTables, ResetGivesIdentityTablesTwoCornerKeysAndTheNotices) {
  view->m_keyPtR.push_back("{100, 100}");
  view->switchToB();
  view->m_rgbGammaData.fill(9);
  view->m_bGammaDataO.fill(3);
  view->m_bRGBGammaChanged = view->m_bBGammaChanged = true;

  view->setDefaultGammaValue();
  const float side = tablet() ? 470 : 250;
  EXPECT_EQ(view->m_rectForCurve, (ui::Rect{25, 25, side, side}));
  for (const auto* table : {&view->m_rgbGammaData, &view->m_rGammaData, &view->m_gGammaData, &view->m_bGammaData,
                            &view->m_rGammaDataO, &view->m_gGammaDataO, &view->m_bGammaDataO})
    EXPECT_EQ(*table, curvetable::identity());
  EXPECT_FALSE(view->m_bRGammaChanged || view->m_bGGammaChanged || view->m_bBGammaChanged || view->m_bRGBGammaChanged);
  const std::vector<std::string> corners = {ui::stringFromPoint({25, 25 + side}), ui::stringFromPoint({25 + side, 25})};
  for (const auto* keys : {&view->m_keyPtRGB, &view->m_keyPtR, &view->m_keyPtG, &view->m_keyPtB})
    EXPECT_EQ(*keys, corners);
  EXPECT_EQ(view->m_state, 0);
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"point 0,0", "change 0"}));

  std::string identity;
  for (int i = 0; i < 256; ++i) identity += (i ? "," : "") + std::to_string(i);
  EXPECT_EQ(identity.size(), 913u);
  for (const std::string& s :
       {view->getRGammaString(), view->getGGammaString(), view->getBGammaString(), view->getRGBGammaString()})
    EXPECT_EQ(s, identity);

  // The default keys give the identity exactly when the tables are built from them.
  view->getImageGammaR();
  view->getImageGammaG();
  view->getImageGammaB();
  view->getImageGammaRGB();
  for (const auto* table : {&view->m_rgbGammaData, &view->m_rGammaData, &view->m_rGammaDataO, &view->m_bGammaDataO})
    EXPECT_EQ(*table, curvetable::identity());
  EXPECT_FALSE(view->m_bRGammaChanged || view->m_bRGBGammaChanged);
}

TEST_P(QuartzTables, KeysMapToTableSpace) {
  // The middle of the phone's area (150, 150) and of the tablet's (260, 260) is (127, 128).
  const ui::Point middle = tablet() ? ui::Point{260, 260} : ui::Point{150, 150};
  EXPECT_EQ(levelOf(middle), (std::pair<int, int>{127, 128}));
  view->m_keyPtRGB.insert(view->m_keyPtRGB.begin() + 1, ui::stringFromPoint(middle));
  view->getImageGammaRGB();
  EXPECT_EQ(view->m_rgbGammaData[127], 128);
  EXPECT_TRUE(view->m_bRGBGammaChanged);
  // Corners: left edge input 0, right edge 255, bottom edge output 0, top edge 255.
  EXPECT_EQ(levelOf(at(0, 1)), (std::pair<int, int>{0, 0}));
  EXPECT_EQ(levelOf(at(1, 0)), (std::pair<int, int>{255, 255}));
}

// Whatever the keys, each lands on its own entry, and the ends are flat beyond the end keys.
TEST_P(QuartzTables, EveryKeyLandsOnItsEntry) {
  std::mt19937 random(20261219);
  const ui::Rect r = area();
  std::uniform_int_distribution<int> count(2, 8), offset(0, static_cast<int>(r.size.width));
  std::uniform_real_distribution<float> fraction(0, 1);
  for (int round = 0; round < 200; ++round) {
    // Keys at view points in increasing x whose levels differ.
    std::map<int, ui::Point> byLevel;
    const int n = count(random);
    while (static_cast<int>(byLevel.size()) < n) {
      const ui::Point p{r.origin.x + static_cast<float>(offset(random)) + fraction(random) * 0.99f,
                        r.origin.y + r.size.height * fraction(random)};
      byLevel.emplace(levelOf(p).first, p);
    }
    view->m_keyPtRGB.clear();
    for (const auto& [level, p] : byLevel) view->m_keyPtRGB.push_back(ui::stringFromPoint(p));
    view->getImageGammaRGB();
    const QuartzView::Table& table = view->m_rgbGammaData;
    for (const auto& [level, p] : byLevel)
      ASSERT_EQ(table[level], levelOf(p).second) << "round " << round << ", key at level " << level;
    const auto [firstX, firstY] = levelOf(byLevel.begin()->second);
    const auto [lastX, lastY] = levelOf(byLevel.rbegin()->second);
    for (int i = 0; i < firstX; ++i) ASSERT_EQ(table[i], firstY) << "round " << round;
    for (int i = lastX; i < 256; ++i) ASSERT_EQ(table[i], lastY) << "round " << round;
  }
}

// Tables built from keys given in table space. On the tablet every level has a view point.
class QuartzTableBuild : public QuartzViewTest {
 protected:
  // The master curve through keys given as table entries; its table.
  const QuartzView::Table& masterThrough(const std::vector<std::pair<int, int>>& levels) {
    view->m_keyPtRGB.clear();
    for (const auto& [x, y] : levels) {
      const ui::Point p = viewPointForLevel(x, y);
      EXPECT_EQ(levelOf(p), (std::pair<int, int>{x, y}));
      view->m_keyPtRGB.push_back(ui::stringFromPoint(p));
    }
    view->getImageGammaRGB();
    return view->m_rgbGammaData;
  }
};

TEST_P(QuartzTableBuild, GoldenTablesFromTableSpaceKeys) {
  struct Entry {
    int index, value;
  };
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> keys;
    std::vector<Entry> entries;
  };
  std::vector<Entry> straight = {{100, 110}};
  for (int i = 0; i < 30; ++i) straight.push_back({i, 20});
  for (int i = 200; i < 256; ++i) straight.push_back({i, 240});
  const std::vector<Case> cases = {
      {"straight with flat ends", {{30, 20}, {200, 240}}, straight},
      // Every entry is written once: the middle key lands on its own entry and the last key's
      // value reaches entry 255.
      {"one inner key",
       {{0, 0}, {128, 64}, {255, 255}},
       {{32, 8}, {100, 40}, {128, 64}, {192, 148}, {254, 253}, {255, 255}}},
      {"over- and undershoot clamped",
       {{0, 0}, {85, 40}, {170, 220}, {255, 255}},
       {{32, 0}, {224, 255}, {64, 14}, {128, 131}, {85, 40}, {170, 220}, {255, 255}}},
  };
  for (const Case& c : cases) {
    const QuartzView::Table& table = masterThrough(c.keys);
    for (const Entry& e : c.entries) EXPECT_EQ(table[e.index], e.value) << c.name << ": entry " << e.index;
  }
}

}  // namespace

QUARTZ_ON_BOTH_IDIOMS(QuartzTables);
INSTANTIATE_TEST_SUITE_P(Tablet, QuartzTableBuild, ::testing::Values(foundation::Idiom::Tablet),
                         quartztest::idiomParamName);
