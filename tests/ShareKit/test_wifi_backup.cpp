#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "ShareKit/ShareKit/business/KNSWifiBackupAPI.h"
#include "ShareKit/ShareKit/business/KNSWifiPages.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/InterfaceList.h"
#include "support/TempHome.h"

namespace fs = std::filesystem;

namespace {

// One HTTP/1.1 exchange over a plain socket, the request line exactly as given.
struct RawReply {
  // Stays 0 when the connection fails or the reply has no complete head, so a comparison with 200,
  // 206 or 404 fails in both cases.
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

// Sends the target byte for byte, where a ready-made HTTP client could tidy away a "/../" before
// it left. The call blocks the test's thread until the reply has ended, so the server has to
// answer without the main run loop being turned.
RawReply rawGet(int port, const std::string& target, const std::string& extraHeaders = "") {
  RawReply reply;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return reply;
  }
  const std::string request =
      "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "Connection: close\r\n\r\n";
  ::send(fd, request.data(), request.size(), 0);
  std::string all;
  char buffer[65536];
  // The request asks for "Connection: close", so the end of the reply is the server closing the
  // socket: recv() then returns 0. An error returns -1 and ends the loop in the same way, keeping
  // what came before it.
  for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) all.append(buffer, static_cast<size_t>(got));
  ::close(fd);
  const auto end = all.find("\r\n\r\n");
  if (end == std::string::npos) return reply;
  // In "HTTP/1.1 206 Partial Content" the number starts after the first space, and atoi() stops at
  // the next one, giving 206.
  reply.status = std::atoi(all.c_str() + all.find(' ') + 1);
  size_t line = all.find("\r\n") + 2;
  // The blank line's search hit, end, is also where the last header's own line break starts. For
  // that header next equals end, line becomes end + 2, and the loop stops before the body.
  while (line < end) {
    const size_t next = all.find("\r\n", line);
    const std::string header = all.substr(line, next - line);
    const size_t colon = header.find(':');
    std::string name = header.substr(0, colon);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // "Content-Type: text/css" is stored as "content-type" with the value "text/css". When a name
    // comes twice, the later value replaces the earlier one.
    reply.headers[name] = header.substr(header.find_first_not_of(' ', colon + 1));
    line = next + 2;
  }
  reply.body = all.substr(end + 4);
  return reply;
}

// The device on a network: one interface with an address that nothing listens on.
std::vector<net::InterfaceRecord> onNetwork() {
  net::InterfaceRecord link{"wlan0", IFF_UP, net::InterfaceRecord::Family::Link, 0, {2, 0, 0, 0, 0, 1}};
  net::InterfaceRecord ipv4{"wlan0", IFF_UP, net::InterfaceRecord::Family::IPv4, 0xC000020A, {}};  // 192.0.2.10
  return {link, ipv4};
}

// What one completion reported. The separate done flag is needed because ok is false both before
// the completion has run and after a failed start.
struct Result {
  bool done = false;
  bool ok = false;
  std::optional<std::string> address;
  std::optional<std::string> error;
};

class WifiBackupTest : public testsupport::TempHomeTest {
 protected:
  // Port 0 lets the system choose a free port, so a test has to ask api()->port() after a
  // successful start. The movies folder lies below Documents, the folder the server answers from.
  void SetUp() override {
    foundation::RunLoop::setMainThread(std::this_thread::get_id());
    net::InterfaceList::setInterfaceSetting(std::string());
    net::InterfaceList::setSource(onNetwork);
    KNSWifiBackupAPI::setListenAddressForTesting("127.0.0.1", 0);
    movies_ = home_.file("Documents/captured_movies");
    fs::create_directories(movies_);
  }
  // The API object, the interface list and the main run loop outlive a single test, so what
  // SetUp() or a test replaced is put back here. The run loop is emptied last, which also drops
  // blocks queued by the resets before it.
  void TearDown() override {
    KNSWifiBackupAPI::resetForTesting();
    KNSWifiBackupAPI::setListenAddressForTesting(std::nullopt, 12345);
    KNSWifiBackupAPI::setFileDateSourceForTesting(nullptr);
    net::InterfaceList::setSource(nullptr);
    net::InterfaceList::setInterfaceSetting(std::nullopt);
    foundation::RunLoop::main().discardAll();
  }

