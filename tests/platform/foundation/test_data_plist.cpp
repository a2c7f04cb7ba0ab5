/*
 * Drives PropertyList through its XML and binary forms and checks that a Value comes back equal
 * and with the same kinds, and that unusable input ends in an error. The parameterized test sends
 * one tree of edge values through a file in both forms; the plain tests cover dates, null, damaged
 * bytes, nesting depth and shared references. The last ones write over an existing file and, when
 * the write fails, expect the old content and no leftover file. Those that change folder
 * permissions or process limits put them back before they inspect the folder.
 */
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
#include "plist_nesting.h"
#include "support/TempHome.h"

using foundation::Date;
using foundation::PropertyList;
using foundation::Value;
using plisttest::binaryArrays;
using plisttest::binaryNesting;
using plisttest::xmlNesting;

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
  // Neither 0.1 nor 1/3 is exact in binary, and the result is compared with ==, so the XML text
  // must carry enough digits to restore the very same double.
  root.set("real", 0.1);
  root.set("third", 1.0 / 3.0);
  root.set("negative real", -2.5e-300);
  root.set("empty string", "");
  root.set("unicode", "恭喜发财 naïve");
  root.set("markup", "<key>a & b</key> \"quoted\"");
  root.set("bytes", Value(Value::Bytes{0, 1, 2, 0xfe, 0xff}));
  root.set("no bytes", Value(Value::Bytes{}));
  root.set("date", Value(Date(631152000.0)));  // 2021-01-01, whole seconds
  // 365 days before the reference date is 2000-01-02, so the seconds are negative. Dates in this
  // tree must be whole seconds, because XML drops the fraction and the equality check would fail.
  root.set("early date", Value(Date(-86400.0 * 365)));
  root.set("inner", inner);
  return root;
}

// Equality treats 1 and 1.0 alike; a round trip must also keep each value's kind.
void expectSameKinds(const Value& a, const Value& b, const std::string& where) {
  // A fatal assertion only leaves the current call: a mismatch ends this branch, while the callers
  // go on with its siblings.
  ASSERT_EQ(a.kind(), b.kind()) << "at " << where;
  if (const auto* d = a.asDictionary()) {
    // Only the keys of a are visited. A key missing from b reads as null and fails the kind check,
    // but an extra key in b goes unnoticed here, so callers compare with == as well.
    for (const auto& [key, value] : *d) expectSameKinds(value, b.get(key), where + "/" + key);
  } else if (const auto* arr = a.asArray()) {
    for (std::size_t i = 0; i < arr->size(); ++i) expectSameKinds((*arr)[i], b.at(i), where + "/" + std::to_string(i));
  }
}

// The iteration order is unspecified; sort the names before comparing against more than one.
std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

// The parameter picks the form: true for binary, false for XML.
class PlistForms : public testsupport::TempHomeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PlistForms, EveryKindSurvivesAWriteAndARead) {
  const bool binary = GetParam();
  const Value original = everyKind();
  const std::string path = home_.file("every.plist");
  const auto written = binary ? PropertyList::writeBinary(path, original) : PropertyList::writeXml(path, original);
  ASSERT_TRUE(written) << written.error();

  const auto bytes = foundation::readFileContents(path);
  ASSERT_TRUE(bytes);
  // With a start position of 0, rfind can match only at the very beginning, so this is a
  // starts-with test.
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
  // 12.75 becomes 12, not 13: the fraction is cut off, not rounded.
  EXPECT_EQ(xml->dateValue(), Date(12.0));
  EXPECT_EQ(binary->dateValue(), Date(12.75));
}

TEST(PlistTest, NullHasNoFormAndTheErrorSaysWhere) {
  testsupport::TempHome home;
  Value root = Value::dictionary();
  // The null is the second element of the array under "outer", so the error names the path
  // outer/1.
  root.set("outer", Value(Value::Array{Value(1), Value()}));
  const auto xml = PropertyList::toXml(root);
  ASSERT_FALSE(xml);
  EXPECT_NE(xml.error().find("outer/1"), std::string::npos) << xml.error();

  const std::string path = home.file("null.plist");
  EXPECT_FALSE(PropertyList::writeXml(path, root));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(PropertyList::toBinary(Value()));
  // 1e12 seconds is roughly 31,700 years after 2001.
  EXPECT_FALSE(PropertyList::toXml(Value(Date(1e12))));  // beyond what the format can date
}

