/*
 * Judges a site's reply to a share against rules held as data, and builds the callback that
 * reports the outcome. Two evaluators give a verdict: scoreCheck() adds and subtracts points and
 * searches the raw text with patterns, while exactCheck() parses the reply and tests its fields.
 * The data builders take the verdict or error from their caller, pick the fields the callback rule
 * lists and write them as JSON, which callbackAddress() can then place, encoded, in the callback's
 * address. The functions keep no state between calls, so they depend on their arguments alone.
 */
#include "KNSShareRules.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

#include "ShareKit/ShareKit/business/KNSShareUitil.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/XmlDictionary.h"
#include "platform/net/HttpClient.h"

using foundation::Value;

namespace sharerules {

namespace {

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

std::string lowercase(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Yields a shared null instead of failing when the value is no dictionary or lacks the key, so
// lookups can be chained. The result is a reference into `dictionary` and must not outlive it.
const Value& member(const Value& dictionary, std::string_view key) {
  static const Value kNull;
  if (!dictionary.isDictionary()) return kNull;
  const Value* found = dictionary.asDictionary()->find(key);
  return found ? *found : kNull;
}

// A text member, or none when absent or not a text.
std::optional<std::string> textMember(const Value& dictionary, std::string_view key) {
  const Value& value = member(dictionary, key);
  if (!value.isString()) return std::nullopt;
  return value.asString();
}

// The whole number a text starts with, as the platform reads one: blanks, a sign, digits; 0 when
// it starts otherwise.
long long integerOfText(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  bool any = false;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    any = true;
    // Digits are taken up only while the value is below 10^17, so the multiplication cannot
    // overflow. Later digits are skipped: "1234567890123456789" gives 123456789012345678.
    if (value < 100000000000000000LL) value = value * 10 + (text[i] - '0');
  }
  return any ? (negative ? -value : value) : 0;
}

// Accepts 200 and "200" alike, since rules may carry numbers as text. Anything else, a missing
// member included, reads as 0.
long long integerOf(const Value& value) {
  if (value.isNumber()) return value.integerValue();
  if (value.isString()) return integerOfText(value.asString());
  return 0;
}

std::string textOf(const Value& value) { return value.isNull() ? std::string() : value.stringValue(); }

enum class Mode { Status, Json, Xml };

std::string patternFor(Mode mode, const std::string& field) {
  return mode == Mode::Xml ? xmlFieldPattern(field) : jsonFieldPattern(field);
}

// One part of the check rule ("chk_ok" with d = +1, "chk_ng" with d = -1) applied to the score.
void applyPart(const Value& part, int d, Mode mode, int status, const std::string& reply, int& score) {
  const auto method = textMember(part, "chk_method");
  const Value& items = member(part, "chk_items");
  const Value::Array* list = items.asArray();
  // The rule is fixed once for the whole part. A part without a method is a status check. In
  // Status mode the two field methods do not apply, so such a part leaves the score untouched, as
  // does one without an item list.
  enum class Rule { None, Status, Presence, Value };
  Rule rule = Rule::None;
  if (!method || contains(*method, "status_match")) {
    rule = Rule::Status;
  } else if (mode != Mode::Status && contains(*method, "field_match")) {
    rule = Rule::Presence;
  } else if (mode != Mode::Status && contains(*method, "field_value_match")) {
    rule = Rule::Value;
  }
  if (rule == Rule::None || !list) return;
  for (const Value& item : *list) {
    switch (rule) {
      case Rule::Status: {
        const bool empty = !item.isDictionary() || item.asDictionary()->empty();
        if (d < 0) {
          if (empty) break;
          const long long t = integerOf(member(item, "status"));
          if (t != -1 && t != status) --score;
        } else {
          // An item without entries stands for -1, which no HTTP status equals, so it earns
          // nothing.
          const long long t = empty ? -1 : integerOf(member(item, "status"));
          if (t == status) ++score;
        }
        break;
      }
      case Rule::Presence: {
        const auto field = textMember(item, "field");
        if (KNSShareUitil::regWithPattern(field ? std::optional(patternFor(mode, *field)) : std::nullopt, reply,
                                          false)) {
          // A field found in the reply moves the score by d: up one for "chk_ok", down one for
          // "chk_ng".
          score += d;
        }
        break;
      }
      case Rule::Value: {
        const auto field = textMember(item, "field");
        const auto picked =
            KNSShareUitil::regWithPattern(field ? std::optional(patternFor(mode, *field)) : std::nullopt, reply, true);
        // A missing field costs a point in either part, before the comparison, which then goes on
        // with 0 as the field's number.
        if (!picked) --score;
        const auto opt = textMember(item, "opt");
        const Value& expected = member(item, "value");
        const long long v = picked ? integerOfText(*picked) : 0;
        const long long target = integerOf(expected);
        // Only the ok part of a JSON rule compares "=" and "!=" as text, by containment: expected
        // "ok" holds for "ok_done". Elsewhere both sides are read as whole numbers, so a text
        // without leading digits counts as 0.
        const bool asText = d > 0 && mode == Mode::Json;
        bool holds = false;
        if (!opt || contains(*opt, "<")) {
          holds = v < target;
        } else if (contains(*opt, ">")) {
          // The operators are found by containment, which makes the order matter: "!=" has to be
          // tested before "=", which it contains. A missing operator was already taken as "<".
          holds = v > target;
        } else if (contains(*opt, "!=")) {
          holds = asText ? (picked && !contains(*picked, textOf(expected))) : v != target;
        } else if (contains(*opt, "=")) {
          // A missing field holds here, which gives back the point taken above: -1 + 1 = 0.
          holds = asText ? (!picked || contains(*picked, textOf(expected))) : v == target;
        }
        if (holds) score += d;
        break;
      }
      case Rule::None:
        break;
    }
  }
}

// The names of a callback rule's list ("cb_fields", "error_fields").
std::vector<std::string> names(const Value& callbackRule, std::string_view list) {
  std::vector<std::string> out;
  if (const Value::Array* array = member(callbackRule, list).asArray()) {
    for (const Value& name : *array) {
      if (name.isString()) out.push_back(name.asString());
    }
  }
  return out;
}

// Writes the listed fields that the reply has as one JSON object. Fields not found are left out
// rather than written as null, so the object may be empty.
std::string pickedData(const std::vector<std::string>& fields, const std::string& reply, const Value& checkRule) {
  Value data = Value::dictionary();
  for (const auto& name : fields) {
    Value picked = fieldPickUp(reply, checkRule, name);
    if (!picked.isNull()) data.asDictionary()->set(name, picked);
  }
  return foundation::Json::write(data);
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  // An empty `from` matches at every position and would keep the loop from ending.
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The reply object of the exact evaluator: the JSON object, or the XML's "rsp" element.
const Value::Dictionary* replyObject(const std::string& format, const std::string& reply, Value& holder) {
  if (format == "json") {
    auto parsed = foundation::Json::parse(reply);
    holder = parsed ? parsed.value() : Value();
    return holder.asDictionary();
  }
  auto parsed = foundation::dictionaryFromXml(reply);
  holder = parsed ? member(parsed.value(), "rsp") : Value();
  return holder.asDictionary();
}

// A reply value as text: an XML element by its text.
std::string valueText(const Value& value) {
  if (value.isDictionary()) return textOf(member(value, "text"));
  return textOf(value);
}

}  // namespace

// Quotes around name and value are optional, and the value runs to the first comma or closing
// brace. For "id" in {"id":"42","ok":1} the group captures 42.
std::string jsonFieldPattern(const std::string& field) {
  return "[\"']?" + field + "[\"']?:[\"']?(.*?)[\"']?[,\\}]{1}";
}

// Matches only a bare tag around one or more letters, digits, underscores, hyphens or blanks:
// <id>42</id> captures 42, while an empty element or <id>4.2</id> does not match.
std::string xmlFieldPattern(const std::string& field) { return "<" + field + ">([a-zA-Z0-9\\_\\- ]+)</" + field + ">"; }

// Searches depth first, ignoring case, so {"data":{"ID":7}} gives 7 for "id". A nested dictionary
// is searched before the entries after it, so its match wins over a later one on the outer level.
// Arrays are not entered, and a null found inside counts as not found.
Value deepKeySearch(const Value& object, const std::string& key) {
  const Value::Dictionary* entries = object.asDictionary();
  if (!entries) return {};
  const std::string wanted = lowercase(key);
  for (const auto& [name, value] : *entries) {
    if (lowercase(name) == wanted) return value;
    if (value.isDictionary()) {
      Value found = deepKeySearch(value, key);
      if (!found.isNull()) return found;
    }
  }
  return {};
}

// Lifts nested entries to the top while keeping the dictionaries they came from:
// {"a":{"b":1},"c":2} gets the names a, b and c. Arrays are kept whole.
Value flattened(const Value& object) {
  Value out = Value::dictionary();
  if (const Value::Dictionary* entries = object.asDictionary()) {
    for (const auto& [name, value] : *entries) {
      out.asDictionary()->set(name, value);
      if (value.isDictionary()) {
        const Value inner = flattened(value);
        for (const auto& [innerName, innerValue] : *inner.asDictionary())
          out.asDictionary()->set(innerName, innerValue);
      }
    }
  }
  return out;
}

Value fieldPickUp(const std::string& reply, const Value& checkRule, const std::string& key) {
  const auto format = textMember(checkRule, "content_format");
  // A rule without a format is read as JSON here, whereas scoreCheck() falls back to judging by
  // status. For "string" the whole reply is the value, whichever key is asked for.
  if (!format || contains(*format, "json")) {
    auto parsed = foundation::Json::parse(reply);
    return parsed ? deepKeySearch(parsed.value(), key) : Value();
  }
  if (contains(*format, "xml")) {
    auto picked = KNSShareUitil::regWithPattern(xmlFieldPattern(key), reply, true);
    return picked ? Value(*picked) : Value();
  }
  if (contains(*format, "string")) return Value(reply);
  return {};
}

// Passes when the ok part outweighs the ng part by at least one point. Two fields found for
// "chk_ok" and one for "chk_ng" give 2 - 1 = 1 and pass; with one each the score is 0 and the
// reply is refused. A rule without usable items also ends at 0. Status 0 and an empty reply are
// refused before scoring.
bool scoreCheck(int status, const std::string& reply, const Value& checkRule) {
  if (status == 0 || reply.empty()) return false;
  const auto format = textMember(checkRule, "content_format");
  Mode mode;
  if (!format || contains(*format, "string")) {
    mode = Mode::Status;
  } else if (contains(*format, "json")) {
    mode = Mode::Json;
  } else if (contains(*format, "xml")) {
    mode = Mode::Xml;
  } else {
    return false;
  }
  int score = 0;
  applyPart(member(checkRule, "chk_ng"), -1, mode, status, reply, score);
  applyPart(member(checkRule, "chk_ok"), +1, mode, status, reply, score);
  return score >= 1;
}

// Stricter than scoreCheck(): the format must be one of three exact names, and one failing item
// refuses the reply. Only "chk_ok" is consulted, and an empty item list refuses as well, so a rule
// that checks nothing cannot pass.
bool exactCheck(int status, const std::string& reply, const Value& checkRule) {
  const auto format = textMember(checkRule, "content_format").value_or("");
  if (format != "json" && format != "xml" && format != "string") return false;
  const Value& ok = member(checkRule, "chk_ok");
  const Value::Array* items = member(ok, "chk_items").asArray();
  if (!items || items->empty()) return false;
  if (format == "string") {
    for (const Value& item : *items) {
      // For plain text every item must equal the status, so items with two different statuses can
      // never pass together.
      if (integerOf(member(item, "status")) != status) return false;
    }
    return true;
  }
  Value holder;
  const Value::Dictionary* object = replyObject(format, reply, holder);
  const auto method = textMember(ok, "chk_method").value_or("");
  if (method == "field_match") {
    for (const Value& item : *items) {
      const auto field = textMember(item, "field");
      if (!object || !field || !object->find(*field)) return false;
    }
    return true;
  }
  if (method != "field_value_match") return false;
  // Starts as false so that a reply with none of the listed fields is refused; a single absent
  // field is merely skipped.
  bool outcome = false;
  for (const Value& item : *items) {
    const auto field = textMember(item, "field");
    const Value* found = object && field ? object->find(*field) : nullptr;
    if (!found) continue;
    const auto opt = textMember(item, "opt");
    if (!opt) return false;
    const std::string got = valueText(*found);
    const std::string want = textOf(member(item, "value"));
    // The ordering operators and "=" compare whole numbers, so "07" equals 7. "!=" compares the
    // texts, for which "07" and "7" differ.
    const long long a = integerOfText(got);
    const long long b = integerOf(member(item, "value"));
    if (*opt == ">") {
      outcome = a > b;
    } else if (*opt == ">=") {
      outcome = a >= b;
    } else if (*opt == "=") {
      outcome = a == b;
    } else if (*opt == "<") {
      outcome = a < b;
    } else if (*opt == "<=") {
      outcome = a <= b;
    } else if (*opt == "!=") {
      outcome = got != want;
    }
    if (!outcome) return false;
  }
  return outcome;
}

// Picks the fields for the callback by `verdict`: "cb_fields" after a success, "error_fields"
// after a refusal. An unknown format gives an empty text, not an empty JSON object.
std::string exactCheckData(bool verdict, const std::string& reply, const Value& checkRule, const Value& callbackRule) {
  const auto format = textMember(checkRule, "content_format").value_or("");
  if (format != "json" && format != "xml" && format != "string") return {};
  Value data = Value::dictionary();
  const auto fields = names(callbackRule, verdict ? "cb_fields" : "error_fields");
  if (format == "string") {
    // A plain-text reply has no fields to pick from, so each listed name gets the whole reply.
    for (const auto& name : fields) data.asDictionary()->set(name, Value(reply));
    return foundation::Json::write(data, 2);
  }
  Value holder;
  const Value::Dictionary* object = replyObject(format, reply, holder);
  if (format == "xml" && !verdict && object) {
    // A refused XML reply carries its error fields inside an "err" element, so the search moves
    // there. Without one no field is found and the data stays an empty object.
    const Value* err = object->find("err");
    object = err ? err->asDictionary() : nullptr;
  }
  for (const auto& name : fields) {
    const Value* found = object ? object->find(name) : nullptr;
    if (!found) continue;
    if (format == "json") {
      data.asDictionary()->set(name, *found);
    } else if (verdict) {
      data.asDictionary()->set(name, replaceAll(valueText(*found), "\n", ""));
    } else {
      data.asDictionary()->set(name, valueText(*found));
    }
  }
  return foundation::Json::write(data, 2);
}

// Builds the error data for a reply the site refused. If the ng part goes by status, or names no
// method, the first error field gets the HTTP status and the others are left out; otherwise the
// fields are picked from the reply itself.
std::string refusedReplyErrorData(int status, const std::string& reply, const Value& checkRule,
                                  const Value& callbackRule) {
  const auto method = textMember(member(checkRule, "chk_ng"), "chk_method");
  const auto fields = names(callbackRule, "error_fields");
  if (!method || lowercase(*method) == "status_match") {
    Value data = Value::dictionary();
    if (!fields.empty()) data.asDictionary()->set(fields.front(), Value(status));
    return foundation::Json::write(data);
  }
  return pickedData(fields, reply, checkRule);
}

// Only code 3 yields data, with "3" as text in every error field; for other codes the result is an
// empty text.
std::string failedRequestErrorData(int uploadErrorCode, const Value& callbackRule) {
  if (uploadErrorCode != 3) return {};
  Value data = Value::dictionary();
  for (const auto& name : names(callbackRule, "error_fields")) data.asDictionary()->set(name, Value("3"));
  return foundation::Json::write(data);
}

// A refusal gives the same fixed error pair whatever the reply says; the reply is read only after
// a success.
std::string photoResultData(bool verdict, const std::string& reply, const Value& checkRule, const Value& callbackRule) {
  if (verdict) return pickedData(names(callbackRule, "cb_fields"), reply, checkRule);
  Value data = Value::dictionary();
  data.asDictionary()->set("error_code", Value("0"));
  data.asDictionary()->set("error", Value("sns share fail"));
  return foundation::Json::write(data);
}

// Works byte by byte, so a UTF-8 "é" becomes %C3%A9 and a blank %20. Characters that structure an
// address, such as "&" and "=", stay as they are, which makes this unfit for single query values.
// "%" is not kept: "%41" becomes "%2541".
std::string legacyUrlEscape(const std::string& text) {
  static const char* kHex = "0123456789ABCDEF";
  static const std::string_view kKept = "!#$&'()*+,-./:;=?@[]_~";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || kKept.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Like legacyUrlEscape(), but a "%" followed by two hex digits is copied as it stands. In "a
// b%20c%" the blank is escaped, %20 is kept and the lone "%" at the end is escaped, giving
// "a%20b%20c%25".
std::string legacyUrlEscapeKeepingEscapes(const std::string& text) {
  const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  std::string out;
  size_t from = 0;
  for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
    if (at + 2 >= text.size() || !isHex(text[at + 1]) || !isHex(text[at + 2])) continue;
    out += legacyUrlEscape(text.substr(from, at - from));
    out += text.substr(at, 3);
    from = at + 3;
    // Together with the loop's own step this moves the search past the copied escape, to where
    // `from` now stands.
    at += 2;
  }
  out += legacyUrlEscape(text.substr(from));
  return out;
}

// Fills all placeholders in one pass: the text between them gets the address escape, the values
// the stricter query encoding. Because placeholders are cut out first, their own "%" signs are not
// escaped. "/cb?id=%%auth_id%%" with "a&b" gives "/cb?id=a%26b".
std::string filledAddress(const std::string& text, const std::vector<std::pair<std::string, std::string>>& values,
                          bool keepEscapes) {
  const auto escape = [keepEscapes](const std::string& literal) {
    return keepEscapes ? legacyUrlEscapeKeepingEscapes(literal) : legacyUrlEscape(literal);
  };
  std::string out;
  size_t from = 0;
  for (;;) {
    // The earliest placeholder from here on; a value is never searched for placeholders.
    size_t at = std::string::npos;
    const std::pair<std::string, std::string>* found = nullptr;
    for (const auto& entry : values) {
      // An empty placeholder would match at `from` without using up any text, and the loop would
      // never end.
      if (entry.first.empty()) continue;
      const size_t where = text.find(entry.first, from);
      // An absent placeholder gives npos, which is not below the starting npos, so it is never
      // chosen. If two match at the same place, the one listed first wins.
      if (where < at) {
        at = where;
        found = &entry;
      }
    }
    if (!found) break;
    out += escape(text.substr(from, at - from));
    out += net::HttpClient::percentEncode(found->second);
    from = at + found->first.size();
  }
  out += escape(text.substr(from));
  return out;
}

std::optional<std::string> callbackAddress(const Value& address, const std::string& placeholder,
                                           const std::string& data, const std::string& authId,
                                           const std::string& authToken, const std::string& clientType) {
  // No callback is due when the rule has no address; the caller sees this as "none" rather than as
  // an empty address.
  if (!address.isString() || address.asString().empty()) return std::nullopt;
  // The data and the credentials go in encoded as query values, so what they hold ("&", "#",
  // "=", the "+" of a token) can neither cut nor split the query nor change on its way; the rest
  // of the address keeps the escape the server has always read.
  return filledAddress(
      address.asString(),
      {{placeholder, data}, {"%%auth_id%%", authId}, {"%%auth_token%%", authToken}, {"%%client_type%%", clientType}},
      false);
}

}  // namespace sharerules
