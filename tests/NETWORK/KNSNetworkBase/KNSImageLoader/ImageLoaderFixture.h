#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "NETWORK/KNSNetworkBase/KNSImageLoader/LumoImageLoader.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/Image.h"
#include "platform/ui/UiTest.h"
#include "support/TempHome.h"
#include "tools/fakeservice/FakeImageNode.h"
#include "tools/fakeservice/TestPki.h"

namespace imagetest {

// A picture of one colour.
inline std::shared_ptr<ui::Image> solid(uint8_t r, uint8_t g, uint8_t b, int size = 8) {
  auto image = std::make_shared<ui::Image>(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      uint8_t* p = image->at(x, y);
      p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
  return image;
}

inline std::string bytesOf(const std::vector<uint8_t>& data) { return std::string(data.begin(), data.end()); }

// The red of the picture's middle pixel.
inline int redOf(const ui::Image& image) { return image.at(image.pixelWidth() / 2, image.pixelHeight() / 2)[0]; }

// Every notification an observer heard, in order, with whether the URL was still loading then.
class RecordingObserver : public LumoImageLoaderObserver {
 public:
  explicit RecordingObserver(unsigned events = DidLoad | DidFailToLoad | DidReceiveResponse | DidReceiveData)
      : events_(events) {}
  unsigned observedEvents() const override { return events_; }
  void imageLoaderDidLoad(const LumoImageNotification& n) override { note("loaded", n); }
  void imageLoaderDidFailToLoad(const LumoImageNotification& n) override { note("failed", n); }
  void imageLoaderDidReceiveResponse(const LumoImageNotification& n) override { note("response", n); }
  void imageLoaderDidReceiveData(const LumoImageNotification& n) override { note("data", n); }

  bool ended() const { return count("loaded") + count("failed") > 0; }
  int count(const std::string& kind) const {
    int n = 0;
    for (const auto& k : kinds)
      if (k == kind) ++n;
    return n;
  }
  const LumoImageNotification* last(const std::string& kind) const {
    for (size_t i = kinds.size(); i-- > 0;)
      if (kinds[i] == kind) return &heard[i];
    return nullptr;
  }

  std::vector<std::string> kinds;
  std::vector<LumoImageNotification> heard;
  std::vector<bool> loadingWhenHeard;

 private:
  void note(const char* kind, const LumoImageNotification& n) {
    kinds.push_back(kind);
    heard.push_back(n);
    loadingWhenHeard.push_back(LumoImageLoader::sharedImageLoader().isLoadingImageURL(n.imageURL));
  }
  unsigned events_;
};

// The main loop on a virtual clock, a home of its own (the cache lives there), a client that
// trusts the test authority, and an image node serving a red PNG, a green JPEG, an HTML page, a
// blue gzip-encoded PNG and a PNG without a Content-Length.
class ImageLoaderTest : public ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    const std::string ca = home.file("test-ca.pem");
    ASSERT_TRUE(fakeservice::TestPki::shared().writeTrustedCaFile(ca));
    client = std::make_shared<net::HttpClient>();
    client->addTrustAnchorFile(ca);
    LumoImageLoader::sharedImageLoader().setHttpClient(client);
    using Delivery = fakeservice::FakeImageNode::Delivery;
    node.serve("/red.png", bytesOf(solid(255, 0, 0)->pngData()), "image/png");
    node.serve("/green.jpg", bytesOf(solid(0, 255, 0)->jpegData(0.9f)), "image/jpeg");
    node.serve("/page.html", "<html><body>not a picture</body></html>", "text/html");
    node.serve("/blue.png", bytesOf(solid(0, 0, 255)->pngData()), "image/png", Delivery::Gzip);
    node.serve("/chunked.png", bytesOf(solid(128, 0, 0)->pngData()), "image/png", Delivery::NoLength);
    ASSERT_TRUE(node.start());
  }
  void TearDown() override {
    LumoImageLoader::sharedImageLoader().setHttpClient(nullptr);
    UiTest::TearDown();
  }

  // Turns the main loop (on the virtual clock) until `done`, for at most 20 s.
  bool waitFor(const std::function<bool()>& done) {
    const bool ok = foundation::RunLoop::main().runUntil(done, 20.0);
    EXPECT_TRUE(ok) << "timed out";
    return ok;
  }

  std::string url(const std::string& path) const { return node.url(path); }
  LumoImageLoader& loader() { return LumoImageLoader::sharedImageLoader(); }

  testsupport::TempHome home;
  std::shared_ptr<net::HttpClient> client;
  fakeservice::FakeImageNode node;
};

}  // namespace imagetest
