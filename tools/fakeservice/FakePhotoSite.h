#pragma once

#include <map>
#include <mutex>
#include <string>

#include "tools/fakeservice/FakeNode.h"

// A fake social site that takes photo uploads, and a fake callback endpoint of the gallery that
// takes the calls reporting an upload's outcome. Both log every request whole (FakeNode); the
// callback endpoint's queries are kept raw, so a test sees exactly what the client sent.

namespace fakeservice {

class FakePhotoSite : public FakeNode {
 public:
  static constexpr const char* kUploadPath = "/photos/upload";

  explicit FakePhotoSite(std::string name = "photo-site");

  std::string uploadUrl() const { return baseUrl() + kUploadPath; }
  // What an upload is answered with from now on (default 200 {"id":"ph-1","stat":"ok"}).
  void setReply(Reply reply);

 private:
  mutable std::mutex replyMutex_;
  Reply reply_;
};

class FakeCallbackEndpoint : public FakeNode {
 public:
  static constexpr const char* kResultPath = "/cb/result";
  static constexpr const char* kErrorPath = "/cb/error";

  explicit FakeCallbackEndpoint(std::string name = "callbacks");

  // Addresses as an upload template carries them: the data placeholder, then the device's
  // identifier, token and client type ("d", "a", "t", "c").
  std::string resultUrl() const;
  std::string errorUrl() const;
  // What a call is answered with from now on (default 200 {"rst":"ok"}).
  void setReply(Reply reply);

  // A query as the server reads it: "name=value" pairs split at "&", each side decoded.
  static std::map<std::string, std::string> decodeQuery(const std::string& rawQuery);

 private:
  mutable std::mutex replyMutex_;
  Reply reply_;
};

}  // namespace fakeservice
