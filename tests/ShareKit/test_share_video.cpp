/*
 * Shares movies to fake video sites and checks what the sites received and what the share
 * reported. A test stores a site, writes a movie file, registers an upload template for that
 * site's id and then calls share, which returns the collected outcome. One fake site takes an Atom
 * entry and the movie in a multipart/related body, the other takes a form with a file part. The
 * fake servers log requests and can be scripted to answer differently, so logs and scripts have to
 * be cleared where one test runs several shares.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ShareVideoTestSupport.h"

using foundation::Value;
using sharetest::json;

namespace {

using fakeservice::FakeAtomVideoSite;
using fakeservice::FakeFormVideoSite;

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The empty braces make an end-of-stream iterator, so this reads to the end of the file. A file
  // that cannot be opened gives an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ShareUploadTest : public sharetest::ShareVideoTest {};

TEST_F(ShareUploadTest, AtomUploadIsStreamedByteForByte) {
  auto site = storeSite("Youtube", "11");
  // 3 * 1024 * 1024 + 17 is 3,145,745 bytes. The extra 17 keep the size off a round block
  // boundary, so a last short piece has to be sent too.
  const std::string movie = patternFile("movie.mov", 3 * 1024 * 1024 + 17);
  // The template is looked up for the site being shared to, so it must be in place before share is
  // called.
  setTemplates({atomSite_.uploadTemplate("11", movie)});
  auto outcome = share(movie, {site});
  ASSERT_EQ(outcome->calls, 1);
  EXPECT_EQ(outcome->statuses(), (std::vector<std::string>{"finish"}));

  auto requests = atomSite_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  auto received = atomSite_.received().at(0);
  EXPECT_TRUE(received.boundaryQuoted);
  EXPECT_EQ(request.header("Content-Type"), "multipart/related; boundary=\"" + received.boundary + "\"");
  // The boundary is not known beforehand, so it is taken from the request that arrived. The entry
  // comes from the payload builder itself; this comparison therefore proves the framing and the
  // movie bytes, and the title and category checks further down prove the entry.
  const std::string expected =
      "--" + received.boundary + "\r\nContent-Type: application/atom+xml; charset=UTF-8\r\n\r\n" +
      KNSShareModel::xmlPayloadWithTitle("share", "share ...", nullptr, "") + "\r\n--" + received.boundary +
      "\r\nContent-Type: video/mp4\r\nContent-Transfer-Encoding: binary\r\n\r\n" + contents(movie) + "\r\n--" +
      received.boundary + "--\r\n";
  // Compares with == inside EXPECT_TRUE so that a failure prints the two sizes and not megabytes
  // of movie data.
  EXPECT_TRUE(request.body == expected) << "body of " << request.body.size() << " bytes, expected " << expected.size();
  EXPECT_EQ(request.header("Content-Length"), std::to_string(expected.size()));
  // The Slug header carries the full path of the movie, not just its file name.
  EXPECT_EQ(request.header("Slug"), movie);
  EXPECT_EQ(request.header("Authorization"), "Bearer site-token");
  EXPECT_EQ(received.title, "share");
  EXPECT_EQ(received.description, "share ...");
  // The payload above was built with a null category, and Film is what arrives in that case.
  EXPECT_EQ(received.category, "Film");
  EXPECT_EQ(received.keywords, "");
}

TEST_F(ShareUploadTest, AtomEntryHoldsAnyTitle) {
  auto site = storeSite("Youtube", "11");
  auto category = shareStore()->insertCategory();
  // The texts in this test are full of characters that have meaning in XML, and ]]> would end a
  // CDATA section early. They must come out of the parsed entry exactly as they went in.
  category->setM_term("Music&<Art>");
  category->setM_sharesite(site);
  site->setM_default_category(category);
  shareStore()->commit();
  const std::string movie = patternFile("movie.mov", 1000);
  setTemplates({atomSite_.uploadTemplate("11", movie)});
  auto outcome = share(
      movie, {site}, json(R"({"share_src_obj_caption":"a]]><b","share_src_obj_desc":"","share_src_obj_cat":"x<y&z"})"));
  EXPECT_EQ(outcome->statuses(), (std::vector<std::string>{"finish"}));
  auto received = atomSite_.received().at(0);
  EXPECT_TRUE(received.atomParsed) << received.atomEntry;
  EXPECT_EQ(received.title, "a]]><b");
  // An empty description still arrives as three dots.
  EXPECT_EQ(received.description, "...");
  // The share's own category text ends up in the keywords, while the entry's category comes from
  // the site's default category.
  EXPECT_EQ(received.keywords, "x<y&z");
  EXPECT_EQ(received.category, "Music&<Art>");
  // The job carried the title and the share's own entries.
  auto job = envelopesOf("share_video_add_p3p").at(0).get("params").at(0);
  EXPECT_EQ(job.get("share_src_obj_caption"), Value("a]]><b"));
  EXPECT_EQ(job.get("share_src_obj_local_id"), Value(movie));
  // The ids go out as an array of texts even for a single site.
  EXPECT_EQ(job.get("share_setting_ids"), json(R"(["11"])"));
  EXPECT_EQ(job.get("share_cmd"), Value("video_share"));
  EXPECT_FALSE(job.has("sharekit_videopath"));
}

TEST_F(ShareUploadTest, OutcomesPerSite) {
  const struct {
    const char* name;
    bool atom;
    fakeservice::RouteScript script;
    // When false, the fake site gives its normal answer and the script field is ignored.
    bool useScript;
    const char* status;
    // The data of the error calls expected at the fake site. {} means no such call, while {""}
    // means one call with empty data, as happens when the connection drops before a reply.
    std::vector<std::string> errorData;
    // A successful share sends none. A failed Atom upload sends one with or without a reply, but a
    // failed form upload sends one only when a reply came.
    std::size_t refreshes;
  } cases[] = {
      {"atom 201", true, {}, false, "finish", {}, 0},
      {"atom 200",
       true,
       [] {
         fakeservice::RouteScript s;
         s.status = 200;
         s.body = "{}";
         return s;
       }(),
       true,
       "error",
       {R"({"status":200})"},
       1},
      {"atom dropped",
       true,
       [] {
         fakeservice::RouteScript s;
         s.closeWithoutReply = true;
         return s;
       }(),
       true,
       "error",
       {""},
       1},
      {"form id", false, {}, false, "finish", {}, 0},
      {"form error in the reply",
       false,
       [] {
         fakeservice::RouteScript s;
         s.status = 200;
         s.body = R"({"message":"an error"})";
         return s;
       }(),
       true,
       "error",
       {R"({"status":200})"},
       1},
      {"form without reply",
       false,
       [] {
         fakeservice::RouteScript s;
         s.status = 200;
         s.body = "";
         return s;
       }(),
       true,
       "error",
       {R"({"status":200})"},
       1},
      {"form dropped",
       false,
       [] {
         fakeservice::RouteScript s;
         s.closeWithoutReply = true;
         return s;
       }(),
       true,
       "error",
       {""},
       0},
  };
  // Numbers the cases, so the seven rows use the site ids 100 to 106 and a movie file each. Sites
  // from earlier rows stay in the store and must not be mixed up with the current one.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, error calls logged for an earlier row would be counted again, and its scripted
    // reply would answer this row's upload.
    atomSite_.clearLog();
    formSite_.clearLog();
    atomSite_.clearScripts();
    formSite_.clearScripts();
    const std::string id = std::to_string(100 + n);
    auto site = storeSite(c.atom ? "Youtube" : "Facebook", id);
    const std::string movie = patternFile("movie" + id + ".mov", 20000);
    // The two sites have different types, and the conditional needs a common one. Casting one side
    // to the base lets the other convert to it.
    fakeservice::FakeNode& node = c.atom ? static_cast<fakeservice::FakeNode&>(atomSite_) : formSite_;
    if (c.useScript) node.script(c.atom ? FakeAtomVideoSite::kUploadPath : FakeFormVideoSite::kUploadPath, c.script);
    setTemplates({c.atom ? atomSite_.uploadTemplate(id, movie) : formSite_.uploadTemplate(id, movie)});
    // The counter runs on through the whole test, so the row is judged by the difference.
    const std::size_t refreshesBefore = refreshesSent();
    auto outcome = share(movie, {site});
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_TRUE(outcome->done);
    EXPECT_EQ(outcome->statuses(), (std::vector<std::string>{c.status}));
    EXPECT_EQ(errorCalls(node), c.errorData);
    EXPECT_EQ(refreshesSent() - refreshesBefore, c.refreshes);
    ++n;
  }
}

TEST_F(ShareUploadTest, FormUploadSendsTheMovieAsAFilePart) {
  auto site = storeSite("Facebook", "12");
  const std::string movie = patternFile("clip.MOV", 50000);
  setTemplates({formSite_.uploadTemplate("12", movie)});
  auto outcome = share(movie, {site});
  EXPECT_EQ(outcome->statuses(), (std::vector<std::string>{"finish"}));
  auto request = formSite_.requests().at(0);
  ASSERT_EQ(request.files.size(), 1u);
  EXPECT_EQ(request.files[0].fieldName, "source");
  EXPECT_EQ(request.files[0].fileName, "clip.MOV");
  // The type follows from the extension, and the capitals in .MOV make no difference.
  EXPECT_EQ(request.files[0].contentType, "video/quicktime");
  EXPECT_TRUE(request.files[0].content == contents(movie));
  // This field was set by the template and not by the share, and it has to pass through to the
  // form.
  EXPECT_EQ(request.field("title"), "from the template");
  EXPECT_EQ(request.field("access_token"), "site-token");
}

}  // namespace
