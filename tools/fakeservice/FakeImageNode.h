#pragma once

#include <string>

#include "tools/fakeservice/FakeNode.h"

// A fake image server: a node that serves the pictures (or pages) a test gives it under paths
// of its own, as they are, gzip-encoded, or without a Content-Length (chunked).

namespace fakeservice {

class FakeImageNode : public FakeNode {
 public:
  enum class Delivery {
    Plain,     // with a Content-Length
    Gzip,      // gzip-encoded, "Content-Encoding: gzip"
    NoLength,  // chunked, no Content-Length
  };

  explicit FakeImageNode(std::string name = "images");

  // Answers a GET of `path` with `bytes` of `contentType` (status 200 unless given).
  void serve(const std::string& path, std::string bytes, std::string contentType, Delivery delivery = Delivery::Plain,
             int status = 200);
  std::string url(const std::string& path) const { return baseUrl() + path; }
};

// The bytes in a gzip stream (RFC 1952); empty when zlib fails.
std::string gzipBytes(const std::string& bytes);

}  // namespace fakeservice
