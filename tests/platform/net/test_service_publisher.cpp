#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/net/ServicePublisher.h"

namespace {

// Where no DNS-SD daemon answers (as in a build container) publishing says so once and leaves
// nothing behind; where one does, the service is announced until it is withdrawn.
TEST(ServicePublisherTest, PublishesWhereADaemonAnswersAndOtherwiseLogsOnce) {
  foundation::LogCapture log;
  net::ServicePublisher publisher;
  const bool published = publisher.publish("_http._tcp", 45678, "quibcam test");
  EXPECT_EQ(publisher.isPublished(), published);
  if (!published) {
    int lines = 0;
    for (const auto& message : log.messages()) lines += message.find("not announced") != std::string::npos;
    EXPECT_EQ(lines, 1);
  }
  publisher.withdraw();
  EXPECT_FALSE(publisher.isPublished());
  publisher.withdraw();  // twice is harmless
}

}  // namespace
