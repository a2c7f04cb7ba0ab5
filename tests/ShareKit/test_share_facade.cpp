/*
 * These tests run whole video shares through the facade: a share request is checked locally, sent
 * as a job, answered with upload templates, and carried out against two local fake sites, one
 * taking Atom uploads and one taking form uploads. Templates are tied to the chosen sites by
 * setting id, and a single completion reports one status per chosen site in the order they were
 * passed. Templates or scripted replies must be in place before share() is called. The tests cover
 * mixed results, job replies without usable templates, local limits, cancelling and progress.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "ShareVideoTestSupport.h"

using foundation::Value;
using sharetest::json;

namespace {

using fakeservice::FakeAtomVideoSite;
using fakeservice::FakeFormVideoSite;

class ShareFacadeTest : public sharetest::ShareVideoTest {
 protected:
  // The base set-up has to run first because storeSite() writes to the store. The ids "21" and
  // "22" are the ones the upload templates below must carry to reach these sites.
  void SetUp() override {
    ShareVideoTest::SetUp();
    youtube_ = storeSite("Youtube", "21");
    facebook_ = storeSite("Facebook", "22");
  }
  std::shared_ptr<QDShareSite> youtube_, facebook_;
};

TEST_F(ShareFacadeTest, OneCompletionOnceBothSitesEnded) {
  const std::string movie = recordMovie("both.mov", 320, 240);
  fakeservice::RouteScript refused;
  refused.status = 500;
  refused.body = R"({"error":{"message":"no"}})";
  // The delay makes the form site end after the Atom site, so a completion made when the first
  // site ends would be seen with the wrong statuses.
  refused.delaySeconds = 0.3;
  formSite_.script(FakeFormVideoSite::kUploadPath, refused);
  setTemplates({atomSite_.uploadTemplate("21", movie), formSite_.uploadTemplate("22", movie)});
  auto outcome = share(movie, {youtube_, facebook_});
  settle(0.5);
  EXPECT_EQ(outcome->calls, 1);
  // One refused site does not fail the share as a whole: done stays true, there is no error text,
  // and the failure shows only in that site's status.
  EXPECT_TRUE(outcome->done);
  EXPECT_FALSE(outcome->text);
  EXPECT_EQ(outcome->statuses(), (std::vector<std::string>{"finish", "error"}));
}

// In these cases the job reply was accepted but gives nothing to upload. An error code in the data
// leaves the sites "unknown", while missing or empty data marks them "error"; both still complete
// with done set.
TEST_F(ShareFacadeTest, JobRepliesThatStartNoUpload) {
  const std::string movie = patternFile("m.mov", 1000);
  const struct {
    const char* name;
    const char* reply;
    std::vector<std::string> statuses;
    std::size_t refreshes;
  } cases[] = {
      {"522 refreshes first", R"({"rst":"ok","data":[{"error_code":"522"}]})", {"unknown", "unknown"}, 1},
      {"another code", R"({"rst":"ok","data":[{"error_code":"530"}]})", {"unknown", "unknown"}, 0},
      {"no templates", R"({"rst":"ok","data":[]})", {"error", "error"}, 0},
      {"no data", R"({"rst":"ok"})", {"error", "error"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setReply("share_video_add_p3p", json(c.reply));
    // The counter runs across the whole loop, so each case compares against its own starting
    // value. Code 522 adds one refresh and the other cases add none.
    const std::size_t before = refreshesSent();
    auto outcome = share(movie, {youtube_, facebook_});
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_TRUE(outcome->done);
    EXPECT_EQ(outcome->statuses(), c.statuses);
    EXPECT_EQ(refreshesSent() - before, c.refreshes);
  }
  // A failed reply differs from an error code inside the data: done is false and the text carries
  // the timeout message, although a result with "unknown" statuses is still delivered.
  setReply("share_video_add_p3p", json(R"({"rst":"fail","error_code":500})"));
  auto failed = share(movie, {youtube_});
  EXPECT_FALSE(failed->done);
  EXPECT_EQ(failed->text, "Share timeout , Please check your network");
  EXPECT_EQ(failed->statuses(), (std::vector<std::string>{"unknown"}));
  EXPECT_EQ(atomSite_.requestCount() + formSite_.requestCount(), 0u);
}

TEST_F(ShareFacadeTest, TemplatesThatCanNeverEndEndAsErrors) {
  const std::string movie = patternFile("m.mov", 1000);
  auto capital = storeSite("YouTube", "23");
  // No site with that id; a site name that takes no upload; and a chosen site no template names.
  Value unknownSite = atomSite_.uploadTemplate("99", movie);
  setTemplates({unknownSite, atomSite_.uploadTemplate("23", movie), atomSite_.uploadTemplate("21", movie)});
  auto outcome = share(movie, {capital, youtube_, facebook_});
  settle(0.3);
  EXPECT_EQ(outcome->calls, 1);
  // The order follows the chosen sites, not the templates. "YouTube" with id 23 has a template but
  // its spelling takes no upload, Youtube finishes, and Facebook ends as an error because no
  // template names id 22. The template for id 99 leaves no entry at all.
  EXPECT_EQ(outcome->statuses(), (std::vector<std::string>{"error", "finish", "error"}));
  EXPECT_EQ(atomSite_.requestCount(FakeAtomVideoSite::kUploadPath), 1u);
}

// The template names the file to upload, and it must be the movie being shared. Any other path
// ends that site as an error before its upload route is called.
TEST_F(ShareFacadeTest, OnlyTheSharedMovieIsEverSent) {
  const std::string movie = patternFile("m.mov", 1000);
  const std::string other = patternFile("secret.txt", 100);
  const std::string storeFile = ShareKitModel::applicationDocumentsDirectory() + "/sharekit.sqlite";
  // Checks that the file really exists, so that the error below cannot come from a missing file.
  ASSERT_TRUE(std::filesystem::exists(storeFile));
  setTemplates({atomSite_.uploadTemplate("21", storeFile), formSite_.uploadTemplate("22", other)});
  auto outcome = share(movie, {youtube_, facebook_});
  EXPECT_EQ(outcome->statuses(), (std::vector<std::string>{"error", "error"}));
  EXPECT_EQ(atomSite_.requestCount(FakeAtomVideoSite::kUploadPath), 0u);
  EXPECT_EQ(formSite_.requestCount(FakeFormVideoSite::kUploadPath), 0u);

  // The same movie by another spelling of its path is the shared movie.
  setTemplates({atomSite_.uploadTemplate("21", home_.file(".") + "/m.mov")});
  auto sameFile = share(movie, {youtube_});
  EXPECT_EQ(sameFile->statuses(), (std::vector<std::string>{"finish"}));
}

// These checks run before a job is sent, and each failing one completes once with its own text and
// no result. A folder exists on disk but is refused just like a missing movie.
TEST_F(ShareFacadeTest, RequestChecks) {
  const std::string movie = patternFile("m.mov", 1000);
  setTemplates({atomSite_.uploadTemplate("21", movie)});
  const struct {
    const char* name;
    std::string path;
    std::optional<std::string> type;
    const char* text;
  } cases[] = {
      {"no type", movie, std::nullopt, "_type is nil"},
      {"missing movie", file("gone.mov"), std::string("p3pshare"), "REQ_SHARE_SRC_OBJ is nil"},
      {"a folder", file("."), std::string("p3pshare"), "REQ_SHARE_SRC_OBJ is nil"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = share(c.path, {youtube_}, Value(), nullptr, true, c.type);
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_FALSE(outcome->done);
    EXPECT_FALSE(outcome->result);
    EXPECT_EQ(outcome->text, c.text);
  }
  net::Reachability::setStatus(net::NetworkStatus::NotReachable);
  EXPECT_EQ(share(movie, {youtube_})->text, "Network is Disable,Please check your network");
  // Counted over the whole test, so it covers the offline share as well as the three cases.
  EXPECT_EQ(jobsSent(), 0u);
}

TEST_F(ShareFacadeTest, SiteLimits) {
  using Facts = KNSShareAPI::SiteFacts;
  // Both files sit exactly on a limit, and the limit itself is already refused. The cast to off_t
  // matters because 64 << 30 does not fit in a 32-bit int.
  const std::string big = sparseFile("big.mov", off_t(64) << 30);
  const std::string gig = sparseFile("gig.mov", off_t(1) << 30);
  EXPECT_EQ(KNSShareAPI::validateVideoFileWithFilePath(big, {"YOUTUBE", "1"}),
            "youtube: the video size can't bigger than 64GB");
  EXPECT_EQ(KNSShareAPI::validateVideoFileWithFilePath(gig, {"Youtube", "1"}), std::nullopt);
  EXPECT_EQ(KNSShareAPI::validateVideoFileWithFilePath(gig, {"facebook", "1"}),
            "facebook: the video size can't bigger than 1GB");
  // Flickr has no size limit here. The other calls show that site names are matched without case
  // and that the message uses the lower-case name.
  EXPECT_EQ(KNSShareAPI::validateVideoFileWithFilePath(big, {"Flickr", "1"}), std::nullopt);

  const struct {
    int width, height;
    bool passes;
  } sizes[] = {{1920, 1080, true}, {1080, 1920, true}, {1440, 720, false}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
    const std::string movie = recordMovie(std::to_string(s.width) + ".mov", s.width, s.height, 0.2);
    const auto text = KNSShareAPI::validateVideoFileWithFilePath(movie, Facts{"Facebook", "1"});
    EXPECT_EQ(text, s.passes ? std::nullopt
                             : std::optional<std::string>("facebook: the video must be between 9x16 and 16x9"));
  }
  const std::string movie = recordMovie("long.mov", 320, 240, 0.2);
  // The hook replaces the measured duration, so a 0.2 second clip can stand at the limit of 180 *
  // 60 = 10800 seconds: 10799.9 passes and 10800 is refused. The second hook stays in place for
  // the share below.
  media::MovieProbe::setDurationHookForTesting([](const std::string&) { return std::optional<double>(10799.9); });
  EXPECT_EQ(KNSShareAPI::validateVideoFileWithFilePath(movie, {"Facebook", "1"}), std::nullopt);
  media::MovieProbe::setDurationHookForTesting([](const std::string&) { return std::optional<double>(3 * 3600.0); });
  EXPECT_EQ(KNSShareAPI::validateVideoFileWithFilePath(movie, {"Facebook", "1"}),
            "facebook: the video can't bigger than 180min");

  // The second site's limit fails the share before anything is sent.
  setTemplates({atomSite_.uploadTemplate("21", movie)});
  auto outcome = share(movie, {youtube_, facebook_});
  EXPECT_FALSE(outcome->done);
  EXPECT_EQ(outcome->text, "facebook: the video can't bigger than 180min");
  EXPECT_EQ(jobsSent(), 0u);
}

TEST_F(ShareFacadeTest, CancelDuringUploadsEndsBothOnce) {
  const std::string movie = patternFile("m.mov", 200000);
  fakeservice::RouteScript hold;
  // Held requests get no answer until released, which keeps both uploads in flight while the
  // cancel happens.
  hold.hold = true;
  atomSite_.script(FakeAtomVideoSite::kUploadPath, hold);
  formSite_.script(FakeFormVideoSite::kUploadPath, hold);
  setTemplates({atomSite_.uploadTemplate("21", movie), formSite_.uploadTemplate("22", movie)});
  // The final false makes share() return without waiting for the completion, which could not come
  // while the sites hold their answers.
  auto outcome = share(movie, {youtube_, facebook_}, Value(), nullptr, false);
  ASSERT_TRUE(turnUntil([&] { return atomSite_.heldCount() == 1 && formSite_.heldCount() == 1; }));
  // Passing no paths stops all running video shares rather than those of particular movies.
  KNSShareAPI::shareObject()->stopVideoShareWithFilePaths(std::nullopt);
  runUntil([&] { return outcome->calls > 0; });
  settle(0.3);
  EXPECT_EQ(outcome->calls, 1);
  EXPECT_EQ(outcome->statuses(), (std::vector<std::string>{"error", "error"}));
  // The cancelled uploads made their error calls, with empty data.
  EXPECT_EQ(errorCalls(atomSite_), (std::vector<std::string>{""}));
  EXPECT_EQ(errorCalls(formSite_), (std::vector<std::string>{""}));
  EXPECT_TRUE(KNSShareModel::shareShareMode()->m_videoQueue().empty());
  atomSite_.releaseAll();
  formSite_.releaseAll();
}

TEST_F(ShareFacadeTest, ProgressIsTheBodyFractionSent) {
  // At 25165824 bytes the body goes out in many steps, so there are several progress reports and
  // the first one lies well below half.
  const std::string movie = patternFile("big.mov", 24 * 1024 * 1024);
  setTemplates({atomSite_.uploadTemplate("21", movie)});
  // An unknown movie gives an empty map, whereas passing no list at all gives no map.
  EXPECT_TRUE(KNSShareAPI::shareObject()->getVideoShareProgressWith(std::vector<std::string>{movie})->empty());
  EXPECT_FALSE(KNSShareAPI::shareObject()->getVideoShareProgressWith(std::nullopt));
  auto log = std::make_shared<sharetest::ProgressLog>(movie);
  auto outcome = share(movie, {youtube_}, Value(), log, false);
  // The upload joins the queue in the turn that handles the job's reply; what it sends is reported
  // in later turns, so right after that turn nothing has been counted yet.
  ASSERT_TRUE(runUntil([] { return !KNSShareModel::shareShareMode()->m_videoQueue().empty(); }));
  // The map is keyed by path, so naming the same movie twice still gives one entry.
  auto before = KNSShareAPI::shareObject()->getVideoShareProgressWith(std::vector<std::string>{movie, movie});
  ASSERT_EQ(before->size(), 1u);
  EXPECT_EQ(before->at(movie), 0.0f);
  runUntil([&] { return outcome->calls > 0; }, 60.0);
  EXPECT_EQ(outcome->statuses(), (std::vector<std::string>{"finish"}));
  ASSERT_GE(log->reports.size(), 2u);
  // The query gives what the site's listener heard: the share of the body sent, rising to 1.
  EXPECT_LT(log->reports.front().fraction, 0.5f);
  for (const auto& report : log->reports) {
    // The queried value is checked first because it is optional and the next line dereferences it.
    ASSERT_TRUE(report.queried);
    EXPECT_FLOAT_EQ(*report.queried, report.fraction);
    EXPECT_EQ(report.site, "Youtube");
  }
  EXPECT_FLOAT_EQ(log->reports.back().fraction, 1.0f);
  // A finished upload has left: no entry.
  EXPECT_TRUE(KNSShareAPI::shareObject()->getVideoShareProgressWith(std::vector<std::string>{movie})->empty());
}

TEST_F(ShareFacadeTest, RecordedMovieToBothSites) {
  const std::string movie = recordMovie("recorded.mov", 640, 360, 2.0, true);
  setTemplates({atomSite_.uploadTemplate("21", movie), formSite_.uploadTemplate("22", movie)});
  auto log = std::make_shared<sharetest::ProgressLog>(movie);
  auto outcome = share(movie, {youtube_, facebook_},
                       json(R"({"share_src_obj_caption":"Evening walk","share_src_obj_desc":"Recorded today"})"), log);
  // Stops the test here if the completion did not come exactly once, since the code below reads
  // the result and the received uploads.
  ASSERT_EQ(outcome->calls, 1);
  EXPECT_TRUE(outcome->done);
  EXPECT_EQ(outcome->statuses(), (std::vector<std::string>{"finish", "finish"}));

  const auto movieBytes = std::filesystem::file_size(movie);
  auto atom = atomSite_.received().at(0);
  // Comparing sizes on both sites shows that the movie arrived whole. The caption given to share()
  // becomes the Atom title.
  EXPECT_EQ(atom.movie.size(), movieBytes);
  EXPECT_EQ(atom.title, "Evening walk");
  auto form = formSite_.requests().at(0);
  ASSERT_EQ(form.files.size(), 1u);
  EXPECT_EQ(form.files[0].content.size(), movieBytes);

  // From here on the test only prints what was sent and received, for reading by eye; no further
  // checks are made.
  std::cout << "movie " << movie << " (" << movieBytes << " bytes)\n";
  for (const auto& report : log->reports) {
    std::cout << "  progress " << report.site << " " << report.fraction << "\n";
  }
  for (const auto& entry : outcome->result->share_result) {
    std::cout << "  result " << entry.share_info->m_share_site_enname() << " " << entry.share_status.value_or("")
              << "\n";
  }
  std::cout << "  atom site: Content-Type " << atomSite_.requests().at(0).header("Content-Type") << ", Slug "
            << atomSite_.requests().at(0).header("Slug") << ", title \"" << atom.title << "\", description \""
            << atom.description << "\", category " << atom.category << ", movie part " << atom.movie.size()
            << " bytes\n";
  std::cout << "  form site: field " << form.files[0].fieldName << ", file " << form.files[0].fileName << " ("
            << form.files[0].contentType << ", " << form.files[0].content.size() << " bytes), title \""
            << form.field("title") << "\"\n";
}

}  // namespace
