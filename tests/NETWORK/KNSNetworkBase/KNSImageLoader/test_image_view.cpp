// The image view and image button: the cache's picture at once, the spinner while a load runs,
// the arrived picture, a second URL, the cache expiry they give, failures, a URL taken away
// during a load, and one of two views cancelling a shared download.
#include <gtest/gtest.h>

#include "ImageLoaderFixture.h"
#include "NETWORK/KNSNetworkBase/KNSImageLoader/KNSImageShowupDelegate.h"
#include "NETWORK/KNSNetworkBase/KNSImageLoader/LumoImageButton.h"
#include "NETWORK/KNSNetworkBase/KNSImageLoader/LumoImageView.h"
#include "platform/store/KeyedCache.h"

namespace {

// Points image views and buttons at URLs and compares what they show with what their delegate
// heard. Told is the delegate for both kinds: it counts successes and collects error codes, so a
// test can wait on it and then read the picture, the spinner's tag and the loader's state. The
// fixture gives one Told to the views it makes, so with two views its count is their sum. Tests
// look at placeholder and spinner straight after setImageURL, then turn the loop with waitFor or
// runFor before they look for an outcome.
struct Told : LumoImageViewDelegate, LumoImageButtonDelegate {
  void imageViewLoadedImage(LumoImageView&) override { ++loaded; }
  void imageViewFailedToLoadImage(LumoImageView&, const net::HttpError& e) override { errors.push_back(e.code); }
  void imageButtonLoadedImage(LumoImageButton&) override { ++loaded; }
  void imageButtonFailedToLoadImage(LumoImageButton&, const net::HttpError& e) override { errors.push_back(e.code); }
  int loaded = 0;
  std::vector<int> errors;
};

class LumoImageViewTest : public imagetest::ImageLoaderTest {
 protected:
  std::shared_ptr<LumoImageView> makeView() {
    auto v = std::make_shared<LumoImageView>(placeholder, told);
    v->setFrame({0, 0, 80, 60});
    return v;
  }
  static bool spinning(ui::View& v) { return v.viewWithTag(kKNSIndicatorTag) != nullptr; }
  // Gives -1 when the view has no image, which no red value of 0 to 255 can equal, so a missing
  // picture fails the comparison instead of crashing.
  int shownRed(const LumoImageView& v) const { return v.image() ? imagetest::redOf(*v.image()) : -1; }