  // Makes a completion that writes into the caller's Result by reference. That Result has to stay
  // alive until the completion has run, which is why start() and stop() wait before they return
  // theirs.
  static KNSWifiBackupAPI::Completion into(Result& result) {
    return [&result](bool ok, const std::optional<std::string>& address, const std::optional<std::string>& error) {
      result = {true, ok, address, error};
    };
  }
  // A time-out is recorded as a failure but does not end the test: the caller goes on with a
  // Result whose done and ok are still false.
  static void wait(const Result& result) {
    EXPECT_TRUE(foundation::RunLoop::main().runUntil([&] { return result.done; }, 20));
  }
  // The data source is passed on as a weak pointer, so a test that gives one has to hold the
  // owning pointer itself. The default is an empty pointer, which means no data source.
  Result start(const std::optional<std::string>& path, const std::optional<std::string>& type,
               std::weak_ptr<KNSWifiBackupAPIDataSource> source = {}) {
    Result result;
    api()->startWifiBackupWithPath(path, type, std::move(source), into(result));
    wait(result);
    return result;
  }
  Result startMovies() { return start(movies_, kWifiBackupTypeVideo); }
  Result stop() {
    Result result;
    api()->stopWifiBackupWithCompletionHandler(into(result));
    wait(result);
    return result;
  }
  static std::shared_ptr<KNSWifiBackupAPI> api() { return KNSWifiBackupAPI::shareObject(); }
  std::string index() const { return testsupport::readWholeFile(home_.file("Documents/index.html")); }
  void movie(const std::string& name, const std::string& bytes = "movie") const {
    testsupport::writeWholeFile(movies_ + "/" + name, bytes);
  }

  std::string movies_;
};

// Each case spoils one argument while a good server is already up. The port is read once, before
// the cases, so the 200 in each round shows that the first listener is still there and was not
// replaced by another.
TEST_F(WifiBackupTest, EachFailingCheckSaysWhyAndLeavesARunningServerRunning) {
  ASSERT_TRUE(startMovies().ok);
  const int port = api()->port();
  const struct {
    const char* name;
    std::optional<std::string> path;
    std::optional<std::string> type;
    const char* error;
  } cases[] = {
      {"no path", std::nullopt, kWifiBackupTypeVideo, "_filePath is nil"},
      {"nothing there", movies_ + "/gone", kWifiBackupTypeVideo, "_filePath is not exists"},
      {"no type", movies_, std::nullopt, "_type is nil"},
      {"other type", movies_, "video", "_type is not format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = start(c.path, c.type);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, c.error);
    EXPECT_FALSE(result.address);
    EXPECT_TRUE(api()->isRunning());
    EXPECT_EQ(rawGet(port, "/index.html").status, 200);
  }
  // Here the arguments are right and the network is missing. This refusal leaves the running
  // server alone too.
  net::InterfaceList::setSource([] { return std::vector<net::InterfaceRecord>{}; });
  EXPECT_EQ(startMovies().error, "wifi is not available");
  EXPECT_TRUE(api()->isRunning());
}

TEST_F(WifiBackupTest, StartShowsTheInterfacesAddressAndAStopTwiceSucceedsTwice) {
  const Result started = startMovies();
  ASSERT_TRUE(started.ok) << started.error.value_or("");
  // The two halves have different origins: the host is the IPv4 address of the made-up interface,
  // the port is the one the server really got.
  EXPECT_EQ(started.address, "192.0.2.10:" + std::to_string(api()->port()));
  EXPECT_FALSE(started.error);
  // The second round stops a server that is no longer running, and that counts as success as well.
  for (int i = 0; i < 2; ++i) {
    const Result stopped = stop();
    EXPECT_TRUE(stopped.ok);
    EXPECT_FALSE(stopped.address);
    EXPECT_FALSE(api()->isRunning());
  }
}

// Unlike a refused argument, a port that cannot be opened costs the running server: the old one is
// down afterwards. The page has been written all the same.
TEST_F(WifiBackupTest, ATakenPortFailsStopsTheServerAndStillWritesTheNewPage) {
  const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in address is still 0 here, so the system picks one. getsockname() below reads back
  // which, and the blocker keeps it occupied until the second start has failed.
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(blocker, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &length);

  ASSERT_TRUE(startMovies().ok);
  // Added between the two starts, so finding this name in index.html proves that the failing start
  // wrote the page, not the first one.
  movie("fresh.mov");
  // sin_port is in network byte order, while the API takes a plain port number.
  KNSWifiBackupAPI::setListenAddressForTesting("127.0.0.1", ntohs(address.sin_port));
  const Result result = startMovies();
  ::close(blocker);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "wifi start fail");
  EXPECT_FALSE(api()->isRunning());
  EXPECT_NE(index().find("fresh.mov"), std::string::npos);
}

