#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "tools/fakeservice/FakeNode.h"

// Two fake social sites that take a movie straight from the device, HTTPS on 127.0.0.1. Both log
// every request whole (FakeNode) and can be scripted per path (status and body, delay, a close
// without reply, a hold, a trickled reply).
//
// FakeAtomVideoSite takes one multipart/related POST on /feeds/upload: an Atom entry part
// ("application/atom+xml") and the movie part ("video/mp4"); it answers 201 with an Atom entry,
// or 400 when the body is not laid out so. Each upload it took apart is kept as a ReceivedMovie.
//
// FakeFormVideoSite takes a multipart form POST on /video/upload with one file part and answers
// {"id":"<n>"}, or 400 {"error":...} without a file.
//
// Both also answer the gallery's error calls, GET /callback/error (logged, 200 {"rst":"ok"}), so a
// test can point a template's "error_url" at them.

namespace fakeservice {

struct ReceivedMovie {
  std::string boundary;  // from the Content-Type header, without its quotes
  bool boundaryQuoted = false;
  bool laidOut = false;  // the preamble, both parts and the closing delimiter as expected
  std::string atomEntry;
  bool atomParsed = false;
  std::string title, description, category, keywords;
  std::string movie;
};

class FakeAtomVideoSite : public FakeNode {
 public:
  static constexpr const char* kUploadPath = "/feeds/upload";
  static constexpr const char* kErrorPath = "/callback/error";

  explicit FakeAtomVideoSite(std::string name = "atom-site");
  std::vector<ReceivedMovie> received() const;

  // An upload template for this site as the gallery's share job answers it: the movie named in
  // the Slug header between "@@" markers, a "status_match" check rule and an error call here.
  foundation::Value uploadTemplate(const std::string& settingId, const std::string& moviePath) const;

 private:
  Reply upload(const LoggedRequest& request);
  mutable std::mutex receivedMutex_;
  std::vector<ReceivedMovie> received_;
};

class FakeFormVideoSite : public FakeNode {
 public:
  static constexpr const char* kUploadPath = "/video/upload";
  static constexpr const char* kErrorPath = "/callback/error";

  explicit FakeFormVideoSite(std::string name = "form-site");

  // The template: the movie as the "@@"-marked form argument "source", a title field.
  foundation::Value uploadTemplate(const std::string& settingId, const std::string& moviePath) const;

 private:
  std::mutex mutex_;
  int nextId_ = 1;
};

// Takes a multipart/related body apart as FakeAtomVideoSite does.
ReceivedMovie parseRelatedUpload(const std::string& contentType, const std::string& body);

}  // namespace fakeservice
