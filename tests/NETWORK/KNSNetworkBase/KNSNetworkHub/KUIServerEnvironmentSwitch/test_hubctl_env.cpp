// `hubctl env` run as a program over a home and bundle list of the test's own, against fake
// nodes of two environments: the list in the file's order with the current one marked, and a
// switch that looks up the new environment's nodes, registers there and signs in.
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "NETWORK/KNSNetworkBase/KNSNetworkHub/HubTestSupport.h"

namespace {

// Runs the real program in a process of its own, so the tests see only its output, its exit status
// and the requests that reach the nodes. The inherited service_ plays "real_web" and other_ plays
// "test_web".
class HubctlEnvTest : public hubtest::HubTest {
 protected:
  void SetUp() override {
    HubTest::SetUp();
    ASSERT_TRUE(other_.start());
    // hubctl shares no memory with the test, so it gets the test's certificate authority as a
    // file, named in KAPP_NET_CA_FILE.
    ASSERT_TRUE(fakeservice::TestPki::shared().writeTrustedCaFile(home_.file("ca.pem")));
    std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    auto entry = [&](const std::string& name, const std::string& display, const fakeservice::FakeService& nodes) {
      list += "<key>" + name + "</key>\n<dict>\n<key>look_up_base_urls</key>\n<array>\n";
      for (const auto& url : nodes.lookupBaseUrls()) list += "<string>" + url + "</string>\n";
      list += "</array>\n<key>name_cn</key>\n<string>" + display + "</string>\n</dict>\n";
    };
    // "test_web" goes first although "real_web" is the current environment and sorts before it. A
    // listing that sorted its names or put the current one first would fail the order check.
    entry("test_web", "Test", other_);
    entry("real_web", "Live", service_);
    list += "</dict>\n</plist>\n";
    home_.writeFile("bundle/lookup_base_url_list.plist", list);
  }
  void TearDown() override {
    other_.stop();
    HubTest::TearDown();
  }

  // hubctl's exit status and everything it printed.
  std::pair<int, std::string> hubctl(const std::string& arguments) {
    // Each run gets the same --home, so what one run saves is there for the next. The final 2>&1
    // puts the log and error messages into the captured output too.
    std::string command = "KAPP_LOG=stderr KAPP_RESOURCES='" + home_.file("bundle") + "' KAPP_NET_CA_FILE='" +
                          home_.file("ca.pem") + "' " + KAPP_HUBCTL + " --home '" + home_.file("app") + "' " +
                          arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, "popen failed"};
    std::string output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    int status = pclose(pipe);
    // A program ended by a signal has no exit status and gives -1, which no check takes for
    // success.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
  }

  // Counts paths that begin with the given one, so a path with a further segment after it counts
  // too.
  std::size_t requestsUnder(fakeservice::FakeNode& node, const std::string& path) {
    std::size_t count = 0;
    for (const auto& request : node.requests())
      if (request.path.rfind(path, 0) == 0) ++count;
    return count;
  }

  fakeservice::FakeService other_{1};
};

TEST_F(HubctlEnvTest, ListsTheEnvironmentsThenSwitchesRegistersAndSignsIn) {
  // Nothing has been switched yet in this home, so "real_web" must carry the mark.
  auto [listed, list] = hubctl("env");
  EXPECT_EQ(listed, 0) << list;
  const std::string testLine = "  test_web \"Test\" " + other_.lookupBaseUrls().front();
  const std::string realLine = "* real_web \"Live\" " + service_.lookupBaseUrls().front();
  ASSERT_NE(list.find(testLine), std::string::npos) << list;
  ASSERT_NE(list.find(realLine), std::string::npos) << list;
  EXPECT_LT(list.find(testLine), list.find(realLine)) << "the file's order";

  auto [switched, output] = hubctl("env test_web");
  EXPECT_EQ(switched, 0) << output;
  EXPECT_NE(output.find("switched to test_web; lookup ended"), std::string::npos) << output;
  EXPECT_NE(output.find("US " + other_.us().baseUrl()), std::string::npos) << output;
  EXPECT_NE(output.find("completion: reply {rst ok;"), std::string::npos) << output;
  EXPECT_NE(output.find("auth key set, auth token set"), std::string::npos) << output;
  // One lookup, one registration and one sign-in: a switch must not repeat any of them.
  EXPECT_EQ(other_.lookup().requestCount(fakeservice::FakeService::kLookupPath), 1u);
  EXPECT_EQ(requestsUnder(other_.us(), fakeservice::FakeService::kRegisterPath), 1u);
  EXPECT_EQ(requestsUnder(other_.us(), fakeservice::FakeService::kSigninPath), 1u);
  EXPECT_EQ(service_.us().requestCount(), 0u) << "nothing went to the old environment";
  ASSERT_EQ(other_.issuedTokens().size(), 1u);
  // Neither the key nor the token is printed.
  EXPECT_EQ(output.find(other_.issuedTokens().front()), std::string::npos) << output;

  // This is a new process, so the mark can have moved only through what the switching run saved in
  // the home.
  auto [again, relisted] = hubctl("env");
  EXPECT_EQ(again, 0) << relisted;
  EXPECT_NE(relisted.find("* test_web"), std::string::npos) << relisted;
  EXPECT_NE(relisted.find("  real_web"), std::string::npos) << relisted;
}

TEST_F(HubctlEnvTest, AnEnvironmentTheListLacksIsRefused) {
  auto [status, output] = hubctl("env nowhere_web");
  EXPECT_EQ(status, 1) << output;
  EXPECT_NE(output.find("no environment \"nowhere_web\""), std::string::npos) << output;
  // The name is checked before any network use, so neither environment's lookup node hears of it.
  EXPECT_EQ(other_.lookup().requestCount() + service_.lookup().requestCount(), 0u);
}

}  // namespace
