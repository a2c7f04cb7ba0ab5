/*
 * Turns a JSON description into a checked Model, or a failure whose message names the faulty
 * entity, attribute or link. Loading goes from resource to text to parsed value, and all of these
 * end in fromValue, which does the checking. It makes two passes: the first reads entities with
 * their attributes and links, the second resolves links by index, since a link may name an entity
 * that comes later. Last, the checked model is reduced to a fingerprint. Lookups by name are
 * linear and case-sensitive, while the checks for duplicates ignore ASCII case.
 */
#include "platform/store/Model.h"

#include <fmt/format.h>

#include <cstdint>
#include <set>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/PropertyList.h"

namespace store {

namespace {

using foundation::Result;
using foundation::Value;

// 1 << 20 is 1048576 bytes, the size limit handed to the read of a model resource.
constexpr std::size_t kMaxModelBytes = 1u << 20;

// Accepts 1 to 64 ASCII characters, whatever the locale: "m_1" passes, "1m" and "a-b" don't. Names
// go into SQL as identifiers, so loosening this test would need quoting wherever they are used.
bool isIdentifier(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(name[0])) return false;
  for (char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

// SQLite compares identifiers without regard to ASCII case, so two names that differ only in case
// would be one column.
std::string folded(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// SQLite keeps names starting with "sqlite_" for itself. The test works on the folded name, so
// "PK" and "SQLite_x" are refused too.
bool isReserved(std::string_view name) {
  const std::string f = folded(name);
  return f == "pk" || f.rfind("sqlite_", 0) == 0 || f == "store_meta";
}

// The match is exact, so "String" or an empty text gives none, and fromValue reports an unknown
// type.
std::optional<AttributeType> parseType(const std::string& text) {
  static const std::pair<const char*, AttributeType> kTypes[] = {
      {"string", AttributeType::String}, {"integer", AttributeType::Integer}, {"float", AttributeType::Float},
      {"double", AttributeType::Double}, {"bool", AttributeType::Bool},       {"date", AttributeType::Date},
      {"binary", AttributeType::Binary},
  };
  for (const auto& [name, type] : kTypes) {
    if (text == name) return type;
  }
  return std::nullopt;
}

// 64-bit FNV-1a: each byte is XORed in before the multiplication, which wraps modulo 2^64. Unlike
// std::hash, the result is the same in every run and build, as a fingerprint compared with a
// stored one needs. Changing a constant or the order of the two steps would change the
// fingerprints of existing models.
std::uint64_t fnv1a64(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

Result<Model> failure(std::string message) { return Result<Model>::failure(std::move(message)); }

}  // namespace

// These texts match the table in parseType and are part of the fingerprint, so renaming one makes
// models that use the type look different.
const char* attributeTypeName(AttributeType type) {
  switch (type) {
    case AttributeType::String:
      return "string";
    case AttributeType::Integer:
      return "integer";
    case AttributeType::Float:
      return "float";
    case AttributeType::Double:
      return "double";
    case AttributeType::Bool:
      return "bool";
    case AttributeType::Date:
      return "date";
    case AttributeType::Binary:
      return "binary";
  }
  return "string";
}

std::optional<std::size_t> EntityDescription::attributeIndex(std::string_view attribute) const {
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    if (attributes[i].name == attribute) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> EntityDescription::linkIndex(std::string_view link) const {
  for (std::size_t i = 0; i < links.size(); ++i) {
    if (links[i].name == link) return i;
  }
  return std::nullopt;
}

// The pointer refers into entities_, so it is good only as long as this model lives and is not
// assigned to. Null for an unknown name.
const EntityDescription* Model::entity(std::string_view name) const {
  auto index = entityIndex(name);
  return index ? &entities_[*index] : nullptr;
}

std::optional<std::size_t> Model::entityIndex(std::string_view name) const {
  for (std::size_t i = 0; i < entities_.size(); ++i) {
    if (entities_[i].name == name) return i;
  }
  return std::nullopt;
}

Result<Model> Model::fromJson(std::string_view text) {
  auto parsed = foundation::Json::parse(text);
  if (!parsed) return failure("model is not JSON: " + parsed.error());
  return fromValue(parsed.value());
}

Result<Model> Model::loadResource(std::string_view name) {
  auto path = foundation::AppHome::pathForResource(name, "json");
  if (!path) return failure(fmt::format("no model resource \"{}.json\"", name));
  auto text = foundation::readFileContents(*path, kMaxModelBytes);
  if (!text) return failure(fmt::format("cannot read {}: {}", *path, text.error()));
  auto model = fromJson(text.value());
  if (!model) return failure(fmt::format("{}: {}", *path, model.error()));
  return model;
}

// Stops at the first error, and the partly built model is then discarded, so callers get either a
// fully checked model or a message.
Result<Model> Model::fromValue(const Value& description) {
  if (!description.isDictionary()) return failure("model must be an object");
  Model model;
  model.name_ = description.get("name").asString();
  if (model.name_.empty()) return failure("model has no name");
  const Value entities = description.get("entities");
  if (!entities.isArray() || entities.empty()) return failure("model has no entities");

  std::set<std::string> entityNames;
  for (const Value& e : *entities.asArray()) {
    EntityDescription entity;
    entity.name = e.get("name").asString();
    if (!isIdentifier(entity.name) || isReserved(entity.name)) {
      return failure(fmt::format("bad entity name \"{}\"", entity.name));
    }
    // The folded name goes into the set, so "Movie" and "movie" clash here, while the entity keeps
    // the spelling it was given.
    if (!entityNames.insert(folded(entity.name)).second) {
      return failure(fmt::format("entity \"{}\" appears twice", entity.name));
    }
    // Attributes and links of an entity share this one set, so a link can't take the name of an
    // attribute. It starts afresh for each entity, and two entities may use the same member name.
    std::set<std::string> memberNames;
    auto addMember = [&](const std::string& member) -> std::optional<std::string> {
      if (!isIdentifier(member) || isReserved(member)) {
        return fmt::format("bad name \"{}\" in entity {}", member, entity.name);
      }
      if (!memberNames.insert(folded(member)).second) {
        return fmt::format("\"{}\" appears twice in entity {}", member, entity.name);
      }
      return std::nullopt;
    };
    const Value attributes = e.get("attributes");
    // A missing list is allowed and means no attributes; something present that isn't an array is
    // an error.
    if (!attributes.isNull() && !attributes.isArray()) return failure(entity.name + ": attributes must be a list");
    for (std::size_t i = 0; i < attributes.size(); ++i) {
      const Value a = attributes.at(i);
      AttributeDescription attribute;
      attribute.name = a.get("name").asString();
      if (auto error = addMember(attribute.name)) return failure(*error);
      auto type = parseType(a.get("type").asString());
      if (!type) {
        return failure(fmt::format("attribute {}.{} has unknown type \"{}\"", entity.name, attribute.name,
                                   a.get("type").stringValue()));
      }
      attribute.type = *type;
      entity.attributes.push_back(std::move(attribute));
    }
    const Value links = e.get("links");
    if (!links.isNull() && !links.isArray()) return failure(entity.name + ": links must be a list");
    for (std::size_t i = 0; i < links.size(); ++i) {
      const Value l = links.at(i);
      LinkDescription link;
      link.name = l.get("name").asString();
      if (auto error = addMember(link.name)) return failure(*error);
      link.destination = l.get("destination").asString();
      link.toMany = l.get("toMany").boolValue();
      link.inverse = l.get("inverse").asString();
      // A missing rule means nullify, but one that is present must be "cascade" or "nullify"
      // exactly.
      const std::string rule = l.has("deleteRule") ? l.get("deleteRule").asString() : "nullify";
      if (rule == "cascade") {
        link.deleteRule = DeleteRule::Cascade;
      } else if (rule != "nullify") {
        return failure(fmt::format("link {}.{} has unknown delete rule \"{}\"", entity.name, link.name, rule));
      }
      if (!link.toMany && link.deleteRule == DeleteRule::Cascade) {
        return failure(fmt::format("link {}.{}: only to-many links cascade", entity.name, link.name));
      }
      entity.links.push_back(std::move(link));
    }
    model.entities_.push_back(std::move(entity));
  }

  // Resolve destinations and inverses now that every entity is known.
  for (EntityDescription& entity : model.entities_) {
    for (LinkDescription& link : entity.links) {
      auto destination = model.entityIndex(link.destination);
      if (!destination) {
        return failure(fmt::format("link {}.{} names unknown entity \"{}\"", entity.name, link.name, link.destination));
      }
      link.destinationIndex = *destination;
      // A to-one link without an inverse is complete at this point, and its inverseIndex stays 0.
      // That 0 is also a valid index, so check that inverse is not empty before using it.
      if (link.inverse.empty()) {
        if (link.toMany) {
          return failure(fmt::format("to-many link {}.{} needs a to-one inverse", entity.name, link.name));
        }
        continue;
      }
      const EntityDescription& target = model.entities_[*destination];
      auto inverse = target.linkIndex(link.inverse);
      if (!inverse) {
        return failure(
            fmt::format("link {}.{} names unknown inverse {}.{}", entity.name, link.name, target.name, link.inverse));
      }
      const LinkDescription& back = target.links[*inverse];
      // Both the name and the destination must lead back. For MovieItem.m_categorys with inverse
      // m_sharesite, m_sharesite must have inverse m_categorys and destination MovieItem;
      // otherwise the two sides could describe different relations.
      if (back.inverse != link.name || back.destination != entity.name) {
        return failure(fmt::format("links {}.{} and {}.{} do not name each other", entity.name, link.name, target.name,
                                   back.name));
      }
      // Exactly one side of a pair must be to-many. This also refuses a link that names itself as
      // its inverse, since its flag equals itself.
      if (link.toMany == back.toMany) {
        return failure(fmt::format("links {}.{} and {}.{}: only one-to-many pairs are supported", entity.name,
                                   link.name, target.name, back.name));
      }
      link.inverseIndex = *inverse;
    }
  }

  // Builds the text that is hashed: an entity MovieItem with date and filePath adds
  // "|MovieItem,date:date,filePath:string". To-many links are left out because they have no
  // column, and inverses and delete rules don't count either. Order does count: swapping two
  // attributes gives another fingerprint.
  std::string shape = model.name_;
  for (const EntityDescription& entity : model.entities_) {
    shape += "|" + entity.name;
    for (const AttributeDescription& attribute : entity.attributes) {
      shape += fmt::format(",{}:{}", attribute.name, attributeTypeName(attribute.type));
    }
    for (const LinkDescription& link : entity.links) {
      if (!link.toMany) shape += fmt::format(",{}>{}", link.name, link.destination);
    }
  }
  // Padded to 16 hexadecimal digits, so a small hash keeps its leading zeros and the length is
  // constant.
  model.fingerprint_ = fmt::format("{:016x}", fnv1a64(shape));
  return model;
}

}  // namespace store
