/*
 * Maps typed getters and setters onto the store's named values, so an object holds no copies of
 * its own. Optional properties use the null value for "not set", which keeps an unknown length or
 * size apart from a real 0.
 */
#include "MovieItem.h"

#include <limits>

using foundation::Value;

std::optional<foundation::Date> MovieItem::date() const { return value("date").dateValue(); }

void MovieItem::setDate(foundation::Date date) { setValue("date", Value(date)); }

std::string MovieItem::filePath() const { return value("filePath").asString(); }

void MovieItem::setFilePath(const std::string& path) { setValue("filePath", Value(path)); }

std::optional<float> MovieItem::length() const {
  const Value v = value("length");
  if (v.isNull()) return std::nullopt;
  return v.floatValue();
}

void MovieItem::setLength(std::optional<float> seconds) { setValue("length", seconds ? Value(*seconds) : Value()); }

std::string MovieItem::attribute1() const { return value("attribute1").asString(); }

void MovieItem::setAttribute1(const std::string& text) { setValue("attribute1", Value(text)); }

std::optional<std::uint64_t> MovieItem::size() const {
  const Value v = value("size");
  if (v.isNull()) return std::nullopt;
  const std::int64_t bytes = v.integerValue();
  // A negative stored number reads as 0; cast directly, -1 would become the largest 64-bit value.
  return bytes < 0 ? 0 : static_cast<std::uint64_t>(bytes);
}

void MovieItem::setSize(std::optional<std::uint64_t> bytes) {
  if (!bytes) {
    setValue("size", Value());
    return;
  }
  // The store keeps 64-bit signed integers; no file comes near the limit.
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Sizes above the signed maximum are clamped to it, since the plain cast would store them as
  // negative numbers.
  setValue("size", Value(static_cast<std::int64_t>(*bytes > limit ? limit : *bytes)));
}

bool MovieItem::savedToCameraRoll() const { return value("savedToCameraRoll").boolValue(); }

void MovieItem::setSavedToCameraRoll(bool saved) { setValue("savedToCameraRoll", Value(saved)); }
