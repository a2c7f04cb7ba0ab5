/*
 * Exercises the store behind UserDefaults::standard() against a real file in a temporary home.
 * Setters change memory, synchronize() writes the property list, and reload() discards the shared
 * instance so that the next one has to read the file again; what it then returns is what was
 * really saved. A damaged or too deeply nested file must be moved aside and leave an empty store.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "plist_nesting.h"
#include "support/TempHome.h"

using foundation::Date;
using foundation::PropertyList;
using foundation::UserDefaults;
using foundation::Value;

namespace fs = std::filesystem;

namespace {

// The expected path is spelled out here rather than asked of the store, so that path() is checked
// against an independent value.
class DefaultsTest : public testsupport::TempHomeTest {
 protected:
  std::string defaultsFile() const { return home_.file("Library/Preferences/defaults.plist"); }
  // Drops the shared instance without saving it, so unsaved changes are lost. A test that still
  // holds the old pointer keeps that object alive, but standard() no longer returns it.
  std::shared_ptr<UserDefaults> reload() {
    UserDefaults::resetStandardForTesting();
    return UserDefaults::standard();
  }
};

TEST_F(DefaultsTest, ValuesSurviveSynchronizeAndReload) {
  auto defaults = UserDefaults::standard();
  EXPECT_EQ(defaults->path(), defaultsFile());
  defaults->setInteger("FilterIndexNumber", 5);
  defaults->setInteger("ModeIndexNumber", -1);
  defaults->setBool("GridStatues", true);
  defaults->setFloat("volume", 0.1f);
  defaults->setDouble("response_time", 0.25);
  defaults->setString("ResolutionString", "AVCaptureSessionPreset1280x720");
  Value record = Value::dictionary();
  record.set("base_url", "https://a.example");
  // 631152000 seconds are 7305 days, so this is 2021-01-01 counted from 2001.
  record.set("last_check_time", Value(Date(631152000.0)));
  defaults->setObject("lookup_1_wifi", record);
  defaults->setObject("p2p_callback_list", Value(Value::Array{Value("https://x"), Value("https://y")}));
  ASSERT_TRUE(defaults->synchronize());

  // The file itself holds the values, private to the user.
  const auto file = PropertyList::readFile(defaultsFile());
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->get("FilterIndexNumber"), Value(5));
  struct stat info {};
  ASSERT_EQ(::stat(defaultsFile().c_str(), &info), 0);
  // The mask removes the file type bits; 0600 is read and write for the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  auto again = reload();
  ASSERT_NE(again, defaults);
  EXPECT_EQ(again->integerForKey("FilterIndexNumber"), 5);
  EXPECT_EQ(again->integerForKey("ModeIndexNumber"), -1);
  EXPECT_TRUE(again->boolForKey("GridStatues"));
  // 0.1f has no exact binary form, so this exact comparison fails if saving or loading loses any
  // precision.
  EXPECT_EQ(again->floatForKey("volume"), 0.1f);
  EXPECT_EQ(again->doubleForKey("response_time"), 0.25);
  EXPECT_EQ(again->stringForKey("ResolutionString"), "AVCaptureSessionPreset1280x720");
  EXPECT_EQ(again->dictionaryForKey("lookup_1_wifi"), record);
  EXPECT_EQ(again->arrayForKey("p2p_callback_list").size(), 2u);
  // The key holds a dictionary; asking for an array gives null, not a conversion.
  EXPECT_TRUE(again->arrayForKey("lookup_1_wifi").isNull());
  EXPECT_FALSE(again->hasUnsavedChanges());

  again->removeObject("GridStatues");
  // flushAll() must save the removal before reload() drops the instance, or the key would still be
  // in the file.
  ASSERT_TRUE(UserDefaults::flushAll());
  EXPECT_FALSE(reload()->hasObject("GridStatues"));
}

TEST_F(DefaultsTest, ChangesStayInMemoryUntilSynchronized) {
  auto defaults = UserDefaults::standard();
  defaults->setInteger("a", 1);
  EXPECT_TRUE(defaults->hasUnsavedChanges());
  EXPECT_FALSE(fs::exists(defaultsFile()));
  EXPECT_FALSE(reload()->hasObject("a"));  // dropped unsaved, as a crash would

  // Fetched again because reload() replaced the instance; the old pointer would change one that
  // standard() no longer returns.
  defaults = UserDefaults::standard();
  defaults->setInteger("a", 2);
  ASSERT_TRUE(defaults->synchronize());
  defaults->setInteger("a", 3);
  EXPECT_EQ(reload()->integerForKey("a"), 2);
}

TEST_F(DefaultsTest, NumbersStoredAsStringsReadAsNumbers) {
  // The file has to be in place before the store loads, so it is written before standard() is
  // first called here.
  home_.writeFile("Library/Preferences/defaults.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>FilterIndexNumber</key><string>5</string>
  <key>AVCaptureDevicePosition</key><real>2.7</real>
  <key>GridStatues</key><string>YES</string>
  <key>user_defaults_not_first_launch</key><true/>
  <key>index_of_lookupurl</key><integer>3</integer>
  <key>words</key><string>none</string>
</dict></plist>)");
  auto defaults = UserDefaults::standard();
  EXPECT_EQ(defaults->integerForKey("FilterIndexNumber"), 5);
  EXPECT_FLOAT_EQ(defaults->floatForKey("FilterIndexNumber"), 5.0f);
  // The real 2.7 loses its fraction and reads as 2; it is not rounded to 3.
  EXPECT_EQ(defaults->integerForKey("AVCaptureDevicePosition"), 2);
  EXPECT_TRUE(defaults->boolForKey("GridStatues"));
  EXPECT_TRUE(defaults->boolForKey("user_defaults_not_first_launch"));
  EXPECT_EQ(defaults->stringForKey("index_of_lookupurl"), "3");
  EXPECT_EQ(defaults->integerForKey("words"), 0);
  EXPECT_FALSE(defaults->boolForKey("words"));
  // The number and boolean getters cannot tell a missing key from a stored 0 or false;
  // stringForKey() and hasObject() can.
  EXPECT_EQ(defaults->integerForKey("missing"), 0);
  EXPECT_FALSE(defaults->boolForKey("missing"));
  EXPECT_EQ(defaults->stringForKey("missing"), std::nullopt);
  EXPECT_FALSE(defaults->hasObject("missing"));
}

TEST_F(DefaultsTest, DamagedFileIsMovedAsideAndTheStoreStartsEmpty) {
  // The second text is a readable property list, but its root is an array where the store needs a
  // dictionary, so it counts as damaged too.
  const std::string damaged[] = {"not a plist at all", R"(<plist><array><string>x</string></array></plist>)"};
  for (std::size_t i = 0; i < std::size(damaged); ++i) {
    home_.writeFile("Library/Preferences/defaults.plist", damaged[i]);
    auto defaults = reload();
    EXPECT_FALSE(defaults->hasObject("x"));
    EXPECT_EQ(defaults->dictionaryRepresentation(), Value::dictionary());
    // On the second pass ".corrupt" is already taken by the first file, so the new one gets a
    // number.
    const std::string aside = defaultsFile() + (i == 0 ? ".corrupt" : ".corrupt-2");
    EXPECT_EQ(defaults->movedAsidePath(), aside);
    EXPECT_FALSE(fs::exists(defaultsFile()));
    EXPECT_EQ(*foundation::readFileContents(aside), damaged[i]);  // an earlier one is never overwritten
  }
  // This is the instance that started empty after the second damaged file; it must still be able
  // to save to the usual path.
  auto defaults = UserDefaults::standard();
  defaults->setBool("x", true);
  ASSERT_TRUE(defaults->synchronize());
  EXPECT_TRUE(reload()->boolForKey("x"));
}

// A list nested far deeper than any of ours would crash every start inside the parser; it is
// refused like any other damaged file and moved aside.
TEST_F(DefaultsTest, AFileNestedTooDeepIsMovedAsideLikeADamagedOne) {
  // One list is XML made of dictionaries, the other binary made of arrays, so the depth limit is
  // met in both formats. 200000 objects still fit the 3-byte references of the binary form.
  const std::string hostile[] = {plisttest::xmlNesting(200000, "<dict><key>k</key>", "</dict>"),
                                 plisttest::binaryNesting(200000)};
  for (std::size_t i = 0; i < std::size(hostile); ++i) {
    home_.writeFile("Library/Preferences/defaults.plist", hostile[i]);
    auto defaults = reload();
    EXPECT_EQ(defaults->dictionaryRepresentation(), Value::dictionary());
    const std::string aside = defaultsFile() + (i == 0 ? ".corrupt" : ".corrupt-2");
    EXPECT_EQ(defaults->movedAsidePath(), aside);
    EXPECT_EQ(*foundation::readFileContents(aside), hostile[i]);
  }
  // A nested file of an ordinary depth still reads.
  Value nested = Value::dictionary();
  // Each pass wraps the previous value once more, which gives 21 dictionaries with the empty one
  // innermost.
  for (int i = 0; i < 20; ++i) {
    Value outer = Value::dictionary();
    outer.set("inner", nested);
    nested = outer;
  }
  ASSERT_TRUE(PropertyList::writeBinary(defaultsFile(), nested));
  EXPECT_EQ(reload()->dictionaryRepresentation(), nested);
}

TEST_F(DefaultsTest, StoredValuesAreCopiesAndNullsAreDropped) {
  auto defaults = UserDefaults::standard();
  Value list(Value::Array{Value(1), Value(), Value(2)});
  defaults->setObject("list", list);
  list.push(3);
  // The null between 1 and 2 is gone, and push(3) reached only the caller's list.
  EXPECT_EQ(defaults->objectForKey("list"), Value(Value::Array{Value(1), Value(2)}));
  // This push goes to the returned copy, so the stored list keeps its 2 elements.
  defaults->objectForKey("list").push(4);
  EXPECT_EQ(defaults->objectForKey("list").size(), 2u);

  defaults->setObject("list", Value());
  EXPECT_FALSE(defaults->hasObject("list"));
  Value withNull = Value::dictionary();
  withNull.set("keep", 1);
  withNull.set("drop", Value());
  defaults->setObject("reply", withNull);  // a JSON reply with nulls must still persist
  ASSERT_TRUE(defaults->synchronize());
  EXPECT_EQ(reload()->objectForKey("reply").asDictionary()->keys(), std::vector<std::string>{"keep"});
}

TEST_F(DefaultsTest, ConcurrentChangesAllLand) {
  auto defaults = UserDefaults::standard();
  constexpr int kThreads = 4;
  constexpr int kKeys = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run. The
    // reference to defaults holds because every thread is joined before the test ends.
    threads.emplace_back([&, t] {
      for (int k = 0; k < kKeys; ++k) {
        defaults->setInteger("key_" + std::to_string(t) + "_" + std::to_string(k), k);
        // True for k = 0, 25, 50 and 75, so each thread saves four times while the others are
        // changing the store.
        if (k % 25 == 0) {
          EXPECT_TRUE(defaults->synchronize());
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Keys set after a thread's last save at k = 75 may still be only in memory.
  ASSERT_TRUE(defaults->synchronize());
  auto again = reload();
  EXPECT_EQ(again->dictionaryRepresentation().size(), static_cast<std::size_t>(kThreads * kKeys));
  EXPECT_EQ(again->integerForKey("key_3_99"), 99);
}

}  // namespace
