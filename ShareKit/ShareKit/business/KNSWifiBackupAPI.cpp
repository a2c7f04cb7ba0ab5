/*
 * Serves the app's document folder over HTTP so that a browser on the network can list and fetch
 * its movies. Starting and stopping are queued on the wifi queue, where a start checks its input,
 * replaces any running server, writes the index page into the document root, binds the port and
 * runs the server on a thread of its own. Requests then go through RequestFilter, which picks a
 * page, a file or nothing. Completions are posted to the main loop. The data source and the test
 * hooks are set from other threads, so each has its own mutex.
 */
#include "KNSWifiBackupAPI.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "KNSShareUitil.h"
#include "KNSWifiPages.h"
#include "KNSWifiTemplate.h"
#include "ShareKit/ShareKit/extend/RequestFilter.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringFormat.h"
#include "platform/media/AssetStill.h"
#include "platform/net/InterfaceList.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWifiBackupPort = 12345;
constexpr size_t kReadChunk = 64 * 1024;

// Guards the three test hooks below, which are set on the caller's thread and read during a start
// on the wifi queue.
std::mutex g_hookMutex;
std::optional<std::string> g_listenHost;
int g_listenPort = kWifiBackupPort;
KNSWifiBackupAPI::FileDateSource g_fileDates;

std::string documentRoot() { return foundation::AppHome::rootPath() + "/Documents/"; }
std::string templateFolder() { return foundation::AppHome::rootPath() + "/Library/sharekit/video"; }

// Resolves symbolic links and ".." so that paths can be compared as text; none when the path does
// not exist.
std::optional<std::string> realPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return std::nullopt;
  return std::string(resolved);
}

// The folder relative to the document root ("captured_movies"); none when it lies outside.
std::optional<std::string> relativeToRoot(const std::string& folder) {
  const auto root = realPath(documentRoot());
  const auto real = realPath(folder);
  if (!root || !real) return std::nullopt;
  // The root itself gives an empty string, which callers must keep apart from none, meaning
  // outside.
  if (*real == *root) return std::string();
  // Comparing with the slash included keeps out siblings such as "/h/Documents2". For root
  // "/h/Documents" (12 characters) and "/h/Documents/captured_movies", the text from position 13
  // is "captured_movies".
  if (real->compare(0, root->size() + 1, *root + "/") != 0) return std::nullopt;
  return real->substr(root->size() + 1);
}

// The file's creation date: its birth time where the file system keeps one, else its last change.
std::optional<foundation::Date> creationDate(const std::string& path) {
  {
    // The lock is held while the source runs, so a source must not call the hook setters: the
    // mutex is not recursive and would deadlock.
    std::lock_guard<std::mutex> lock(g_hookMutex);
    if (g_fileDates) return g_fileDates(path);
  }
  struct statx info {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) return std::nullopt;
  // The mask tells which fields the file system really filled in; a birth time without its bit
  // must not be used.
  const auto& stamp = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
  return foundation::Date::fromUnix(static_cast<double>(stamp.tv_sec) + stamp.tv_nsec / 1e9);
}

bool endsWithMovieExtension(const std::string& name) {
  // A name that is nothing but the extension is refused; "a.MOV" passes, as the tail is lowered
  // first.
  if (name.size() <= 4) return false;
  std::string tail = name.substr(name.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".mov";
}

// Writes beside the target and renames over it, so a browser loading the page meets the old or the
// new one, never half of it.
bool writeAtomically(const std::string& path, const std::string& bytes) {
  const std::string partial = path + ".partial";
  {
    // The stream's block ends before the rename, so the buffered bytes are flushed and the file
    // closed by then.
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) return false;
  }
  std::error_code error;
  fs::rename(partial, path, error);
  return !error;
}

void deliver(const KNSWifiBackupAPI::Completion& done, bool ok, std::optional<std::string> address,
             std::optional<std::string> error) {
  // Without a completion nothing is posted.
  if (!done) return;
  foundation::RunLoop::main().post(
      [done, ok, address = std::move(address), error = std::move(error)] { done(ok, address, error); });
}