// Starting again while a server runs is allowed and renders the page anew. The port is asked for
// again after the second start, because with port 0 it may have changed.
TEST_F(WifiBackupTest, ASecondStartServesAFreshPage) {
  ASSERT_TRUE(startMovies().ok);
  EXPECT_EQ(rawGet(api()->port(), "/").body.find("later.mov"), std::string::npos);
  movie("later.mov");
  ASSERT_TRUE(startMovies().ok);
  const RawReply page = rawGet(api()->port(), "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("later.mov"), std::string::npos);
}

TEST_F(WifiBackupTest, ThePageListsMoviesOnlyNewestFirstWithEscapedNames) {
  // The extension counts in any mix of case. Of the other names, "mov" has no dot and "x.mov.bak"
  // ends in something else, so neither is a movie.
  const std::map<std::string, double> dates = {{"a.mov", 100}, {"b.MOV", 300}, {"c.Mov", 200}, {"<b>&\"1.MOV", 50}};
  for (const auto& [name, when] : dates) movie(name);
  for (const char* other : {"notes.txt", "mov", "x.mov.bak"}) movie(other);
  testsupport::writeWholeFile(movies_ + "/big.mov", std::string(1500000, '\0'));
  // Fixed dates replace those of the files, which were written too close together to order
  // reliably. big.mov is not in the map and gets 400, which makes it the newest.
  KNSWifiBackupAPI::setFileDateSourceForTesting([dates](const std::string& path) -> std::optional<foundation::Date> {
    const auto it = dates.find(fs::path(path).filename().string());
    return foundation::Date::fromUnix(it == dates.end() ? 400 : it->second);
  });
  ASSERT_TRUE(startMovies().ok);
  const std::string page = index();
  // Four names from the map and big.mov make five.
  EXPECT_NE(page.find("<span id=\"movie_count\">5</span>"), std::string::npos);
  for (const char* absent : {"notes.txt", "x.mov.bak", ">mov<"})
    EXPECT_EQ(page.find(absent), std::string::npos) << absent;
  // Newest first in the grid: big (400), b (300), c (200), a (100), the odd name (50).
  const std::vector<std::string> order = {"name=big.mov", "name=b.MOV", "name=c.Mov", "name=a.mov",
                                          "name=%3Cb%3E%26%221.MOV"};
  // Each search begins at the previous hit, so a name that stands only before it is not found and
  // the test stops there.
  size_t at = 0;
  for (const auto& item : order) {
    const size_t found = page.find(item, at);
    ASSERT_NE(found, std::string::npos) << item;
    at = found;
  }
  // Sizes are counted in millions of bytes: 1500000 / 1000000 = 1.50.
  EXPECT_NE(page.find("Size:1.50MB"), std::string::npos);
  EXPECT_NE(page.find("Time: 00 : 00 : 00"), std::string::npos);  // not playable: no length
  // One file name is written in two ways: percent-encoded where it is a query value, as in the
  // list above, and with HTML entities where it is a path in an attribute.
  EXPECT_NE(page.find("href=\"captured_movies/&lt;b&gt;&amp;&quot;1.MOV\""), std::string::npos);
  EXPECT_EQ(page.find("<b>&"), std::string::npos);
  EXPECT_NE(page.find("src=\"#\""), std::string::npos);  // no data source
  EXPECT_NE(page.find("<span class=\"item_no\">No.5</span>"), std::string::npos);
}

// The start itself succeeds, and the folder does hold a movie, so the count of 0 comes from where
// the folder lies and not from its being empty.
TEST_F(WifiBackupTest, AFolderOutsideDocumentsListsNothing) {
  fs::create_directories(home_.file("Library/elsewhere"));
  testsupport::writeWholeFile(home_.file("Library/elsewhere/secret.mov"), "x");
  ASSERT_TRUE(start(home_.file("Library/elsewhere"), kWifiBackupTypeVideo).ok);
  EXPECT_EQ(index().find("secret.mov"), std::string::npos);
  EXPECT_NE(index().find("<span id=\"movie_count\">0</span>"), std::string::npos);
}

class Thumbnails : public KNSWifiBackupAPIDataSource {
 public:
  explicit Thumbnails(std::string folder) : folder_(std::move(folder)) {}
  bool respondsToThumbnailPathWithVideoFileName() const override { return true; }
  // Names a path without looking whether a file is there: "1.MOV" gives the folder, a slash and
  // "1.MOV.jpg".
  std::string thumbnailPathWithVideoFileName(const std::string& name) override { return folder_ + "/" + name + ".jpg"; }

 private:
  std::string folder_;
};

// The page lies in Documents, so a thumbnail below it is written relative to that folder:
// Documents/thumbs/1.MOV.jpg becomes thumbs/1.MOV.jpg. A path in Library has no such form and gets
// "#", the same as having no data source.
TEST_F(WifiBackupTest, ThumbnailsComeFromTheDataSourceRelativeToTheRoot) {
  movie("1.MOV");
  fs::create_directories(home_.file("Documents/thumbs"));
  auto source = std::make_shared<Thumbnails>(home_.file("Documents/thumbs"));
  ASSERT_TRUE(start(movies_, kWifiBackupTypeVideo, source).ok);
  EXPECT_NE(index().find("src=\"thumbs/1.MOV.jpg\""), std::string::npos);

  auto outside = std::make_shared<Thumbnails>(home_.file("Library"));
  ASSERT_TRUE(start(movies_, kWifiBackupTypeVideo, outside).ok);
  EXPECT_NE(index().find("src=\"#\""), std::string::npos);
}

// The files outside Documents contain the word "private", so a leak would show in the body as well
// as in the status. The two symbolic links differ in their target: out.txt leads out of Documents
// and is refused, link.mov leads to a movie inside and is served.
TEST_F(WifiBackupTest, TheServerAnswersOnlyInsideDocuments) {
  fs::create_directories(home_.file("Library/sharekit"));
  testsupport::writeWholeFile(home_.file("Library/sharekit/sharekit.sqlite"), "private");
  testsupport::writeWholeFile(home_.file("secret.txt"), "private");
  fs::create_symlink(home_.file("secret.txt"), home_.file("Documents/out.txt"));
  movie("inside.MOV", std::string(1000, 'm'));
  fs::create_symlink(movies_ + "/inside.MOV", home_.file("Documents/link.mov"));
  ASSERT_TRUE(startMovies().ok);
  const int port = api()->port();

  // The same step upwards is tried plainly, with encoded dots, with encoded slashes and with
  // backslashes. "/./index.html" is refused although it would lead to a page that exists.
  for (const char* refused : {"/../Library/sharekit/sharekit.sqlite", "/%2e%2e/Library/sharekit/sharekit.sqlite",
                              "/captured_movies/..%2f..%2fLibrary/sharekit/sharekit.sqlite", "/./index.html",
                              "/out.txt", "/captured_movies\\..\\index.html", "/missing.mov"}) {
    const RawReply reply = rawGet(port, refused);
    EXPECT_EQ(reply.status, 404) << refused;
    EXPECT_EQ(reply.body.find("private"), std::string::npos) << refused;
  }
  RawReply linked = rawGet(port, "/link.mov");
  EXPECT_EQ(linked.status, 200);
  EXPECT_EQ(linked.headers["content-type"], "video/quicktime");
  EXPECT_EQ(linked.body, std::string(1000, 'm'));

  // Both ends of a byte range are included, so 0-99 is 100 bytes.
  const RawReply range = rawGet(port, "/captured_movies/inside.MOV", "Range: bytes=0-99\r\n");
  EXPECT_EQ(range.status, 206);
  EXPECT_EQ(range.body.size(), 100u);

  RawReply style = rawGet(port, "/style/main.css");
  EXPECT_EQ(style.status, 200);
  EXPECT_EQ(style.headers["content-type"], "text/css");
}

TEST_F(WifiBackupTest, ThePlayerPageTakesItsDefaultsAndEscapesWhatTheQueryGives) {
  ASSERT_TRUE(startMovies().ok);
  const RawReply bare = rawGet(api()->port(), "/video.html");
  EXPECT_EQ(bare.status, 200);
  EXPECT_NE(bare.body.find("width=\"100\" height=\"100\""), std::string::npos);
  EXPECT_NE(bare.body.find("src=\"\""), std::string::npos);
  EXPECT_NE(bare.body.find("<title>Quib Movie</title>"), std::string::npos);

  // The values are decoded first and escaped afterwards, so %3C turns into an angle bracket and
  // then into an entity. The check for a script tag also relies on the page having none of its
  // own.
  const RawReply hostile = rawGet(api()->port(), "/video.html?name=%3Cscript%3E'x&path=a%22b.MOV&width=702&height=460");
  EXPECT_EQ(hostile.body.find("<script>"), std::string::npos);
  EXPECT_NE(hostile.body.find("&gt; &lt;script&gt;&#39;x</h3>"), std::string::npos);
  EXPECT_NE(hostile.body.find("src=\"a&quot;b.MOV\""), std::string::npos);
  EXPECT_NE(hostile.body.find("width=\"702\" height=\"460\""), std::string::npos);
}

TEST(WifiPagesTest, TimeAndSizeTexts) {
  // The fraction is cut off, not rounded: 3661.9 is one hour (3600), one minute (60) and 1.9
  // seconds, shown as 01 : 01 : 01. An unknown length reads as zero.
  const struct {
    std::optional<double> seconds;
    const char* text;
  } times[] = {{59, "00 : 00 : 59"}, {360, "00 : 06 : 00"}, {3661.9, "01 : 01 : 01"}, {std::nullopt, "00 : 00 : 00"}};
  for (const auto& t : times) EXPECT_EQ(wifipages::timeText(t.seconds), t.text);
  EXPECT_EQ(wifipages::sizeText(1500000), "1.50");
  EXPECT_EQ(wifipages::sizeText(0), "0.00");
}

// %d, %@ and %% are converted, while %s and %n are copied as they stand. Inserted text is not
// scanned again: the %d inside "g%d" stays, so a movie name with a percent sign cannot use up the
// next argument.
TEST(WifiPagesTest, TheTemplateFillerKnowsOnlyItsThreeConversions) {
  using wifipages::FormatArgument;
  EXPECT_EQ(
      wifipages::fillTemplate("%d movies, 100%% %s %n %@|%@",
                              {FormatArgument::number(3), FormatArgument::string("g%d"), FormatArgument::string("l")}),
      "3 movies, 100% %s %n g%d|l");
  // A conversion with no argument left stays in the text.
  EXPECT_EQ(wifipages::fillTemplate("%@ %@", {FormatArgument::string("one")}), "one %@");
}

}  // namespace
