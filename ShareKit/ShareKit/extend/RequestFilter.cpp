/*
 * Decides what the backup's server answers for a request path: a generated player page, a file
 * below the document root, or a default Answer when there is nothing to serve. The path is first
 * checked as text and joined to the root, then files are checked again by their resolved location
 * on disk. Both the root as given and its resolved form are kept from construction, one for
 * building paths and one for comparing them.
 */
#include "RequestFilter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

#include "ShareKit/ShareKit/business/KNSWifiPages.h"

namespace {

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::optional<std::string> realPath(const std::string& path) {
  char resolved[PATH_MAX];
  // Fails for a path that doesn't exist, so a missing file ends up as a default Answer.
  if (!::realpath(path.c_str(), resolved)) return std::nullopt;
  return std::string(resolved);
}

std::string queryValue(const std::multimap<std::string, std::string>& query, const char* key, const char* fallback) {
  auto it = query.find(key);
  return it == query.end() ? std::string(fallback) : it->second;
}

}  // namespace

RequestFilter::RequestFilter(std::string documentRoot) : m_root(withoutTrailingSlash(std::move(documentRoot))) {
  // Resolved paths can only be compared with a resolved root, for instance when a parent of the
  // root is a symbolic link. A root that can't be resolved is kept as given.
  m_realRoot = withoutTrailingSlash(realPath(m_root).value_or(m_root));
}

std::optional<std::string> RequestFilter::filePathForURI(const std::string& path) const {
  if (path.empty() || path.front() != '/') return std::nullopt;
  if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) return std::nullopt;
  size_t start = 1;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string_view part(path.data() + start, slash - start);
    // Only whole components count, so "/a..b.mov" passes while "/a/../b.mov" is refused.
    if (part == "." || part == "..") return std::nullopt;
    start = slash + 1;
  }
  return m_root + (path == "/" ? std::string("/index.html") : path);
}

RequestFilter::Answer RequestFilter::httpResponseForMethod(const std::string&, const std::string& path,
                                                           const std::multimap<std::string, std::string>& query) const {
  const auto mapped = filePathForURI(path);
  if (!mapped || mapped->compare(0, m_root.size(), m_root) != 0) return {};
  const std::string relative = mapped->substr(m_root.size());
  // The player page is generated and needs no file of that name on disk.
  if (relative.find("/video.html") == std::string::npos) return staticFile(*mapped);
  Answer answer;
  answer.kind = Answer::Kind::Page;
  answer.contentType = "text/html; charset=utf-8";
  // Values go in raw because the page builder escapes them. A missing width or height becomes
  // "100".
  answer.page = wifipages::playerPage(queryValue(query, "name", ""), queryValue(query, "path", ""),
                                      queryValue(query, "width", "100"), queryValue(query, "height", "100"));
  return answer;
}

RequestFilter::Answer RequestFilter::staticFile(const std::string& mapped) const {
  const auto real = realPath(mapped);
  // Resolving follows symbolic links, so a link inside the root that leads out of it is refused.
  // The added slash keeps a sibling such as "/Documents2" from matching the root "/Documents".
  if (!real || real->compare(0, m_realRoot.size() + 1, m_realRoot + "/") != 0) return {};
  struct stat info {};
  // Directories and other special files are not served.
  if (::stat(real->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  Answer answer;
  answer.kind = Answer::Kind::File;
  answer.filePath = *real;
  answer.size = static_cast<std::uint64_t>(info.st_size);
  answer.contentType = contentTypeForPath(*real);
  return answer;
}

std::string RequestFilter::contentTypeForPath(const std::string& path) {
  // Searching for a dot or slash together finds a dot only in the last component: "/a.b/movie"
  // stops at the slash and has no extension.
  const auto dot = path.find_last_of("./");
  std::string extension = dot != std::string::npos && path[dot] == '.' ? path.substr(dot + 1) : std::string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (extension == "html" || extension == "htm") return "text/html; charset=utf-8";
  if (extension == "css") return "text/css";
  if (extension == "js") return "application/javascript";
  if (extension == "png") return "image/png";
  if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
  if (extension == "mov") return "video/quicktime";
  return "application/octet-stream";
}
