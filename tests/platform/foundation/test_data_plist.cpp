#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "platform/foundation/PropertyList.h"
#include "support/TempHome.h"

using foundation::Date;
using foundation::PropertyList;
using foundation::Value;

namespace fs = std::filesystem;

namespace {

// Every kind a property list holds, nested, with the edge values of each.
Value everyKind() {
  Value inner = Value::dictionary();
  inner.set("flag", false);
  inner.set("empty array", Value::array());
  inner.set("empty dictionary", Value::dictionary());
  inner.set("nested", Value(Value::Array{Value(Value::Array{Value(1)}), Value("deep")}));

  Value root = Value::dictionary();
  root.set("true", true);
  root.set("zero", 0);
  root.set("negative", -5);
  root.set("max", std::numeric_limits<std::int64_t>::max());
  root.set("min", std::numeric_limits<std::int64_t>::min());
  root.set("real", 0.1);
  root.set("third", 1.0 / 3.0);
  root.set("negative real", -2.5e-300);
  root.set("empty string", "");
  root.set("unicode", "恭喜发财 naïve");
  root.set("markup", "<key>a & b</key> \"quoted\"");
  root.set("bytes", Value(Value::Bytes{0, 1, 2, 0xfe, 0xff}));
  root.set("no bytes", Value(Value::Bytes{}));
  root.set("date", Value(Date(631152000.0)));  // 2021-01-01, whole seconds
  root.set("early date", Value(Date(-86400.0 * 365)));
  root.set("inner", inner);
  return root;
}

// Equality treats 1 and 1.0 alike; a round trip must also keep each value's kind.
void expectSameKinds(const Value& a, const Value& b, const std::string& where) {
  ASSERT_EQ(a.kind(), b.kind()) << "at " << where;
  if (const auto* d = a.asDictionary()) {
    for (const auto& [key, value] : *d) expectSameKinds(value, b.get(key), where + "/" + key);
  } else if (const auto* arr = a.asArray()) {
    for (std::size_t i = 0; i < arr->size(); ++i) expectSameKinds((*arr)[i], b.at(i), where + "/" + std::to_string(i));
  }
}

std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

class PlistForms : public testsupport::TempHomeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PlistForms, EveryKindSurvivesAWriteAndARead) {
  const bool binary = GetParam();
  const Value original = everyKind();
  const std::string path = home_.file("every.plist");
  const auto written = binary ? PropertyList::writeBinary(path, original) : PropertyList::writeXml(path, original);
  ASSERT_TRUE(written) << written.error();

  const auto bytes = foundation::readFileContents(path);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->rfind(binary ? "bplist00" : "<?xml", 0), 0u);

  const auto read = PropertyList::readFile(path);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, original);
  expectSameKinds(original, *read, "");
}

INSTANTIATE_TEST_SUITE_P(Plist, PlistForms, ::testing::Values(false, true),
                         [](const auto& testCase) { return testCase.param ? "Binary" : "Xml"; });

TEST(PlistTest, XmlKeepsWholeSecondsOfADateBinaryTheFraction) {
  const Value date(Date(12.75));
  const auto xml = PropertyList::read(*PropertyList::toXml(date));
  const auto binary = PropertyList::read(*PropertyList::toBinary(date));
  ASSERT_TRUE(xml && binary);
  EXPECT_EQ(xml->dateValue(), Date(12.0));
  EXPECT_EQ(binary->dateValue(), Date(12.75));
}

TEST(PlistTest, NullHasNoFormAndTheErrorSaysWhere) {
  testsupport::TempHome home;
  Value root = Value::dictionary();
  root.set("outer", Value(Value::Array{Value(1), Value()}));
  const auto xml = PropertyList::toXml(root);
  ASSERT_FALSE(xml);
  EXPECT_NE(xml.error().find("outer/1"), std::string::npos) << xml.error();

  const std::string path = home.file("null.plist");
  EXPECT_FALSE(PropertyList::writeXml(path, root));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(PropertyList::toBinary(Value()));
  EXPECT_FALSE(PropertyList::toXml(Value(Date(1e12))));  // beyond what the format can date
}

TEST(PlistTest, DamagedInputIsAnError) {
  const std::string cases[] = {
      "",
      "garbage",
      "bplist00" + std::string(40, 'x'),
      "<?xml version=\"1.0\"?><plist><dict><key>a</key><string>x",
      std::string("\0\0\0\0", 4),
  };
  for (const auto& bytes : cases) {
    const auto read = PropertyList::read(bytes);
    EXPECT_FALSE(read) << "accepted: " << bytes;
    EXPECT_FALSE(read.error().empty());
    EXPECT_TRUE(read.value().isNull());
  }
  EXPECT_FALSE(PropertyList::readFile("/nonexistent/folder/x.plist"));
}

TEST(PlistTest, AtomicWriteReplacesTheFileAndLeavesNoTemporaryFile) {
  testsupport::TempHome home;
  const std::string path = home.file("list.plist");
  ASSERT_TRUE(PropertyList::writeXml(path, Value(Value::Array{Value("old")}), 0600));
  ASSERT_TRUE(PropertyList::writeXml(path, Value(Value::Array{Value("new")}), 0600));
  EXPECT_EQ(*PropertyList::readFile(path), Value(Value::Array{Value("new")}));
  EXPECT_EQ(filesIn(home.path()), std::vector<std::string>{"list.plist"});
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const auto intoMissingFolder = PropertyList::writeXml(home.file("missing/list.plist"), Value(1));
  EXPECT_FALSE(intoMissingFolder);
  EXPECT_NE(intoMissingFolder.error().find("missing/list.plist"), std::string::npos);
}

void expectOldFileKept(const std::string& folder) {
  EXPECT_EQ(*PropertyList::readFile(folder + "/keep.plist"), Value("old"));
  EXPECT_EQ(filesIn(folder), std::vector<std::string>{"keep.plist"});
}

TEST(PlistTest, FailedWriteIntoAnUnwritableFolderKeepsTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders; see the file-size case";
  testsupport::TempHome home;
  const std::string folder = home.file("ro");
  fs::create_directories(folder);
  ASSERT_TRUE(PropertyList::writeXml(folder + "/keep.plist", Value("old")));
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(PropertyList::writeXml(folder + "/keep.plist", Value("new")));
  fs::permissions(folder, fs::perms::owner_all);
  expectOldFileKept(folder);
}

TEST(PlistTest, WriteThatFailsHalfwayKeepsTheOldFile) {
  testsupport::TempHome home;
  const std::string folder = home.file("full");
  fs::create_directories(folder);
  ASSERT_TRUE(PropertyList::writeXml(folder + "/keep.plist", Value("old")));

  // A file-size limit makes the write fail part way, as a full disk would; it holds for root too.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &previous);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto status = PropertyList::writeXml(folder + "/keep.plist", Value(std::string(100000, 'n')));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_FALSE(status);
  EXPECT_NE(status.error().find("write"), std::string::npos) << status.error();
  expectOldFileKept(folder);
}

}  // namespace