// A file answered in pieces as the client reads it (so a Range request gets 206 with just those
// bytes), never read whole into memory.
void answerFile(httplib::Response& response, const RequestFilter::Answer& answer) {
  const int fd = ::open(answer.filePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    response.status = 404;
    return;
  }
  // The content provider outlives this function, so it shares ownership of the descriptor, which
  // closes when the last copy of the provider is gone.
  auto file = std::shared_ptr<int>(new int(fd), [](int* f) {
    ::close(*f);
    delete f;
  });
  response.set_content_provider(static_cast<size_t>(answer.size), answer.contentType,
                                [file](size_t offset, size_t length, httplib::DataSink& sink) {
                                  // Each call sends at most 64 KiB and httplib asks again from the
                                  // new offset: 150,000 bytes go out as 65,536, 65,536 and 18,928
                                  // when the reads come back full.
                                  std::vector<char> buffer(std::min(length, kReadChunk));
                                  const ssize_t got =
                                      ::pread(*file, buffer.data(), buffer.size(), static_cast<off_t>(offset));
                                  // A read error, or a file that has become shorter than
                                  // announced, aborts the response, since the promised length can
                                  // no longer be met.
                                  if (got <= 0) return false;
                                  return sink.write(buffer.data(), static_cast<size_t>(got));
                                });
}

}  // namespace

KNSWifiBackupAPI::KNSWifiBackupAPI() : m_wifiQueue(std::make_unique<foundation::DispatchQueue>("KNSWifiBackupQueue")) {}

KNSWifiBackupAPI::~KNSWifiBackupAPI() {
  // Queued tasks use this object through a plain pointer, so the queue is stopped before the
  // server they work on is taken down.
  m_wifiQueue->stop();
  stopServer();
}

void KNSWifiBackupAPI::setListenAddressForTesting(std::optional<std::string> host, int port) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_listenHost = std::move(host);
  g_listenPort = port;
}

void KNSWifiBackupAPI::setFileDateSourceForTesting(FileDateSource source) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_fileDates = std::move(source);
}

void KNSWifiBackupAPI::resetForTesting() {
  if (auto instance =
          foundation::SharedSlot<KNSWifiBackupAPI>::get([] { return std::shared_ptr<KNSWifiBackupAPI>(); })) {
    // Stops on the wifi queue, where starts run too, and waits for it, so the port is released
    // before the instance is dropped.
    instance->m_wifiQueue->sync([instance] { instance->stopServer(); });
  }
  resetSharedObject();
}

void KNSWifiBackupAPI::startWifiBackupWithPath(const std::optional<std::string>& path,
                                               const std::optional<std::string>& type,
                                               std::weak_ptr<KNSWifiBackupAPIDataSource> datasource,
                                               Completion completion) {
  {
    // The source is replaced at once, not when the queued start runs, so an earlier start still
    // waiting will use the newer source. The overload without a source keeps the one set before.
    std::lock_guard<std::mutex> lock(m_datasourceMutex);
    m_datasource = std::move(datasource);
  }
  startWifiBackupWithPath(path, type, std::move(completion));
}

void KNSWifiBackupAPI::startWifiBackupWithPath(const std::optional<std::string>& path,
                                               const std::optional<std::string>& type, Completion completion) {
  m_wifiQueue->async([this, path, type, completion = std::move(completion)] { start(path, type, completion); });
}

void KNSWifiBackupAPI::stopWifiBackupWithCompletionHandler(Completion completion) {
  m_wifiQueue->async([this, completion = std::move(completion)] {
    // Succeeds even when no server was running.
    stopServer();
    deliver(completion, true, std::nullopt, std::nullopt);
  });
}

