/*
 * Lets a video share test record a movie, start a share through the facade and read back what
 * happened. A test sets the gallery's job reply with setTemplates before it calls share, which
 * builds the parameters and hands over a completion that writes into a shared ShareOutcome. A
 * ProgressLog passed as the delegate gathers the reports made meanwhile. Afterwards the counting
 * helpers read what the fakes logged, so they tell what was sent, not what the facade reported.
 */
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../platform/media/writer_test_support.h"
#include "ShareTestSupport.h"

namespace sharetest {

// Records what the share delegate heard, and the facade's progress query at each report.
class ProgressLog : public KNSShareAPIDelegate {
 public:
  struct Report {
    std::string site;
    float fraction = 0;
    // Stays empty when no movie path was given or the facade's answer has no entry for it, which
    // keeps an unknown progress apart from a progress of 0.
    std::optional<float> queried;
  };
  explicit ProgressLog(std::string moviePath = {}) : moviePath_(std::move(moviePath)) {}
  void eachProgress(float progress, const std::shared_ptr<QDShareSite>& site) override {
    Report report{site ? site->m_share_site_enname() : "", progress, std::nullopt};
    if (!moviePath_.empty()) {
      auto progressNow = KNSShareAPI::shareObject()->getVideoShareProgressWith(std::vector<std::string>{moviePath_});
      if (progressNow && progressNow->count(moviePath_)) report.queried = progressNow->at(moviePath_);
    }
    reports.push_back(report);
  }
  std::vector<Report> reports;

 private:
  std::string moviePath_;
};

struct ShareOutcome {
  // Counts completions, so a test can catch a second one; the other fields hold what the latest
  // call brought.
  int calls = 0;
  bool done = false;
  std::optional<KNSShareResult> result;
  std::optional<std::string> text;

  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    if (result) {
      for (const auto& entry : result->share_result) out.push_back(entry.share_status.value_or("(none)"));
    }
    return out;
  }
};

class ShareVideoTest : public ShareKitTest {
 protected:
  void SetUp() override {
    ShareKitTest::SetUp();
    setReply("share_support_site_list", json(R"({"rst":"ok","data":[]})"));
  }

  // A movie as the recorder writes it: `seconds` of synthetic pictures at 10 frames a second.
  std::string recordMovie(const std::string& name, int width, int height, double seconds = 0.5, bool sound = false) {
    const std::string path = file(name);
    writertest::RigOptions options;
    options.width = width;
    options.height = height;
    options.sound = sound;
    auto rig = writertest::Rig::make(path, options);
    EXPECT_TRUE(rig.writer);
    if (!rig.writer) return path;
    rig.record(seconds, 10);
    EXPECT_TRUE(rig.writer->finishWriting());
    return path;
  }

  // A file of that length without its blocks.
  std::string sparseFile(const std::string& name, off_t size) {
    const std::string path = file(name);
    // Opening for writing creates the file, which truncate does not do by itself; truncate then
    // sets the length.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) std::fclose(f);
    EXPECT_EQ(::truncate(path.c_str(), size), 0);
    return path;
  }

  void setTemplates(const std::vector<Value>& templates) {
    Value data = Value::array();
    for (const auto& t : templates) data.push(t);
    Value reply = Value::dictionary();
    reply.set("rst", "ok");
    reply.set("data", data);
    setReply("share_video_add_p3p", reply);
  }

  std::shared_ptr<ShareOutcome> share(const std::string& moviePath,
                                      const std::vector<std::shared_ptr<QDShareSite>>& sites,
                                      const Value& extra = Value(),
                                      std::shared_ptr<KNSShareAPIDelegate> delegate = nullptr, bool wait = true,
                                      std::optional<std::string> type = std::string("p3pshare")) {
    KNSVideoShareParams params;
    params.entries.set("sharekit_videopath", moviePath);
    if (const auto* entries = extra.asDictionary()) {
      // Extras are set after the movie path, so an extra with the same key replaces it.
      for (const auto& [key, value] : *entries) params.entries.set(key, value);
    }
    params.sites = sites;
    auto outcome = std::make_shared<ShareOutcome>();
    // The completion holds its own pointer to the outcome, so a late call still writes to live
    // memory after a test has dropped its copy.
    KNSShareAPI::shareObject()->shareVideoWithType(
        type, params, delegate,
        [outcome](bool done, const std::optional<KNSShareResult>& result, const std::optional<std::string>& text) {
          ++outcome->calls;
          outcome->done = done;
          outcome->result = result;
          outcome->text = text;
        });
    // Without the wait the caller gets the outcome at once and must turn the loop itself. With it,
    // settling after the first completion leaves time for a second one to be counted.
    if (wait) {
      runUntil([&] { return outcome->calls > 0; }, 60.0);
      settle(0.2);
    }
    return outcome;
  }

  std::size_t jobsSent() { return envelopesOf("share_video_add_p3p").size(); }
  std::size_t refreshesSent() { return envelopesOf("share_support_site_list").size(); }

  // The data text of the error calls a fake site got.
  static std::vector<std::string> errorCalls(const fakeservice::FakeNode& node) {
    std::vector<std::string> data;
    for (const auto& request : node.requests()) {
      if (request.path != "/callback/error") continue;
      std::string query = request.query;
      // For "data=ab&x=1" start is 0 and end is 7, so two characters are taken from position 5.
      // Where data comes last, end is npos and substr stops at the end of the text. Decoding
      // follows the cut, so an encoded & inside the data does not end it.
      const auto start = query.find("data=");
      const auto end = query.find('&', start);
      data.push_back(fakeservice::decodeFormComponent(query.substr(start + 5, end - start - 5)));
    }
    return data;
  }

  std::size_t uploadsTo(const fakeservice::FakeNode& node, const std::string& path) { return node.requestCount(path); }
};

}  // namespace sharetest
