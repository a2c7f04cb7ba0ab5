// The image loader against a fake image server: one download per URL for any number of
// observers, the notifications each observer asked for, the cache and its expiry on the virtual
// clock, failures, and cancelling.
#include <gtest/gtest.h>

#include <limits>

#include "ImageLoaderFixture.h"
#include "platform/security/Crypto.h"
#include "platform/store/KeyedCache.h"

namespace {

using imagetest::RecordingObserver;

// Runs loads on the one shared loader against the fixture's local image node. A test starts a
// load, then turns the main loop until its observer has heard "loaded" or "failed". The node's
// request count tells a download from a cache answer, and the virtual clock lets a test cross the
// cache's expiry without real waiting.
class LoaderTest : public imagetest::ImageLoaderTest {};

TEST_F(LoaderTest, TwoObserversShareOneDownloadAndHearEveryNotification) {
  RecordingObserver first, second;
  const std::string u = url("/red.png");
  loader().loadImageForURL(u, &first);
  loader().loadImageForURL(u, &second);
  EXPECT_TRUE(loader().isLoadingImageURL(u));
  waitFor([&] { return first.ended() && second.ended(); });

  // The second load joined the first while it was still pending, so the node saw a single request.
  EXPECT_EQ(node.requestCount("/red.png"), 1u);
  EXPECT_EQ(node.requests().at(0).header("Accept-Encoding"), "gzip");
  for (const RecordingObserver* o : {&first, &second}) {
    EXPECT_EQ(o->count("response"), 1);
    EXPECT_GE(o->count("data"), 1);
    ASSERT_EQ(o->count("loaded"), 1);
    EXPECT_EQ(o->kinds.back(), "loaded");
    const LumoImageNotification* loaded = o->last("loaded");
    EXPECT_EQ(loaded->imageURL, u);
    ASSERT_TRUE(loaded->image);
    EXPECT_EQ(imagetest::redOf(*loaded->image), 255);
    // The two sizes agree because this picture is sent unencoded and with its length; neither the
    // gzip nor the length-less delivery allows this comparison.
    EXPECT_EQ(o->last("data")->downloadedSize, static_cast<uint64_t>(o->last("response")->resourceSize));
    // Already no longer loading while the loaded notification is delivered.
    EXPECT_FALSE(o->loadingWhenHeard.back());
  }
  EXPECT_FALSE(loader().isLoadingImageURL(u));
  EXPECT_TRUE(loader().hasLoadedImageURL(u));
}

TEST_F(LoaderTest, AnObserverHearsOnlyWhatItImplements) {
  // With this mask a failure would go unrecorded: ended() would stay false and waitFor would
  // report a timeout.
  RecordingObserver onlyLoaded(LumoImageLoaderObserver::DidLoad);
  loader().loadImageForURL(url("/green.jpg"), &onlyLoaded);
  waitFor([&] { return onlyLoaded.ended(); });
  EXPECT_EQ(onlyLoaded.kinds, std::vector<std::string>{"loaded"});
  ASSERT_TRUE(onlyLoaded.heard.at(0).image);
  // JPEG is lossy, so the green is checked against a floor and not for exactly 255.
  EXPECT_GT(onlyLoaded.heard.at(0).image->at(4, 4)[1], 200);  // the JPEG's green
}

TEST_F(LoaderTest, APageThatIsNotAPictureFailsWith406InTheHostsDomain) {
  RecordingObserver o;
  const std::string u = url("/page.html");
  loader().loadImageForURL(u, &o);
  waitFor([&] { return o.ended(); });
  ASSERT_EQ(o.count("failed"), 1);
  const LumoImageNotification* failed = o.last("failed");
  ASSERT_TRUE(failed->error);
  // The loader raises this error itself, under the URL's host as domain, whereas a connection that
  // fails carries the client's own domain.
  EXPECT_EQ(failed->error->code, 406);
  EXPECT_EQ(failed->error->domain, "127.0.0.1");
  // Still loading while the failure is delivered, not after it.
  EXPECT_TRUE(o.loadingWhenHeard.back());
  EXPECT_FALSE(loader().isLoadingImageURL(u));
  EXPECT_FALSE(loader().hasLoadedImageURL(u));
}

TEST_F(LoaderTest, DeliveriesWithoutALengthOrGzipEncodedStillLoad) {
  RecordingObserver chunked, gzipped;
  loader().loadImageForURL(url("/chunked.png"), &chunked);
  loader().loadImageForURL(url("/blue.png"), &gzipped);
  waitFor([&] { return chunked.ended() && gzipped.ended(); });
  ASSERT_TRUE(chunked.last("response"));
  // The largest uint64_t marks an unknown length, so code that works out progress must test for it
  // before dividing.
  EXPECT_EQ(chunked.last("response")->resourceSize, std::numeric_limits<uint64_t>::max());
  ASSERT_TRUE(chunked.last("loaded"));
  EXPECT_EQ(imagetest::redOf(*chunked.last("loaded")->image), 128);
  ASSERT_TRUE(gzipped.last("loaded"));
  EXPECT_EQ(gzipped.last("loaded")->image->at(4, 4)[2], 255);
  // The decoded bytes are counted.
  EXPECT_EQ(gzipped.last("data")->downloadedSize, imagetest::solid(0, 0, 255)->pngData().size());
}

TEST_F(LoaderTest, ACancelWithinTheStartDelaySendsNothing) {
  const std::string u = url("/red.png");
  loader().loadImageForURL(u);
  // 5 ms is still inside the start delay: the URL already counts as loading, but no request has
  // gone out.
  runFor(0.005);
  loader().cancelLoadForURL(u);
  EXPECT_FALSE(loader().isLoadingImageURL(u));
  // Gives a request that survived the cancel time to reach the node before the count is read.
  runFor(1.0);
  EXPECT_EQ(node.requestCount(), 0u);
}

TEST_F(LoaderTest, TheCacheAnswersUntilTheImageExpires) {
  RecordingObserver o;
  const std::string u = url("/red.png");
  // A miss returns null but also starts the load, with o as its observer.
  EXPECT_FALSE(loader().imageForURL(u, &o));
  waitFor([&] { return o.ended(); });
  ASSERT_EQ(node.requestCount(), 1u);

  RecordingObserver later;
  // A hit hands the image back directly: no load starts, and later hears nothing even after
  // another second.
  auto cached = loader().imageForURL(u, &later);
  ASSERT_TRUE(cached);
  EXPECT_EQ(imagetest::redOf(*cached), 255);
  EXPECT_FALSE(loader().isLoadingImageURL(u));
  runFor(1.0);
  EXPECT_TRUE(later.kinds.empty());

  // One second past the timeout turns the hit into a miss, so the next call downloads again and
  // the count goes from 1 to 2.
  clock->advance(LumoImageLoader::kCacheTimeoutInterval + 1);
  EXPECT_FALSE(loader().hasLoadedImageURL(u));
  EXPECT_FALSE(loader().imageForURL(u, &later));
  waitFor([&] { return later.ended(); });
  EXPECT_EQ(node.requestCount(), 2u);

  loader().clearCacheForURL(u);
  EXPECT_FALSE(loader().hasLoadedImageURL(u));
}

TEST_F(LoaderTest, TheCacheKeyIsTheUrlsSha256) {
  // A 32-bit hash of the URL text would let two URLs share a key, and with it a picture.
  const std::string u = "https://example.invalid/a.png";
  EXPECT_EQ(LumoImageLoader::cacheKeyForURL(u), "LumoImageLoader-" + security::sha256Hex(u));
  // A fixed digest of "abc" pins the algorithm and the prefix without going through sha256Hex,
  // which the line above shares with its expected value.
  EXPECT_EQ(LumoImageLoader::cacheKeyForURL("abc"),
            "LumoImageLoader-ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The second argument is part of the key, so variants of one URL do not overwrite each other.
  EXPECT_NE(LumoImageLoader::cacheKeyForURL(u, std::string("small")), LumoImageLoader::cacheKeyForURL(u));
}

TEST_F(LoaderTest, ACancelLeavesTheDownloadToObserversStillWaiting) {
  RecordingObserver leaving, staying;
  const std::string u = url("/red.png");
  loader().loadImageForURL(u, &leaving);
  loader().loadImageForURL(u, &staying);
  loader().removeObserver(&leaving, u);
  // staying is still registered for u, so this cancel has no effect on the download.
  loader().cancelLoadForURL(u);
  EXPECT_TRUE(loader().isLoadingImageURL(u));
  waitFor([&] { return staying.ended(); });
  EXPECT_EQ(staying.count("loaded"), 1);
  EXPECT_TRUE(leaving.kinds.empty());

  // With nobody left, a cancel ends the download.
  const std::string other = url("/green.jpg");
  loader().loadImageForURL(other, &leaving);
  // Without a URL the observer is dropped altogether. It must go before the cancel, which would
  // otherwise leave the download running for it.
  loader().removeObserver(&leaving);
  loader().cancelLoadForURL(other);
  EXPECT_FALSE(loader().isLoadingImageURL(other));
}

TEST_F(LoaderTest, ARefusedConnectionFailsWithTheClientsError) {
  RecordingObserver o;
  // Stopping the node first leaves its port closed, so the connection itself fails and no response
  // arrives.
  node.stop();
  const std::string u = url("/red.png");
  loader().loadImageForURL(u, &o);
  waitFor([&] { return o.ended(); });
  ASSERT_TRUE(o.last("failed"));
  EXPECT_EQ(o.last("failed")->error->domain, net::kHttpClientErrorDomain);
  EXPECT_FALSE(loader().isLoadingImageURL(u));
}

TEST_F(LoaderTest, AnEmptyUrlLoadsNothing) {
  RecordingObserver o;
  loader().loadImageForURL("", &o);
  EXPECT_FALSE(loader().imageForURL("", &o));
  // The observer passed with the empty URL was not kept either, so o is not left waiting for a
  // load that will never start.
  EXPECT_FALSE(loader().hasObserversForURL(""));
  runFor(1.0);
  EXPECT_EQ(node.requestCount(), 0u);
}

}  // namespace
