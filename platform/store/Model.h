#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

// The object model of a store: its entities, their typed attributes and the links between them,
// read from a JSON resource of the application ("<name>.json" in the resources folder):
//
//   { "name": "KVideoDataModel",
//     "entities": [
//       { "name": "MovieItem",
//         "attributes": [ { "name": "date", "type": "date" }, { "name": "filePath", "type": "string" } ],
//         "links": [ { "name": "m_categorys", "destination": "QDCategory", "toMany": true,
//                      "inverse": "m_sharesite", "deleteRule": "cascade" } ] } ] }
//
// Attribute types: "string", "integer" (64-bit), "float" (kept to 32-bit precision), "double",
// "bool", "date", "binary". Every attribute may be empty (no value).
//
// Links: a to-one link is a column holding the target's key; it may name no inverse. A to-many
// link is the other side of a to-one link of its destination (its "inverse", which must name it
// back), so a one-to-many pair is stored once and both sides always agree. Many-to-many and
// one-to-one pairs are not supported. "deleteRule" of a to-many link is "nullify" (the default:
// the members lose their link) or "cascade" (they are deleted with the owner).
//
// Entity, attribute and link names become table and column names, so they must be plain
// identifiers (a letter or "_", then letters, digits or "_"); the model is the only source of
// identifiers in the store's SQL.
namespace store {

enum class AttributeType { String, Integer, Float, Double, Bool, Date, Binary };

const char* attributeTypeName(AttributeType type);

struct AttributeDescription {
  std::string name;
  AttributeType type = AttributeType::String;
};

enum class DeleteRule { Nullify, Cascade };

struct LinkDescription {
  std::string name;
  std::string destination;
  bool toMany = false;
  std::string inverse;  // empty: none (to-one links only)
  DeleteRule deleteRule = DeleteRule::Nullify;
  // Filled when the model is checked: the destination entity's index, and for a to-many link the
  // index of the inverse to-one link in the destination.
  std::size_t destinationIndex = 0;
  std::size_t inverseIndex = 0;
};

struct EntityDescription {
  std::string name;
  std::vector<AttributeDescription> attributes;
  std::vector<LinkDescription> links;

  std::optional<std::size_t> attributeIndex(std::string_view attribute) const;
  std::optional<std::size_t> linkIndex(std::string_view link) const;
};

class Model {
 public:
  static foundation::Result<Model> fromJson(std::string_view text);
  static foundation::Result<Model> fromValue(const foundation::Value& description);
  // The resource "<name>.json" of the application bundle.
  static foundation::Result<Model> loadResource(std::string_view name);

  const std::string& name() const { return name_; }
  const std::vector<EntityDescription>& entities() const { return entities_; }
  const EntityDescription* entity(std::string_view name) const;
  std::optional<std::size_t> entityIndex(std::string_view name) const;

  // A digest of everything that shapes the file (entities, attributes with their types, to-one
  // columns), as hexadecimal text. A store file made for another model has another fingerprint.
  const std::string& fingerprint() const { return fingerprint_; }

 private:
  std::string name_;
  std::vector<EntityDescription> entities_;
  std::string fingerprint_;
};

}  // namespace store
