// To-one and to-many links between records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StoreFixture.h"

namespace {

using foundation::Value;
using storetest::StoreTest;

// Checks that both sides of a link stay in step as records are linked, moved, unlinked and
// deleted, and that the result is the same when read back from the file. Tests build sites,
// categories and albums with make(), change links from either side, save, and open another context
// to compare. names() reduces a list of records to one attribute, so that a single comparison
// covers both members and their order.
std::vector<std::string> names(const std::vector<std::shared_ptr<store::Object>>& objects, const char* attribute) {
  std::vector<std::string> out;
  for (const auto& o : objects) out.push_back(o->value(attribute).asString());
  return out;
}

class StoreLinks : public StoreTest {
 protected:
  // Inserts a record and sets one attribute, without saving. It uses EXPECT because a gtest ASSERT
  // can't stand in a function that returns a value.
  std::shared_ptr<store::Object> make(store::Context& context, const char* entity, const char* attribute,
                                      const char* text) {
    auto object = context.insert(entity);
    EXPECT_TRUE(object->setValue(attribute, Value(text)));
    return object;
  }
};

TEST_F(StoreLinks, ToManyLinksFollowTheirInverseAndSurviveAReopen) {
  {
    auto context = open();
    auto site = make(*context, "Site", "name", "Youtube");
    auto other = make(*context, "Site", "name", "Facebook");
    auto music = make(*context, "Category", "term", "Music");
    auto games = make(*context, "Category", "term", "Games");
    auto news = make(*context, "Category", "term", "News");
    EXPECT_TRUE(site->addRelated("categories", music));
    EXPECT_TRUE(site->addRelated("categories", games));
    EXPECT_TRUE(news->setRelated("site", site)) << "setting the to-one side adds to the set";
    EXPECT_EQ(names(site->relatedSet("categories"), "term"), (std::vector<std::string>{"Music", "Games", "News"}));
    EXPECT_EQ(music->related("site"), site);

    EXPECT_TRUE(other->addRelated("categories", games)) << "a member moves to its new owner";
    // Only the other site was changed, yet "Games" has left this one: a category has a single
    // to-one "site", so it can't be a member of two sets.
    EXPECT_EQ(names(site->relatedSet("categories"), "term"), (std::vector<std::string>{"Music", "News"}));
    EXPECT_TRUE(site->removeRelated("categories", news));
    EXPECT_EQ(news->related("site"), nullptr);
    EXPECT_FALSE(site->removeRelated("categories", games)) << "not a member";
    EXPECT_TRUE(site->setRelated("defaultCategory", music));
    EXPECT_FALSE(site->setRelated("defaultCategory", site)) << "wrong entity";
    EXPECT_FALSE(site->setRelated("categories", music)) << "a to-many link is changed through its members";
    // What is saved: Youtube holds Music, Facebook holds Games, and News has no site. The checks
    // after the reopen rest on this.
    ASSERT_TRUE(context->save().ok());
  }
  auto context = open();
  auto sites = context->fetch({"Site", store::Predicate::equal("name", Value("Youtube")), {}, 0});
  ASSERT_EQ(sites->size(), 1u);
  auto site = sites->at(0);
  auto members = site->relatedSet("categories");
  EXPECT_EQ(names(members, "term"), std::vector<std::string>{"Music"});
  ASSERT_EQ(members.size(), 1u);
  // Pointers are compared, so the two links must lead to the very same object and not to equal
  // copies.
  EXPECT_EQ(site->related("defaultCategory"), members[0]) << "one object per record";
  EXPECT_EQ(members[0]->related("site"), site);
  // A null target selects the records whose link is empty. Music and Games each have a site, which
  // leaves News.
  auto byLink = context->fetch({"Category", store::Predicate::linkedTo("site", nullptr), {}, 0});
  EXPECT_EQ(names(byLink.value(), "term"), std::vector<std::string>{"News"});
}

TEST_F(StoreLinks, DeletingARecordCascadesOrClearsTheLinksToIt) {
  auto context = open();
  auto site = make(*context, "Site", "name", "Youtube");
  auto music = make(*context, "Category", "term", "Music");
  auto games = make(*context, "Category", "term", "Games");
  auto album = make(*context, "Album", "albumId", "7");
  auto keeper = make(*context, "Site", "name", "Facebook");
  site->addRelated("categories", music);
  site->addRelated("categories", games);
  site->addRelated("albums", album);
  // The default category of this site belongs to the other one. Deleting that other site therefore
  // has to work in two steps: the cascade deletes games, and that deletion clears this link.
  keeper->setRelated("defaultCategory", games);
  // Saved first, so that the deletion below has to change rows already in the file.
  ASSERT_TRUE(context->save().ok());

  ASSERT_TRUE(context->remove(site));
  EXPECT_FALSE(context->remove(site)) << "already deleted";
  EXPECT_TRUE(music->isDeleted()) << "categories go with their site";
  EXPECT_TRUE(games->isDeleted());
  EXPECT_FALSE(album->isDeleted()) << "albums only lose their site";
  EXPECT_EQ(album->related("site"), nullptr);
  EXPECT_EQ(keeper->related("defaultCategory"), nullptr) << "a link to a deleted record is cleared";
  ASSERT_TRUE(context->save().ok());

  // A second context shares no objects with the first, so what it finds was written to the file.
  auto reopened = open();
  EXPECT_TRUE(reopened->fetch({"Category", {}, {}, 0})->empty());
  auto albums = reopened->fetch({"Album", {}, {}, 0});
  ASSERT_EQ(albums->size(), 1u);
  EXPECT_EQ(albums->at(0)->related("site"), nullptr);
  auto sites = reopened->fetch({"Site", {}, {}, 0});
  // Only Facebook is left, and the link cleared as a side effect must have been saved along with
  // the deletion.
  ASSERT_EQ(sites->size(), 1u);
  EXPECT_EQ(sites->at(0)->related("defaultCategory"), nullptr);
}

}  // namespace
