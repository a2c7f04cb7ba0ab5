/*
 * Checks how localizedString looks up a text in a JSON table in the test's bundle folder: lookups
 * run with no table, then with three successive contents of it, and must follow the current one
 * each time.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/LocalizedString.h"
#include "support/TempHome.h"

using foundation::localizedString;

namespace {

class DataLocalizedTest : public testsupport::TempHomeTest {};

TEST_F(DataLocalizedTest, TextComesFromTheTableElseTheKey) {
  home_.useOwnResources();
  EXPECT_EQ(localizedString("Save filter name as"), "Save filter name as");  // no table yet

  home_.writeFile("bundle/Localizable.strings.json",
                  R"({"Save filter name as": "Nom du filtre", "count": 5, "empty": ""})");
  EXPECT_EQ(localizedString("Save filter name as"), "Nom du filtre");
  // An empty text is still a found entry, so it must not fall back to the key.
  EXPECT_EQ(localizedString("empty"), "");
  EXPECT_EQ(localizedString("count"), "count");  // not a text
  EXPECT_EQ(localizedString("OK"), "OK");

  // An edited table is seen; a damaged one gives the keys back.
  home_.writeFile("bundle/Localizable.strings.json", R"({"OK": "D'accord", "Save filter name as": "Nom"})");
  EXPECT_EQ(localizedString("OK"), "D'accord");
  home_.writeFile("bundle/Localizable.strings.json", R"({"OK": )");
  EXPECT_EQ(localizedString("OK"), "OK");
}

}  // namespace
