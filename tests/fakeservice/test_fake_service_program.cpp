/*
 * Runs the fake service as a separate program and checks it from outside, through its output and
 * its replies. Program starts the child with its standard output on a pipe and gathers what is
 * read; the test waits for "ready", follows the bundled environments' lookup addresses to the US
 * node, and signs a device in. Only after stop() is the output complete enough to search for
 * secrets.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/PropertyList.h"
#include "platform/net/HttpClient.h"
#include "tests/platform/net/HttpTestSupport.h"
#include "tools/fakeservice/FakeService.h"

using fakeservice::FakeService;
using foundation::Json;
using foundation::Value;
using net::HttpRequest;

namespace {

// The fake-service program as a child whose standard output the test reads.
class Program {
 public:
  explicit Program(const std::string& caFile) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      execl(KAPP_FAKE_SERVICE, KAPP_FAKE_SERVICE, "--ca-file", caFile.c_str(), "--run-for", "60", nullptr);
      // Reached only when execl fails; _exit leaves without running the exit handlers or flushing
      // the stdio buffers copied from the test process.
      _exit(127);
    }
    // While the parent held this write end, reading would never see the end of the output, even
    // after the child's exit.
    close(fds[1]);
    out_ = fdopen(fds[0], "r");
  }
  ~Program() {
    if (pid_ > 0) stop();
    if (out_) fclose(out_);
  }

  // Reads lines until one equals `line`; false at the end of the output.
  bool readUntil(const std::string& line) {
    char buffer[1024];
    while (out_ && fgets(buffer, sizeof buffer, out_)) {
      output_ += buffer;
      // fgets keeps the newline, so a last line without one doesn't match, though it is still
      // added to output_.
      if (std::string(buffer) == line + "\n") return true;
    }
    return false;
  }

  // SIGTERM, then the rest of the output and the exit status.
  int stop() {
    kill(pid_, SIGTERM);
    // No line is expected to equal this, so the read goes on to the end of the output. Draining
    // the pipe before waitpid also keeps a child with much left to write from blocking.
    readUntil("\x01never");
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // A child ended by a signal gives -1, so the 0 expected below means that the program caught
    // SIGTERM and exited by itself.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  std::string output_;
};

TEST(FakeServiceProgram, ServesTheBundledEnvironmentsAndPrintsNoSecrets) {
  testsupport::TempHome home;
  std::string caFile = home.file("fake-service-ca.pem");
  Program program(caFile);
  ASSERT_TRUE(program.readUntil("ready")) << program.output();
  EXPECT_NE(program.output().find("KAPP_NET_CA_FILE=" + caFile + "\n"), std::string::npos);

  // The variable is set only while the client is constructed; the requests come after it is gone.
  ASSERT_EQ(setenv("KAPP_NET_CA_FILE", caFile.c_str(), 1), 0);
  net::HttpClient client;
  unsetenv("KAPP_NET_CA_FILE");
  auto get = [&](const HttpRequest& request) {
    auto outcome = std::make_shared<httptest::Outcome>();
    client.send(request, httptest::recordInto(outcome));
    httptest::runUntil([&] { return outcome->ended(); });
    EXPECT_EQ(outcome->completions, 1) << request.url << " " << outcome->errorCode();
    return Json::parse(outcome->body).value();
  };

  auto path = foundation::AppHome::pathForResource("lookup_base_url_list", "plist");
  ASSERT_TRUE(path);
  Value environments = foundation::PropertyList::readFile(*path).value();
  ASSERT_TRUE(environments.isDictionary());
  std::string usBase;
  for (const char* name : {"real_web", "test_web"}) {
    Value environment = environments.get(name);
    EXPECT_TRUE(environment.get("name_cn").isString()) << name;
    Value urls = environment.get("look_up_base_urls");
    ASSERT_GE(urls.size(), 1u) << name;
    for (size_t i = 0; i < urls.size(); ++i) {
      std::string base = urls.at(i).asString();
      // Searching backwards from position 0 can match only there, which makes this a "starts with"
      // test.
      EXPECT_EQ(base.rfind("https://127.0.0.1:", 0), 0u) << base;
      Value reply = get(HttpRequest::get(base + FakeService::kLookupPath, 5));
      EXPECT_EQ(reply.get("rst").asString(), "ok") << base;
      // The first reply wins, so this is real_web's US node, the one named in the output line
      // looked for below.
      if (usBase.empty()) usBase = reply.get("data").get("US").at(0).get("base_url").asString();
    }
  }

  // A registration and a sign-in: the key and the token must not reach the program's output.
  std::string deviceId = fakeservice::md5Hex("02:FC:00:00:00:01");
  Value registered =
      get(HttpRequest::postForm(usBase + FakeService::kRegisterPath + "/" + deviceId, {{"client_info", "{}"}}, 5));
  std::string key = registered.get("api_key").asString();
  Value signedIn = get(HttpRequest::postForm(usBase + FakeService::kSigninPath,
                                             {{"client_id", deviceId},
                                              {"client_key", key},
                                              {"client_timezone", "GMT"},
                                              {"client_info", "{}"},
                                              {"force_act", "0"}},
                                             5));
  std::string token = signedIn.get("auth_token").asString();
  // An empty string is found at position 0 of any text, so the searches below need real values.
  ASSERT_FALSE(key.empty());
  ASSERT_FALSE(token.empty());

  EXPECT_EQ(program.stop(), 0);
  const std::string& output = program.output();
  // Shows that the sign-in was logged at all; without it, the missing secrets would prove little.
  EXPECT_NE(output.find("real_web US POST /travel/api/signin_client"), std::string::npos) << output;
  EXPECT_EQ(output.find(key), std::string::npos);
  EXPECT_EQ(output.find(token), std::string::npos);
  // The id was also part of the registration's URL, so a request path printed whole would fail
  // here.
  EXPECT_EQ(output.find(deviceId), std::string::npos);
}

}  // namespace