// The checks come before the running server is touched, so a refused start leaves it serving. A
// failure to bind comes later and leaves no server at all.
void KNSWifiBackupAPI::start(const std::optional<std::string>& path, const std::optional<std::string>& type,
                             const Completion& done) {
  const auto fail = [&](const std::string& text) { deliver(done, false, std::nullopt, text); };
  std::error_code error;
  if (!IsWIFIConnection()) return fail(foundation::localizedString("wifi is not available"));
  if (!path) return fail("_filePath is nil");
  if (!fs::exists(*path, error)) return fail("_filePath is not exists");
  if (!type) return fail("_type is nil");
  if (*type != kWifiBackupTypeVideo && *type != kWifiBackupTypeAll && *type != kWifiBackupTypeImage) {
    return fail("_type is not format");
  }
  // The old server must give up the port before the new one can bind it.
  stopServer();

  const std::string root = documentRoot();
  fs::create_directories(root, error);
  // The page is generated before it is written: for videos that unpacks the web archive into the
  // root, and the finished page then replaces any index.html from the archive. A failed write is
  // logged and the server still starts.
  if (!writeAtomically(root + "index.html", pageForType(*type, *path))) KLOG("wifi backup page not written");

  auto server = std::make_unique<httplib::Server>();
  auto filter = std::make_shared<RequestFilter>(root);
  // The handler runs on the server's threads after this method has returned, so it holds the
  // filter by shared ownership.
  auto handler = [filter](const httplib::Request& request, httplib::Response& response) {
    const auto answer = filter->httpResponseForMethod(request.method, request.path, request.params);
    switch (answer.kind) {
      case RequestFilter::Answer::Kind::Page:
        response.set_content(answer.page, answer.contentType);
        break;
      case RequestFilter::Answer::Kind::File:
        answerFile(response, answer);
        break;
      case RequestFilter::Answer::Kind::None:
        response.status = 404;
        response.set_content("Not found", "text/plain");
        break;
    }
  };
  // Both routes match every path, leaving the choice of what is served to the filter.
  server->Get(".*", handler);
  server->Post(".*", handler);
  server->set_logger([](const httplib::Request& request, const httplib::Response& response) {
    KLOG("wifi backup: %s %s%s -> %d", request.method.c_str(), request.path.c_str(),
         request.has_header("Range") ? " (range)" : "", response.status);
  });

  std::string host = "0.0.0.0";
  int port = kWifiBackupPort;
  {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    if (g_listenHost) host = *g_listenHost;
    port = g_listenPort;
  }
  // Port 0 lets the system choose a free port; otherwise the result is the requested port, or -1
  // when it can't be bound.
  const int bound = port == 0 ? server->bind_to_any_port(host) : (server->bind_to_port(host, port) ? port : -1);
  if (bound <= 0) {
    KLOG("wifi backup can't listen on %s:%d", host.c_str(), port);
    return fail(foundation::localizedString("wifi start fail"));
  }
  m_httpServer = std::move(server);
  m_port = bound;
  m_running = true;
  // Turns false when listening ends, so that the wait below also finishes if the server gives up
  // at once instead of running.
  auto listening = std::make_shared<std::atomic<bool>>(true);
  // The thread uses a plain pointer to the server, which stays valid because stopServer joins the
  // thread before destroying it. Assigning over a thread still joinable would terminate the
  // program, another reason for the stop above.
  m_serverThread = std::thread([server = m_httpServer.get(), listening] {
    server->listen_after_bind();
    *listening = false;
  });
  // A stop before the server's loop has begun would be missed and the loop would never end: the
  // start completes only once the server runs.
  while (!m_httpServer->is_running() && listening->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Found by name on the network where a DNS-SD daemon runs; without one the backup works alike.
  m_publisher.publish("_http._tcp", bound);
  const auto address = getip();
  // The address is read afresh after the checks; if it has gone by now, the text is only a colon
  // and the port.
  deliver(done, true, foundation::stringWithFormat("%@:%hu", address.value_or(""), static_cast<unsigned>(bound)),
          std::nullopt);
}

// May be called with nothing running. The order matters: the published name goes first, stopping
// makes the listening call return, the join waits for that, and only then is the server destroyed.
void KNSWifiBackupAPI::stopServer() {
  m_publisher.withdraw();
  if (m_httpServer) {
    m_httpServer->stop();
    if (m_serverThread.joinable()) m_serverThread.join();
    m_httpServer.reset();
  }
  m_running = false;
  m_port = 0;
}

std::string KNSWifiBackupAPI::pageForType(const std::string& type, const std::string& folder) {
  if (type == kWifiBackupTypeVideo) return genVideoHTMLWithFilePath(folder);
  if (type == kWifiBackupTypeAll) return genHTMLWithFilePath(folder);
  return {};
}

bool KNSWifiBackupAPI::initHtmlDataWithType(const std::string&) {
  const auto archive = foundation::AppHome::pathForResource("videohtml", "zip");
  if (!archive) {
    KLOG("wifi backup: no web template in the bundle");
    return false;
  }
  // The template folder keeps the raw page that genVideoHTMLWithFilePath fills in, while the root
  // copy lets browsers fetch the files that came with it. The second unpacking is tried even when
  // the first fails.
  const bool intoTemplate = wifitemplate::unpackArchive(*archive, templateFolder());
  const bool intoRoot = wifitemplate::unpackArchive(*archive, documentRoot());
  return intoTemplate && intoRoot;
}

std::string KNSWifiBackupAPI::genHTMLWithFilePath(const std::string& folder) {
  const auto relative = relativeToRoot(folder);
  std::vector<std::string> entries;
  std::error_code error;
  if (relative) {
    // The error-code forms don't throw; a folder that can't be read ends the listing with what was
    // gathered so far. Names are taken unfiltered, subfolders included.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      entries.push_back(it->path().filename().string());
    }
  }
  return wifipages::linkList(relative.value_or(""), entries);
}