TEST(PlistTest, DamagedInputIsAnError) {
  // The explicit length in the last case keeps its four zero bytes; built from a plain literal,
  // the string would end at the first one and repeat the empty case.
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
    // A failed read still has a value to ask for, and it must be null rather than a partly built
    // tree.
    EXPECT_TRUE(read.value().isNull());
  }
  EXPECT_FALSE(PropertyList::readFile("/nonexistent/folder/x.plist"));
}

// Wraps an empty array levels - 1 times, so nestedArrays(3) is [[[]]]. Anything below 2 gives the
// single empty array.
Value nestedArrays(int levels) {
  Value value = Value::array();
  for (int i = 1; i < levels; ++i) value = Value(Value::Array{value});
  return value;
}

// libplist parses and frees recursively: a list this deep must be refused before it gets there,
// or the process ends on the stack.
TEST(PlistTest, ListsNestedTooDeepAreRefusedBeforeTheyAreParsed) {
  // Far beyond the limit, to show that the check itself copes with such depth; the "one level too
  // deep" cases below pin the exact boundary.
  constexpr int kHostile = 200000;
  const std::pair<const char*, std::string> cases[] = {
      {"XML arrays", xmlNesting(kHostile)},
      {"XML dictionaries", xmlNesting(kHostile, "<dict><key>k</key>", "</dict>")},
      {"binary arrays", binaryNesting(kHostile)},
      {"XML one level too deep", xmlNesting(PropertyList::kMaxDepth + 2)},
      {"binary one level too deep", binaryNesting(PropertyList::kMaxDepth + 2)},
  };
  for (const auto& [name, bytes] : cases) {
    const auto read = PropertyList::read(bytes);
    EXPECT_FALSE(read) << name;
    // The text matters as much as the failure: any other parse error would also make the read
    // fail, without showing that the depth check caught it.
    EXPECT_NE(read.error().find("deeper than 512"), std::string::npos) << name << ": " << read.error();
  }

  // The deepest list that can be written reads back, in both forms.
  const Value deepest = nestedArrays(PropertyList::kMaxDepth + 1);
  // kMaxDepth + 1 levels must pass and kMaxDepth + 2 must not: the outermost array counts as depth
  // 0, so the innermost of the accepted list sits at exactly kMaxDepth.
  for (const auto& bytes : {PropertyList::toXml(deepest), PropertyList::toBinary(deepest)}) {
    ASSERT_TRUE(bytes) << bytes.error();
    const auto read = PropertyList::read(*bytes);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, deepest);
  }
  EXPECT_FALSE(PropertyList::toXml(nestedArrays(PropertyList::kMaxDepth + 2)));
}

TEST(PlistTest, TheNestingCountReadsMarkupAsTheParserDoes) {
  // 1000 opening tags are well past the limit of 512, so a counter that took them for markup would
  // refuse the readable lists below.
  const std::string many = [] {
    std::string s;
    for (int i = 0; i < 1000; ++i) s += "<array>";
    return s;
  }();
  const std::string head = R"(<?xml version="1.0"?><!DOCTYPE plist PUBLIC "-//x//EN" "x.dtd"><plist version="1.0">)";
  // Nesting that is only text: in a comment, in a CDATA section, escaped in a string.
  const std::pair<std::string, Value> readable[] = {
      {head + "<array><!--" + many + "--><array/></array></plist>", Value(Value::Array{Value::array()})},
      {head + "<array><string><![CDATA[" + many + "]]></string></array></plist>", Value(Value::Array{Value(many)})},
      {head + "<array><string>&lt;array&gt; > </string></array></plist>", Value(Value::Array{Value("<array> > ")})},
  };
  for (const auto& [xml, expected] : readable) {
    const auto read = PropertyList::read(xml);
    ASSERT_TRUE(read) << read.error() << " in " << xml.substr(0, 160);
    EXPECT_EQ(*read, expected);
  }
  // Markup that another reading could split differently is refused rather than guessed at: a
  // quote left open (libplist steps over quoted text), a '<' inside a tag, an internal DOCTYPE.
  const std::string refused[] = {
      head + R"(<array a="/>">)" + many + "</plist>",
      head + "<array <array>></array></plist>",
      R"(<?xml version="1.0"?><!DOCTYPE plist [ <!ENTITY a "b"> ]><plist><array/></plist>)",
      R"(<?xml a="?>"?><plist><array/></plist>)",
  };
  // The last case has a quoted "?>" within the XML declaration, where a scan that ignores quotes
  // would end the declaration too early.
  for (const auto& xml : refused) EXPECT_FALSE(PropertyList::read(xml)) << xml.substr(0, 120);
}

