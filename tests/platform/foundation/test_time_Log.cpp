/*
 * Tests the log by capturing what is written. LogCapture objects can nest and see lines from other
 * threads, and the stderr route is checked through gtest's own capture of the stream.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/foundation/Log.h"

namespace foundation {
namespace {

TEST(TimeLog, CaptureRecordsFormattedLinesWithFileAndLine) {
  LogCapture outer;
  {
    LogCapture inner;
    log("KOGLProgram.cpp", 42, "Failed to link program: %d", 7);
    // The outer capture records this line too, which is why it counts two lines below.
    EXPECT_EQ(inner.messages(), (std::vector<std::string>{"Failed to link program: 7"}));
  }
  std::thread([] { FOUNDATION_LOG("from a worker %s\n", "thread"); }).join();
  auto lines = outer.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].file, "KOGLProgram.cpp");
  EXPECT_EQ(lines[0].line, 42);
  EXPECT_EQ(lines[1].message, "from a worker thread");  // trailing newline dropped
  EXPECT_TRUE(outer.contains("link program"));
  EXPECT_FALSE(outer.contains("nothing like this"));
}

TEST(TimeLog, LongMessagesAreWhole) {
  LogCapture capture;
  // Long enough to overflow a typical fixed formatting buffer, so a cut message would show.
  const std::string path(3000, 'p');
  log(__FILE__, __LINE__, "cannot open %s (%d)", path.c_str(), 2);
  ASSERT_EQ(capture.messages().size(), 1u);
  EXPECT_EQ(capture.messages()[0], "cannot open " + path + " (2)");
}

TEST(TimeLog, StderrRouteWritesFileBaseNameLineAndMessage) {
  // The route outlives the test, so it is saved here and put back before the checks.
  const LogRoute previous = logRoute();
  setLogRoute(LogRoute::Stderr);
  testing::internal::CaptureStderr();
  log("/src/classes/KOGLRender.cpp", 9, "frame %dx%d", 640, 480);
  std::string written = testing::internal::GetCapturedStderr();
  setLogRoute(LogRoute::None);
  testing::internal::CaptureStderr();
  log("/src/classes/KOGLRender.cpp", 10, "silent");
  std::string silent = testing::internal::GetCapturedStderr();
  setLogRoute(previous);
  EXPECT_EQ(written, "KOGLRender.cpp:9: frame 640x480\n");
  EXPECT_EQ(silent, "");
}

}  // namespace
}  // namespace foundation
