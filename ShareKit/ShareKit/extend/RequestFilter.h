#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

// How the Wi-Fi backup's server answers one request: the player page for any path holding
// "/video.html", a file under the document root, or nothing (the server's "not found").
//
// Paths are taken as the server decoded them, once. A path with a NUL, a backslash or a "." or
// ".." segment maps to no file at all; any other is looked up under the root, and a file is served
// only when its real path (symbolic links resolved) is a regular file inside the root's real path,
// so a link leading out of the folder serves nothing while one within it does.
class RequestFilter {
 public:
  struct Answer {
    enum class Kind { None, Page, File };
    Kind kind = Kind::None;
    std::string page;         // Page: the bytes, UTF-8 HTML
    std::string filePath;     // File: the real path
    std::uint64_t size = 0;   // File: its length
    std::string contentType;  // Page and File
  };

  // `documentRoot` is the folder served ("<home>/Documents/").
  explicit RequestFilter(std::string documentRoot);

  const std::string& documentRoot() const { return m_root; }
  // The path under the root that the request's path stands for ("/" is "/index.html"); none when
  // the path is refused.
  std::optional<std::string> filePathForURI(const std::string& path) const;
  // The answer for a request of any method with the given path and query values.
  Answer httpResponseForMethod(const std::string& method, const std::string& path,
                               const std::multimap<std::string, std::string>& query) const;

  // html, css, js, png, jpg (and jpeg) by their types, .mov in any case as video/quicktime, the
  // rest as application/octet-stream.
  static std::string contentTypeForPath(const std::string& path);

 private:
  Answer staticFile(const std::string& mapped) const;

  std::string m_root;      // without a trailing "/"
  std::string m_realRoot;  // its real path, without a trailing "/"
};