std::string KNSWifiBackupAPI::genVideoHTMLWithFilePath(const std::string& folder) {
  // The outcome is not checked: a template unpacked earlier still serves, and with none at all the
  // page is empty.
  initHtmlDataWithType(kWifiBackupTypeVideo);
  std::ifstream in(templateFolder() + "/index.html", std::ios::binary);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  const std::string pageTemplate = text.str();

  // Only movies inside the served folder can be played or downloaded from the page.
  const auto relative = relativeToRoot(folder);
  struct Listed {
    std::string name;
    std::string path;
    std::optional<foundation::Date> date;
  };
  std::vector<Listed> listed;
  std::error_code error;
  if (relative) {
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (!endsWithMovieExtension(name)) continue;
      listed.push_back({name, it->path().string(), creationDate(it->path().string())});
    }
  }
  // Newest first; movies with equal dates keep the order of the folder listing.
  std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
    return a.date.value_or(foundation::Date()) > b.date.value_or(foundation::Date());
  });

  std::shared_ptr<KNSWifiBackupAPIDataSource> source;
  {
    // The lock covers just the copy; the strong pointer then keeps the source alive through the
    // loop, and its methods are called without the lock.
    std::lock_guard<std::mutex> lock(m_datasourceMutex);
    source = m_datasource.lock();
  }
  const auto root = realPath(documentRoot()).value_or(documentRoot());
  std::vector<wifipages::MovieEntry> movies;
  for (const auto& movie : listed) {
    wifipages::MovieEntry entry;
    entry.name = movie.name;
    // Movies are listed only when the relative folder is known, so it can be read here. Paths are
    // relative to the root: "captured_movies/a.mov", or "a.mov" for the root itself.
    entry.path = relative->empty() ? movie.name : *relative + "/" + movie.name;
    std::uintmax_t bytes = fs::file_size(movie.path, error);
    // A movie removed since the listing still gets its entry, with size 0.
    entry.size = wifipages::sizeText(error ? 0 : bytes);
    const auto seconds = media::AssetStill::durationSeconds(movie.path);
    // A movie whose length can't be read stays on the page; timeText is given none for it.
    entry.time = wifipages::timeText(seconds ? std::optional<double>(seconds.value()) : std::nullopt);
    entry.date = KNSShareUitil::stringWithDate(movie.date.value_or(foundation::Date()));
    entry.thumbnail = "#";
    if (source && source->respondsToThumbnailPathWithVideoFileName()) {
      // A thumbnail the server can't serve (outside the folder) is no thumbnail.
      const std::string thumbnail = source->thumbnailPathWithVideoFileName(movie.name);
      // Links are resolved first because the root was resolved too; a path that can't be resolved
      // is compared as given.
      const auto real = realPath(thumbnail).value_or(thumbnail);
      if (real.compare(0, root.size() + 1, root + "/") == 0) entry.thumbnail = real.substr(root.size() + 1);
    }
    movies.push_back(std::move(entry));
  }
  return wifipages::moviePage(pageTemplate, movies);
}

std::optional<std::string> KNSWifiBackupAPI::getip() {
  const auto primary = net::InterfaceList::current().primary();
  if (!primary || !primary->ipv4) return std::nullopt;
  return primary->ipv4Text();
}

// Holds when the primary interface has an IPv4 address, the same one a finished start reports.
bool KNSWifiBackupAPI::IsWIFIConnection() { return getip().has_value(); }
