#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"

// The rules of an upload template: how a site's own reply is judged (the check rule, "resp_chk")
// and which addresses of the gallery server are called afterwards with values picked out of that
// reply (the callback rule, "cb"). Stateless; any thread.
namespace sharerules {

// The JSON and XML field patterns with the field name put in as it is.
std::string jsonFieldPattern(const std::string& field);
std::string xmlFieldPattern(const std::string& field);

// The value named `key` in a site's reply, read as the check rule's "content_format" says: JSON
// (also with no rule) by a deep key search, XML by its field pattern, "string" the reply itself.
// Null when nothing is found.
foundation::Value fieldPickUp(const std::string& reply, const foundation::Value& checkRule, const std::string& key);
// The first entry, visiting keys in order and descending into dictionaries (not arrays), whose key
// equals `key` ignoring case; null when none.
foundation::Value deepKeySearch(const foundation::Value& object, const std::string& key);
// A new dictionary with every entry of `object` and the flattened entries of each dictionary
// value merged in (a merged entry replaces one of the same name).
foundation::Value flattened(const foundation::Value& object);

// The score check: NO for status 0 or an empty reply; else the failure conditions lower a score
// and the success conditions raise it, and YES means a score of at least 1.
bool scoreCheck(int status, const std::string& reply, const foundation::Value& checkRule);
// The exact evaluator's verdict: every success condition must hold.
bool exactCheck(int status, const std::string& reply, const foundation::Value& checkRule);

// The data text of the exact evaluator's callback: the values of "cb_fields" after a success and
// of "error_fields" after a failure, read as the format says (JSON: top-level values; XML: the
// element's text without line feeds after a success, the value inside "err" after a failure;
// string: the whole reply), as indented JSON; the empty text for a format it does not know.
std::string exactCheckData(bool verdict, const std::string& reply, const foundation::Value& checkRule,
                           const foundation::Value& callbackRule);

// The data texts of the callback calls.
std::string refusedReplyErrorData(int status, const std::string& reply, const foundation::Value& checkRule,
                                  const foundation::Value& callbackRule);
std::string failedRequestErrorData(int uploadErrorCode, const foundation::Value& callbackRule);
std::string photoResultData(bool verdict, const std::string& reply, const foundation::Value& checkRule,
                            const foundation::Value& callbackRule);

// A callback address made ready to send: the data percent-encoded as a query value in place of
// `placeholder`, and so are "%%auth_id%%", "%%auth_token%%" and "%%client_type%%"; the rest of the
// address escaped as the server expects (characters that may not stand in a URL; "&", "#", "="
// and the other reserved ones kept). None when there is no address.
std::optional<std::string> callbackAddress(const foundation::Value& address, const std::string& placeholder,
                                           const std::string& data, const std::string& authId,
                                           const std::string& authToken, const std::string& clientType);
// `text` with each placeholder of `values` replaced by its value percent-encoded as a query
// value, and the text between them given the escape below (keeping escapes already in it when
// `keepEscapes`, for an address whose data went in encoded).
std::string filledAddress(const std::string& text, const std::vector<std::pair<std::string, std::string>>& values,
                          bool keepEscapes);
// The escape the rest of a callback address gets.
std::string legacyUrlEscape(const std::string& text);
// The same escape for an address whose data already went in encoded: an escape already in the
// text ("%" and two hex digits) stays as it is.
std::string legacyUrlEscapeKeepingEscapes(const std::string& text);

}  // namespace sharerules
