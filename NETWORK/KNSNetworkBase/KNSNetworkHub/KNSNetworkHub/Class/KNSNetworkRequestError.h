#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/net/HttpClient.h"

// The errors of the service hub and the one completion shape its operations share.
//
// A hub error and an error of the HTTP client are the same kind of value (domain, code, text), so
// a failure of the client reaches the caller unchanged; the hub's own have the domain below. An
// empty description means the error has none (a refusal without "err_msg").

inline constexpr const char* KNSNetworkRequestErrorDomain = "KNSNetworkRequestErrorDomain";

enum KNSNetworkRequestErrorCode {
  KNSNetworkRequestErrorNoConnection = 1,
  KNSNetworkRequestErrorAuthKey = 20,
  KNSNetworkRequestErrorAuthToken = 21,
  KNSNetworkRequestErrorNoBaseURL = 22,
  KNSNetworkRequestErrorServerRefused = 23,
  KNSNetworkRequestErrorUnhandled = 24,
  KNSNetworkRequestErrorBusy = 100,
};

using KNSError = net::HttpError;
using KNSOptionalError = std::optional<KNSError>;
// (reply dictionary or null, error or none).
using KNSCompletion = std::function<void(const foundation::Value& reply, const KNSOptionalError& error)>;

namespace kns {

// The descriptions, spelled as the server's clients have always shown them.
inline constexpr const char* kTextNoConnection = "No Active Network Connection";
inline constexpr const char* kTextRegisterError = "Auth Key Error, register error";
inline constexpr const char* kTextNoAuthKey = "No Auth Key";
inline constexpr const char* kTextNoAuthToken = "No Auth Token";
inline constexpr const char* kTextAuthTokenError = "Auth Token Error";
inline constexpr const char* kTextSigninError = "Auth Token Error, signin error";
inline constexpr const char* kTextNoBaseURL = "No Base URL";
inline constexpr const char* kTextNoValidBaseURL = "No valid Base URL";
inline constexpr const char* kTextUnhandled = "Unhandled error occured.";
inline constexpr const char* kTextRequestInProcess = "Request is in process";
inline constexpr const char* kTextRegistering = "Device is registering.";
inline constexpr const char* kTextSigning = "Device is signing.";
inline constexpr const char* kTextLookupInProcess = "Lookup Request is in process";

KNSError hubError(int code, std::string description = {});

// A reply the hub does not read further: no text, or a status outside 100-400.
bool isBadReply(int status, const std::string& body);

// "error_code" as an integer: a number (a real only when integral), or a text read as a decimal
// integer after blanks and a sign, stopping at the first other character; anything else, and a
// value that does not fit 64 bits, is 0.
std::int64_t errorCodeValue(const foundation::Value& code);
// "error_code" as text: a text as it is, an integral number in decimal ("410" for 410 and 410.0),
// anything else "".
std::string errorCodeText(const foundation::Value& code);

// A reply text as a dictionary; anything that does not parse to a JSON object gives null.
foundation::Value parseReplyObject(const std::string& body);

// Calls the completion at most once, whichever copy is called; later calls do nothing.
KNSCompletion once(KNSCompletion completion);

}  // namespace kns
