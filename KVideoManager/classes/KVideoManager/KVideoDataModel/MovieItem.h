#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/store/Object.h"

// The record of one recorded movie in the library store. Every property is kept in the store;
// the class adds typed access only. The store makes the objects (never construct one yourself).
//
// `length`, `attribute1` and `size` are empty from the record's insertion until its recording has
// stopped; readers take an empty `size` or `length` as 0. The other attributes of the entity
// (attribute2 to attribute5, filterName, movieDes, name, thumbnail, lengthString, savedState) are
// neither written nor read by the application; value() and setValue() reach them.
class MovieItem : public store::Object {
 public:
  static constexpr const char* kEntityName = "MovieItem";

  explicit MovieItem(const store::ObjectInit& init) : store::Object(init) {}

  // The moment the record was added; it identifies the current record and orders the library.
  std::optional<foundation::Date> date() const;
  void setDate(foundation::Date date);

  // Absolute path of the movie file.
  std::string filePath() const;
  void setFilePath(const std::string& path);

  // Duration in seconds (kept as a 32-bit float).
  std::optional<float> length() const;
  void setLength(std::optional<float> seconds);

  // The duration text of `length`: hours, minutes and seconds, two digits each, joined by ":".
  std::string attribute1() const;
  void setAttribute1(const std::string& text);

  // Size of the movie file in bytes.
  std::optional<std::uint64_t> size() const;
  void setSize(std::optional<std::uint64_t> bytes);

  // NO when added; YES once the movie was saved to the photo album. Unset reads as NO.
  bool savedToCameraRoll() const;
  void setSavedToCameraRoll(bool saved);
};
