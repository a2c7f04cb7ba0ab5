// The keyed disk cache: entries under text keys, their expiry on the clock, their files, a
// damaged index, and writers on several threads.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/foundation/PropertyList.h"
#include "platform/store/KeyedCache.h"
#include "support/TempHome.h"

namespace {

using store::KeyedCache;

// Puts a virtual clock in place of the real one, so that tests reach an expiry by advancing it
// instead of waiting. Tests that build their own cache use the folder that shared() is expected to
// use.
class KeyedCacheTest : public testsupport::TempHomeTest {
 protected:
  void SetUp() override { foundation::Clock::setCurrent(clock); }
  // The current clock is process-wide, so it is taken out again before other tests run.
  void TearDown() override { foundation::Clock::setCurrent(nullptr); }

  std::string folder() const { return home_.file("Library/Caches/KeyedCache"); }

  std::shared_ptr<foundation::VirtualClock> clock = std::make_shared<foundation::VirtualClock>(100.0);
};

TEST_F(KeyedCacheTest, EntriesLiveUntilTheirExpiry) {
  auto cache = KeyedCache::shared();
  EXPECT_EQ(cache->folder(), folder());
  // One day in seconds. The entry "default" below is stored without an interval and lives this
  // long.
  EXPECT_EQ(cache->defaultTimeoutInterval(), 86400.0);
  ASSERT_TRUE(cache->setData("short", {1, 2, 3}, 60.0));
  ASSERT_TRUE(cache->setString("default", "text"));
  ASSERT_TRUE(cache->setPlist("list", foundation::Value(foundation::Value::Array{1, "two"}), 7200.0));

  EXPECT_EQ(cache->dataForKey("short"), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(cache->stringForKey("default"), "text");
  EXPECT_EQ(cache->plistForKey("list"), foundation::Value(foundation::Value::Array{1, "two"}));
  EXPECT_FALSE(cache->hasKey("never stored"));

  // Brackets the 60 seconds of "short" from both sides: alive at 59.9, gone at 60.1. The exact
  // moment of expiry is left open.
  clock->advance(59.9);
  EXPECT_TRUE(cache->hasKey("short"));
  clock->advance(0.2);
  EXPECT_FALSE(cache->hasKey("short"));
  EXPECT_FALSE(cache->dataForKey("short"));
  EXPECT_TRUE(cache->hasKey("list"));
  // The clock stood at 60.1 seconds after storing, so this brings it to 86400.1, just past the
  // default of a day and long past the 7200 of "list".
  clock->advance(86400.0 - 60.0);
  EXPECT_FALSE(cache->hasKey("default"));
  EXPECT_FALSE(cache->hasKey("list"));
}

TEST_F(KeyedCacheTest, ResettingTheExpiryCountsFromNow) {
  KeyedCache cache(folder());
  ASSERT_TRUE(cache.setData("key", {9}, 604800.0));
  clock->advance(100.0);
  // The new interval counts from this call and replaces the old one: the entry now ends 3700
  // seconds after it was stored, neither at 3600 nor at the 604800 first asked for. The advance
  // below stops at 3701.
  cache.setTimeoutInterval("key", 3600.0);
  EXPECT_EQ(cache.expiryForKey("key"), foundation::Date::now().addingTimeInterval(3600.0));
  clock->advance(3601.0);
  EXPECT_FALSE(cache.hasKey("key"));
  // An absent entry gets no expiry.
  cache.setTimeoutInterval("absent", 3600.0);
  EXPECT_FALSE(cache.hasKey("absent"));
}

TEST_F(KeyedCacheTest, RemovalAndClearingTakeTheFilesAway) {
  KeyedCache cache(folder());
  ASSERT_TRUE(cache.setData("a", {1}));
  ASSERT_TRUE(cache.setData("b", {2}));
  const std::string fileA = folder() + "/" + KeyedCache::fileNameForKey("a");
  // Proves that the file was there, without which its absence after removeKey would mean nothing.
  ASSERT_TRUE(std::filesystem::exists(fileA));
  cache.removeKey("a");
  EXPECT_FALSE(cache.hasKey("a"));
  EXPECT_FALSE(std::filesystem::exists(fileA));
  EXPECT_TRUE(cache.hasKey("b"));
  cache.clear();
  EXPECT_FALSE(cache.hasKey("b"));
  EXPECT_FALSE(std::filesystem::exists(folder() + "/" + KeyedCache::fileNameForKey("b")));
}

TEST_F(KeyedCacheTest, FilesAreNamedByTheKeysDigest) {
  // The SHA-256 of "abc".
  EXPECT_EQ(KeyedCache::fileNameForKey("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The name is a digest and not the key itself, so slashes and dots in a key cannot lead out of
  // the folder, and two such keys do not share a file.
  EXPECT_NE(KeyedCache::fileNameForKey("../x"), KeyedCache::fileNameForKey("x"));
}

TEST_F(KeyedCacheTest, ANewInstanceReadsTheIndexAndADamagedOneStartsEmpty) {
  {
    // The inner scope ends this instance before the next one opens the folder, so the value read
    // afterwards has to come from disk.
    KeyedCache cache(folder());
    ASSERT_TRUE(cache.setString("kept", "value", 100.0));
  }
  EXPECT_EQ(KeyedCache(folder()).stringForKey("kept"), "value");

  // Only the index is overwritten. Without a readable one the entry "kept" is no longer known, and
  // the next setString writes a good index again, as the fresh instance at the end shows.
  testsupport::writeWholeFile(folder() + "/" + KeyedCache::kIndexFileName, "not a property list");
  KeyedCache damaged(folder());
  EXPECT_FALSE(damaged.hasKey("kept"));
  ASSERT_TRUE(damaged.setString("new", "entry"));
  EXPECT_EQ(KeyedCache(folder()).stringForKey("new"), "entry");
}

TEST_F(KeyedCacheTest, AnIndexEntryNamingAnotherFileIsIgnored) {
  // An index that names a file outside the key's own name (a hand-edited or damaged one) must not
  // make the cache read or delete that file.
  testsupport::writeWholeFile(home_.file("secret"), "private");
  foundation::Value entry = foundation::Value::dictionary();
  // The folder lies three levels below the home, so this path leads to the file written above.
  entry.set("file", "../../../secret");
  // Lies well ahead, so the entry cannot be turned down merely for having expired.
  entry.set("expires", foundation::Date::now().addingTimeInterval(1000));
  foundation::Value index = foundation::Value::dictionary();
  index.set("k", entry);
  // No cache has stored anything in this test yet, so the folder for the hand-made index has to be
  // made here.
  std::filesystem::create_directories(folder());
  ASSERT_TRUE(foundation::PropertyList::writeBinary(folder() + "/" + KeyedCache::kIndexFileName, index));
  KeyedCache cache(folder());
  EXPECT_FALSE(cache.stringForKey("k"));
  // Removal is tried as well as reading, because it is the step that would delete the named file.
  cache.removeKey("k");
  EXPECT_EQ(testsupport::readWholeFile(home_.file("secret")), "private");
}

TEST_F(KeyedCacheTest, WritersOnSeveralThreadsKeepEveryEntry) {
  KeyedCache cache(folder());
  std::vector<std::thread> threads;
  // Four threads store 25 keys each, such as "2-17". No two threads share a key, so an entry that
  // is lost would point to writes of the index getting in each other's way.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&cache, t] {
      for (int i = 0; i < 25; ++i) {
        const std::string key = std::to_string(t) + "-" + std::to_string(i);
        cache.setString(key, key);
        cache.stringForKey(key);
      }
    });
  // The threads use cache by reference and have to finish before the folder is read again and
  // before cache goes out of scope.
  for (auto& thread : threads) thread.join();
  // A new instance starts from the files, so the loop below checks what was saved and not what the
  // first instance held in memory.
  KeyedCache reread(folder());
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 25; ++i) {
      const std::string key = std::to_string(t) + "-" + std::to_string(i);
      EXPECT_EQ(reread.stringForKey(key), key);
    }
}

}  // namespace
