// Object model descriptions read from JSON.
#include <gtest/gtest.h>

#include <string>

#include "StoreFixture.h"
#include "platform/store/Model.h"

namespace {

using store::AttributeType;
using store::Model;

// Checks how a JSON description becomes a Model: names resolve to indexes, descriptions the store
// can't keep are refused with a reason, and the fingerprint changes with the shape.
// Model::fromJson() yields either a model or an error text, so tests look at ok() before using
// either. The fingerprint matters beyond this class, since a store file carrying a different one
// is not opened as the store's own.
TEST(StoreModel, ResolvesEntitiesAttributesAndLinks) {
  auto model = Model::fromJson(storetest::kTestModel);
  ASSERT_TRUE(model.ok()) << model.error();
  const store::EntityDescription* item = model->entity("Item");
  ASSERT_NE(item, nullptr);
  ASSERT_EQ(item->attributes.size(), 8u);
  EXPECT_EQ(item->attributes[*item->attributeIndex("ratio")].type, AttributeType::Float);
  EXPECT_EQ(item->attributes[*item->attributeIndex("when")].type, AttributeType::Date);
  EXPECT_EQ(item->attributes[*item->attributeIndex("blob")].type, AttributeType::Binary);

  const store::EntityDescription* site = model->entity("Site");
  ASSERT_NE(site, nullptr);
  // Links refer to each other by index: destinationIndex points into the model's entities(), and
  // inverseIndex into the links of that destination. Following both from Site.categories must
  // arrive at Category.site.
  const store::LinkDescription& categories = site->links[*site->linkIndex("categories")];
  EXPECT_TRUE(categories.toMany);
  EXPECT_EQ(categories.deleteRule, store::DeleteRule::Cascade);
  EXPECT_EQ(model->entities()[categories.destinationIndex].name, "Category");
  EXPECT_EQ(model->entities()[categories.destinationIndex].links[categories.inverseIndex].name, "site");
  EXPECT_EQ(site->links[*site->linkIndex("albums")].deleteRule, store::DeleteRule::Nullify);
  EXPECT_FALSE(site->links[*site->linkIndex("defaultCategory")].toMany);
}

TEST(StoreModel, RefusesModelsTheStoreCannotKeep) {
  // The error is a fragment of the expected message, so a model refused for some other reason
  // fails its case. Some reasons come from SQLite: column names ignore case, which makes "a" and
  // "A" the same, and names starting with "sqlite_" are reserved. "pk" is refused because the
  // store's tables have a column of that name.
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"name":"M","entities":[{"name":"E","attributes":[{"name":"a","type":"decimal"}]}]})", "unknown type"},
      {R"({"name":"M","entities":[{"name":"E","attributes":[{"name":"a","type":"string"},{"name":"A","type":"bool"}]}]})",
       "appears twice"},
      {R"({"name":"M","entities":[{"name":"E","attributes":[{"name":"a\"; DROP","type":"string"}]}]})", "bad name"},
      {R"({"name":"M","entities":[{"name":"E","attributes":[{"name":"pk","type":"integer"}]}]})", "bad name"},
      {R"({"name":"M","entities":[{"name":"sqlite_x"}]})", "bad entity name"},
      {R"({"name":"M","entities":[{"name":"E"},{"name":"E"}]})", "appears twice"},
      {R"({"name":"M","entities":[{"name":"E","links":[{"name":"l","destination":"F"}]}]})", "unknown entity"},
      {R"({"name":"M","entities":[{"name":"E","links":[{"name":"l","destination":"E","toMany":true}]}]})",
       "needs a to-one inverse"},
      {R"({"name":"M","entities":[{"name":"E","links":[{"name":"l","destination":"F","toMany":true,"inverse":"b"}]},
          {"name":"F","links":[{"name":"b","destination":"E","toMany":true,"inverse":"l"}]}]})",
       "only one-to-many"},
      {R"({"name":"M","entities":[{"name":"E","links":[{"name":"l","destination":"F","toMany":true,"inverse":"b"}]},
          {"name":"F","links":[{"name":"b","destination":"E","inverse":"x"}]}]})",
       "do not name each other"},
      {R"({"name":"M","entities":[{"name":"E","links":[{"name":"l","destination":"E","deleteRule":"cascade"}]}]})",
       "only to-many links cascade"},
      {R"({"name":"M","entities":[]})", "no entities"},
      {R"({"entities":[{"name":"E"}]})", "no name"},
      {R"([1, 2])", "must be an object"},
      {R"({"name":)", "not JSON"},
  };
  for (const Case& c : cases) {
    auto model = Model::fromJson(c.json);
    ASSERT_FALSE(model.ok()) << c.json;
    // Both the description and the actual message are printed, since the cases have no names of
    // their own.
    EXPECT_NE(model.error().find(c.error), std::string::npos) << c.json << " -> " << model.error();
  }
}

TEST(StoreModel, FingerprintFollowsTheShapeOfTheFile) {
  // Each call parses the text anew, so equal results can't come from comparing a model with
  // itself.
  auto fingerprint = [](const char* json) {
    auto model = Model::fromJson(json);
    EXPECT_TRUE(model.ok()) << model.error();
    return model->fingerprint();
  };
  const char* base = R"({"name":"M","entities":[{"name":"E","attributes":[{"name":"a","type":"string"}]}]})";
  // Two separate parses of the same text must agree, or a store could not recognise its own file
  // at the next open.
  EXPECT_EQ(fingerprint(base), fingerprint(base));
  // Each remaining comparison changes one thing against the base: here the attribute's type, from
  // string to integer.
  EXPECT_NE(fingerprint(base),
            fingerprint(R"({"name":"M","entities":[{"name":"E","attributes":[{"name":"a","type":"integer"}]}]})"));
  // Only the model's name differs, M against N; the entities are the same.
  EXPECT_NE(fingerprint(base),
            fingerprint(R"({"name":"N","entities":[{"name":"E","attributes":[{"name":"a","type":"string"}]}]})"));
  // One attribute more, with the first one unchanged.
  EXPECT_NE(fingerprint(base), fingerprint(R"({"name":"M","entities":[{"name":"E","attributes":[
            {"name":"a","type":"string"},{"name":"b","type":"string"}]}]})"));
}

}  // namespace