  std::shared_ptr<ui::Image> placeholder = imagetest::solid(7, 7, 7);
  std::shared_ptr<Told> told = std::make_shared<Told>();
};

TEST_F(LumoImageViewTest, ACachedImageShowsAtOnceWithoutDisplayOrDelegate) {
  const std::string u = url("/red.png");
  ASSERT_TRUE(store::KeyedCache::shared()->setData(LumoImageLoader::cacheKeyForURL(u),
                                                   imagetest::solid(200, 0, 0)->pngData(), 600));
  auto v = makeView();
  v->setImageURL(u);
  EXPECT_EQ(shownRed(*v), 200);
  EXPECT_FALSE(spinning(*v));
  EXPECT_TRUE(v->hasLoadedImg());
  // A delegate call or a request that was merely late would show up in this second.
  runFor(1);
  EXPECT_EQ(told->loaded, 0);
  EXPECT_EQ(node.requestCount(), 0u);
}

TEST_F(LumoImageViewTest, TheSpinnerTurnsUntilTheImageReplacesThePlaceholder) {
  auto v = makeView();
  v->setImageURL(url("/red.png"));
  // Compares pointers, so the view must show the very placeholder object, not an equal picture.
  EXPECT_EQ(v->image(), placeholder);
  EXPECT_TRUE(spinning(*v));
  waitFor([&] { return told->loaded > 0; });
  EXPECT_EQ(shownRed(*v), 255);
  EXPECT_FALSE(spinning(*v));
  EXPECT_EQ(told->loaded, 1);
  EXPECT_GT(v->llImageSize(), 0u);
  EXPECT_EQ(v->llDownloadedSize(), v->llImageSize());
}

TEST_F(LumoImageViewTest, ASecondUrlIgnoresTheFirst) {
  auto v = makeView();
  v->setImageURL(url("/red.png"));
  v->setImageURL(url("/blue.png"));
  // Waiting for both URLs, not just for the first delegate call, gives a late red picture the
  // chance to overwrite the blue one or raise the count to 2.
  waitFor(
      [&] { return !loader().isLoadingImageURL(url("/red.png")) && !loader().isLoadingImageURL(url("/blue.png")); });
  ASSERT_TRUE(v->image());
  EXPECT_EQ(v->image()->at(4, 4)[2], 255);
  EXPECT_EQ(told->loaded, 1);
}

TEST_F(LumoImageViewTest, TheCacheExpiryItGives) {
  struct Row {
    double interval;
    double expiresAfter;
  };
  // An interval of 3600 is used as given, while both 0 and 86400 end as 604800 seconds, which is
  // seven times 86400.
  for (const Row& row : {Row{3600, 3600}, Row{0, 604800}, Row{86400, 604800}}) {
    const std::string u = url("/red.png");
    // Without this the second row would find the first row's picture in the cache; a cached
    // picture is shown without telling the delegate, so the wait below would time out.
    loader().clearCacheForURL(u);
    auto v = makeView();
    v->m_timeoutInterval = row.interval;
    // Told lives through all rows, so each row waits for the count to pass its own starting value.
    const int before = told->loaded;
    v->setImageURL(u);
    waitFor([&] { return told->loaded > before; });
    const auto expiry = store::KeyedCache::shared()->expiryForKey(LumoImageLoader::cacheKeyForURL(u));
    ASSERT_TRUE(expiry) << row.interval;
    EXPECT_NEAR(expiry->timeIntervalSinceDate(foundation::Date::now()), row.expiresAfter, 1e-3) << row.interval;
  }
}

TEST_F(LumoImageViewTest, AFailureEndsTheSpinnerAndKeepsThePlaceholder) {
  auto v = makeView();
  v->setImageURL(url("/page.html"));
  ASSERT_TRUE(spinning(*v));
  waitFor([&] { return !told->errors.empty(); });
  EXPECT_EQ(told->errors, std::vector<int>{406});
  EXPECT_EQ(v->image(), placeholder);
  EXPECT_FALSE(spinning(*v));
  EXPECT_FALSE(v->isWaiting());
}

TEST_F(LumoImageViewTest, NoUrlDuringALoadEndsTheDisplay) {
  auto v = makeView();
  v->setImageURL(url("/red.png"));
  ASSERT_TRUE(spinning(*v));
  v->setImageURL(std::nullopt);
  EXPECT_FALSE(spinning(*v));
  EXPECT_EQ(v->image(), placeholder);
  // The check holds whether the load was dropped or ran to its end; in either case the picture
  // must not reach the view afterwards.
  waitFor([&] { return !loader().isLoadingImageURL(url("/red.png")); });
  EXPECT_EQ(v->image(), placeholder);
  EXPECT_EQ(told->loaded, 0);
}

TEST_F(LumoImageViewTest, OneOfTwoViewsCancellingLeavesTheOtherLoading) {
  auto cancelling = makeView();
  auto waiting = makeView();
  const std::string u = url("/red.png");
  cancelling->setImageURL(u);
  waiting->setImageURL(u);
  cancelling->cancelImageLoad();
  EXPECT_FALSE(spinning(*cancelling));
  // The download belongs to both views, so it must survive as long as one of them still waits for
  // it.
  EXPECT_TRUE(loader().isLoadingImageURL(u));
  waitFor([&] { return told->loaded > 0; });
  EXPECT_EQ(shownRed(*waiting), 255);
  EXPECT_EQ(cancelling->image(), placeholder);
  // Both views report to the same Told, so a count of 1 shows that the cancelled view stayed
  // silent.
  EXPECT_EQ(told->loaded, 1);

  // The last one waiting ends the download.
  const std::string other = url("/green.jpg");
  auto alone = makeView();
  alone->setImageURL(other);
  alone->cancelImageLoad();
  EXPECT_FALSE(loader().isLoadingImageURL(other));
  runFor(1);
  // The cancel came before the loop turned, so the request never got as far as the node.
  EXPECT_EQ(node.requestCount("/green.jpg"), 0u);
}

TEST_F(LumoImageViewTest, TheButtonSetsItsNormalImageAndKeepsItsTexts) {
  auto button = std::make_shared<LumoImageButton>(placeholder, told);
  EXPECT_EQ(button->frame(), (ui::Rect{0, 0, 0, 0}));
  EXPECT_EQ(button->imageForState(ui::ControlState::Normal), placeholder);
  button->setFrame({0, 0, 40, 40});
  button->m_strPhotoID = "photo-1";
  button->setImageURL(url("/red.png"));
  waitFor([&] { return told->loaded > 0; });
  auto shown = button->imageForState(ui::ControlState::Normal);
  ASSERT_TRUE(shown);
  EXPECT_EQ(imagetest::redOf(*shown), 255);
  EXPECT_EQ(button->m_strPhotoID, "photo-1");

  button->setImageURL(url("/page.html"));
  waitFor([&] { return !told->errors.empty(); });
  EXPECT_EQ(told->errors, std::vector<int>{406});
  // The red picture from the first URL must not stay behind after the second one fails.
  EXPECT_EQ(button->imageForState(ui::ControlState::Normal), placeholder);
  EXPECT_FALSE(button->viewWithTag(kKNSIndicatorTag));
}

TEST_F(LumoImageViewTest, AViewThatGoesLeavesTheLoader) {
  const std::string u = url("/red.png");
  {
    auto v = makeView();
    v->setImageURL(u);
    // The block holds the only reference the test has. The check after it passes only if nothing
    // else keeps the view alive and its end takes it off the URL's observers.
    EXPECT_TRUE(loader().hasObserversForURL(u));
  }
  EXPECT_FALSE(loader().hasObserversForURL(u));
  waitFor([&] { return !loader().isLoadingImageURL(u); });
  EXPECT_EQ(told->loaded, 0);
}

}  // namespace