TEST(PlistTest, BinaryListsThatExpandWithoutBoundOrHoldThemselvesAreRefused) {
  // 40 arrays, each holding the next twice: 80 bytes of references standing for 2^40 arrays.
  const auto expanding = PropertyList::read(binaryNesting(40, 2));
  EXPECT_FALSE(expanding);
  EXPECT_NE(expanding.error().find("too many values"), std::string::npos) << expanding.error();
  // Each inner list holds the object numbers one array refers to: array 0 refers to 1 and array 1
  // back to 0, a cycle that would never finish expanding.
  const auto looping = PropertyList::read(binaryArrays({{1}, {0}}));
  EXPECT_FALSE(looping);
  EXPECT_NE(looping.error().find("holds itself"), std::string::npos) << looping.error();
  EXPECT_FALSE(PropertyList::read(binaryArrays({{7}})));  // a reference to no object

  // Shared references within bounds are fine: the same empty array twenty times.
  const auto shared = PropertyList::read(binaryArrays({std::vector<std::uint64_t>(20, 1), {}}));
  ASSERT_TRUE(shared) << shared.error();
  EXPECT_EQ(shared->asArray()->size(), 20u);
}

TEST(PlistTest, AtomicWriteReplacesTheFileAndLeavesNoTemporaryFile) {
  testsupport::TempHome home;
  const std::string path = home.file("list.plist");
  ASSERT_TRUE(PropertyList::writeXml(path, Value(Value::Array{Value("old")}), 0600));
  ASSERT_TRUE(PropertyList::writeXml(path, Value(Value::Array{Value("new")}), 0600));
  EXPECT_EQ(*PropertyList::readFile(path), Value(Value::Array{Value("new")}));
  // The listing has to match exactly, so a temporary file left beside the target would show up as
  // a second name.
  EXPECT_EQ(filesIn(home.path()), std::vector<std::string>{"list.plist"});
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file-type bits that st_mode also carries. 0600 has no group or other bits,
  // so a usual umask such as 022 doesn't alter it.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The parent folder isn't created on demand; the error has to name the target path.
  const auto intoMissingFolder = PropertyList::writeXml(home.file("missing/list.plist"), Value(1));
  EXPECT_FALSE(intoMissingFolder);
  EXPECT_NE(intoMissingFolder.error().find("missing/list.plist"), std::string::npos);
}

// Expects that the caller has written "old" to keep.plist as the only file in the folder.
void expectOldFileKept(const std::string& folder) {
  EXPECT_EQ(*PropertyList::readFile(folder + "/keep.plist"), Value("old"));
  EXPECT_EQ(filesIn(folder), std::vector<std::string>{"keep.plist"});
}

TEST(PlistTest, FailedWriteIntoAnUnwritableFolderKeepsTheOldFile) {
  // Permission bits don't stop root, so the write below would succeed and the test would fail for
  // the wrong reason.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders; see the file-size case";
  testsupport::TempHome home;
  const std::string folder = home.file("ro");
  fs::create_directories(folder);
  ASSERT_TRUE(PropertyList::writeXml(folder + "/keep.plist", Value("old")));
  // Read and execute still allow listing the folder and opening its files, but no entry can be
  // created, renamed or removed.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(PropertyList::writeXml(folder + "/keep.plist", Value("new")));
  // Write permission has to return before the folder's contents can be deleted again.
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
  // By default SIGXFSZ ends the process. Ignored, it lets the write return an error instead, so
  // this must be in place before the limit drops.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &previous);
  // Only the soft limit is lowered; the hard limit stays, so that an unprivileged process may
  // raise the soft one again.
  rlimit small = saved;
  // The text alone takes 100000 bytes, so the file can't fit within 4096 and the write breaks off
  // part way.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked later, because the limit holds for the whole process and would
  // also hit test output sent to a file.
  const auto status = PropertyList::writeXml(folder + "/keep.plist", Value(std::string(100000, 'n')));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_FALSE(status);
  EXPECT_NE(status.error().find("write"), std::string::npos) << status.error();
  expectOldFileKept(folder);
}

}  // namespace
