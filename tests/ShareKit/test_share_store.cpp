/*
 * Checks what the share store keeps, finds and deletes, using a real file in a temporary home. A
 * test changes objects through the shared manager, commits, and then drops the manager, so that
 * the next call reads back what reached the file. Changes without a commit are expected to vanish
 * at that point. A fake clock moves on by one for each added site, which gives the sites a
 * definite age order for the queries that depend on it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "ShareKit/ShareKit/model/ShareKitModel.h"
#include "platform/foundation/Date.h"
#include "support/TempHome.h"

namespace {

// Nothing sets this back between tests, so the time only moves forward during a run. It is a
// global because fakeNow is passed as a plain function pointer and cannot carry state.
std::atomic<double> g_now{1700000000.0};
double fakeNow() { return g_now.load(); }

// Each test opens the share store in a fresh home; restart() is a new run over the same file.
class ShareStoreTest : public testsupport::TempHomeTest {
 protected:
  void SetUp() override {
    // The clock goes in before the manager is reset, so a manager created by the test sees the
    // fake time from its start. TearDown undoes the two in the opposite order.
    foundation::Date::setNowSource(&fakeNow);
    ShareKitModel::resetSharedManagerForTesting();
  }
  void TearDown() override {
    ShareKitModel::resetSharedManagerForTesting();
    foundation::Date::setNowSource(nullptr);
  }
  // Fetches the manager on every call. A pointer kept across restart() would still refer to the
  // earlier run.
  static std::shared_ptr<ShareKitModel> kit() { return ShareKitModel::sharedManager(); }
  static void restart() { ShareKitModel::resetSharedManagerForTesting(); }

  // A site inserted one second after the previous one.
  static std::shared_ptr<QDShareSite> addSite(const std::string& name, const std::string& media,
                                              const std::string& settingId) {
    // The step must come before the insert, or two sites could carry the same time and "oldest"
    // would have no clear answer. The new site is not committed here; that is left to the test.
    g_now = g_now.load() + 1;
    auto site = kit()->insertShareSite();
    site->setM_share_site_enname(name);
    site->setM_support_media(media);
    site->setM_share_setting_id(settingId);
    site->setM_userid("userid");
    return site;
  }
  // A query that returns no list and one that returns an empty list both give an empty vector, so
  // a check against {} cannot tell them apart.
  static std::vector<std::string> names(const std::optional<std::vector<std::shared_ptr<QDShareSite>>>& sites) {
    std::vector<std::string> out;
    if (sites) {
      for (const auto& site : *sites) out.push_back(site->m_share_site_enname());
    }
    return out;
  }
};

TEST_F(ShareStoreTest, TheStoreFileLivesInTheLibrarysSharekitFolderAndKeepsSitesBetweenRuns) {
  auto site = addSite("Youtube", "video,img,", "12");
  auto category = kit()->insertCategory();
  category->setM_term("Film");
  site->addM_categorys(category);
  kit()->commit();
  EXPECT_TRUE(std::filesystem::exists(home_.file("Library/sharekit/sharekit.sqlite")));

  restart();
  auto sites = kit()->queryAllShareSites();
  ASSERT_TRUE(sites);
  ASSERT_EQ(sites->size(), 1u);
  EXPECT_EQ((*sites)[0]->m_share_site_enname(), "Youtube");
  // Only the site's side of the link was set, through addM_categorys. The category's way back to
  // its site must hold after the restart too, and must lead to the very object the query returned.
  ASSERT_EQ((*sites)[0]->m_categorys().size(), 1u);
  EXPECT_EQ((*sites)[0]->m_categorys()[0]->m_term(), "Film");
  EXPECT_EQ((*sites)[0]->m_categorys()[0]->m_sharesite(), (*sites)[0]);
}

TEST_F(ShareStoreTest, TheKindQueryFindsTheKindAnywhereInEitherJoinCaseSensitively) {
  // The two joins differ in order and in blanks, "video,img," against "img, video, ", so a match
  // tied to the start or to an exact separator would miss one of them.
  addSite("Inserted", "video,img,", "1");
  addSite("Refreshed", "img, video, ", "2");
  addSite("Photos", "img,", "3");
  kit()->commit();
  const struct {
    const char* kind;
    std::vector<std::string> expected;
  } cases[] = {
      {"video", {"Inserted", "Refreshed"}},
      {"img", {"Inserted", "Refreshed", "Photos"}},
      {"Video", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(names(kit()->queryShareSitesWithType(c.kind)), c.expected);
  }
}

TEST_F(ShareStoreTest, TheSettingIdLookupTakesAnyValueByItsTextAndTheOldestOfTwo) {
  addSite("First", "video,", "12");
  addSite("Second", "video,", "12");
  kit()->commit();
  restart();
  // The id was stored as the text "12", and the number 12 finds it as well. First was added one
  // tick before Second, so it wins.
  auto byNumber = kit()->getShareSiteWithSettingId(foundation::Value(12));
  ASSERT_TRUE(byNumber);
  EXPECT_EQ(byNumber->m_share_site_enname(), "First");
  auto byText = kit()->getShareSiteWithSettingId(foundation::Value("12"));
  EXPECT_EQ(byText, byNumber);
  EXPECT_FALSE(kit()->getShareSiteWithSettingId(foundation::Value(13)));
  // Both sites share a user id, so the name decides which one is returned.
  EXPECT_EQ(kit()->getShareSiteWithUserid("userid", "Second")->m_share_setting_id(), "12");
}

TEST_F(ShareStoreTest, RemoveAllOnAnEmptyStoreStillSavesAndRemovingSitesTakesTheirCategoriesAndAlbums) {
  // Nothing has been inserted yet, so the file can only come from this call.
  kit()->removeAllShareSite();
  EXPECT_TRUE(std::filesystem::exists(home_.file("Library/sharekit/sharekit.sqlite")));

  auto site = addSite("Youtube", "video,", "1");
  auto category = kit()->insertCategory();
  site->addM_categorys(category);
  auto album = kit()->insertAlbum();
  album->setM_photo_count(7);
  site->addM_albums(album);
  kit()->commit();
  // No commit follows in the test, so the removal has to save itself to survive the restart.
  kit()->removeAllShareSite();
  restart();
  EXPECT_EQ(kit()->queryAllShareSites()->size(), 0u);
  EXPECT_EQ(kit()->queryAllCategorys()->size(), 0u);
  EXPECT_EQ(kit()->queryAllAlbums()->size(), 0u);
}

TEST_F(ShareStoreTest, TheChosenCategoryIsKeptOnlyAfterACommitAndGoesWithItsCategory) {
  auto site = addSite("Youtube", "video,", "1");
  auto film = kit()->insertCategory();
  film->setM_term("Film");
  site->addM_categorys(film);
  kit()->commit();

  site->setM_default_category(film);  // the upload form's choice, with no commit of its own
  restart();
  EXPECT_FALSE(kit()->getShareSiteWithSettingId(foundation::Value(1))->m_default_category());

  // Both objects are fetched again because the earlier ones belong to the run before the restart.
  site = kit()->getShareSiteWithSettingId(foundation::Value(1));
  film = kit()->queryAllCategorys()->front();
  site->setM_default_category(film);
  kit()->commit();
  restart();
  site = kit()->getShareSiteWithSettingId(foundation::Value(1));
  ASSERT_TRUE(site->m_default_category());
  EXPECT_EQ(site->m_default_category()->m_term(), "Film");

  // A refresh that drops the category leaves the site without a default, also for a category
  // made afterwards.
  kit()->deleteObject(site->m_default_category());
  kit()->commit();
  restart();
  // If the site still held a key to the deleted category and the new one were given the same key,
  // Music would turn up here as a default nobody chose.
  auto music = kit()->insertCategory();
  music->setM_term("Music");
  kit()->commit();
  EXPECT_FALSE(kit()->getShareSiteWithSettingId(foundation::Value(1))->m_default_category());
}

TEST_F(ShareStoreTest, ADamagedStoreFileIsSetAsideAndAFreshStoreKeepsTheRunsChoices) {
  // Written before the first use of the manager, so the store meets 4096 bytes that are no
  // database when it opens.
  home_.writeFile("Library/sharekit/sharekit.sqlite", std::string(4096, 'x'));
  addSite("Youtube", "video,", "1");
  kit()->commit();
  restart();
  EXPECT_EQ(names(kit()->queryAllShareSites()), std::vector<std::string>{"Youtube"});
  // The damaged file is kept under a new name, not deleted.
  EXPECT_TRUE(std::filesystem::exists(home_.file("Library/sharekit/sharekit.sqlite.corrupt")));
}

TEST_F(ShareStoreTest, RollbackForgetsUnsavedSites) {
  addSite("Kept", "video,", "1");
  kit()->commit();
  addSite("Dropped", "video,", "2");
  // Goes back to the last commit, which holds Kept but not Dropped.
  kit()->rollback();
  EXPECT_EQ(names(kit()->queryAllShareSites()), std::vector<std::string>{"Kept"});
}

}  // namespace
