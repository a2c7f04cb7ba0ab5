// The library screen over a real store in a temporary home: titles, deleting, the album save, the
// layouts, the shared debounce and closing, presented in a window on the virtual clock. Movies are
// written by the movie writer.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KVideoManager/classes/KVideoManager/KLibraryDate.h"
#include "KVideoManager/classes/KVideoManager/KPhotoItemView/KPhotoItemView.h"
#include "KVideoManager/classes/KVideoManager/KVideoItemView/KVideoItemView.h"
#include "KVideoManager/classes/KVideoManager/KVideoManagerController.h"
#include "LibraryFixture.h"
#include "NETWORK/KNSNetworkBase/KNSImageLoader/KNSImageShowupDelegate.h"
#include "ShareKit/ShareKit/business/KNSWifiBackupAPI.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StringFormat.h"
#include "platform/media/AudioSessionCategory.h"
#include "platform/media/MoviePlayerViewController.h"
#include "platform/media/PhotoAlbum.h"
#include "platform/media/writer_test_support.h"
#include "platform/net/InterfaceList.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "support/QueueHold.h"

namespace {

namespace fs = std::filesystem;
using Callback = KVideoManagerControllerDelegate::Callback;

// Plays the part of the screen that presents the library and is its delegate too. It notes how
// often and in what state it was told of the closing, so a test can check the moment of the call
// as well as the call itself.
class Opener : public ui::ViewController, public KVideoManagerControllerDelegate {
 public:
  // Optional callbacks are announced here. Turning savesMovies off makes the opener one that takes
  // no album saves, while the closing is still reported to it.
  bool respondsTo(Callback callback) const override {
    return callback == Callback::DidDismissVideoManager ||
           (savesMovies && callback == Callback::SaveToCameraRollWithFile);
  }
  void didDismissVideoManager() override {
    ++dismissed;
    // Read inside the callback, because the order is what matters: by the time the opener is told,
    // the library must no longer be presented.
    presentedWhenTold = presentedViewController() != nullptr;
  }
  bool savesMovies = true;
  int dismissed = 0;
  // Starts as true, so a test that expects false also proves that the callback ran.
  bool presentedWhenTold = true;
};

// Every label under `view` with that text.
std::shared_ptr<ui::Label> labelWithText(const std::shared_ptr<ui::View>& view, const std::string& text) {
  // The search goes depth first and tries the view itself before its subviews. The first label
  // whose whole text matches ends it; null means that none does.
  if (const auto label = std::dynamic_pointer_cast<ui::Label>(view); label && label->text() == text) return label;
  for (const auto& sub : view->subviews()) {
    if (auto found = labelWithText(sub, text)) return found;
  }
  return nullptr;
}

// Puts the library screen in a window over a real store. A test makes records with recordMovie()
// or fakeMovie(), presents them with open(), moves virtual time with run(), and uses settle() for
// background work that needs no time to pass.
class LibraryScreenTest : public librarytest::LibraryTest {
 protected:
  void SetUp() override {
    // The base goes first, because the window and the screens must be built on its virtual clock
    // and in its fresh home. The phone idiom is set before either exists, and the width checks
    // below count on it.
    LibraryTest::SetUp();
    foundation::Device::setIdiom(foundation::Idiom::Phone);
    ui::Application::shared().resetForTesting();
    window_ = std::make_shared<ui::Window>(ui::Screen::bounds());
    window_->setRootViewController(opener_);
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    // Alerts are closed without animation, queued work is finished and a second of virtual time
    // ends the running animations, all while the screen is still there. The base comes last, since
    // it takes away the clock that runFor() needs.
    for (const auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
    foundation::DispatchQueue::global().sync([] {});
    foundation::RunLoop::main().runFor(1.0);
    screen_.reset();
    window_.reset();
    ui::Application::shared().resetForTesting();
    LibraryTest::TearDown();
  }

  // A movie of `seconds` from the movie writer, entered in the store as a recording enters it.
  std::shared_ptr<MovieItem> recordMovie(const std::string& name, double seconds = 1.0) {
    // The folder has to exist before the writer opens its file. The small 4:3 picture keeps
    // recording quick, and the thumbnail test relies on its shape.
    const std::string path = home_.file("Documents/captured_movies/" + name);
    fs::create_directories(fs::path(path).parent_path());
    writertest::RigOptions options;
    options.width = 160;
    options.height = 120;
    writertest::Rig rig = writertest::Rig::make(path, options);
    if (rig.writer) {
      rig.record(seconds, 30);
      EXPECT_TRUE(rig.writer->finishWriting());
    }
    // Moving the time on by ten seconds before the add gives successive records different dates.
    librarytest::g_now = librarytest::g_now + 10;
    store()->addMovieItemWithFilePath(path);
    // The record comes back as the store made it, with neither size nor length; the screen has to
    // fill those in from the file.
    return store()->getMovieItemWithFilePath(path);
  }
  // A record whose file is not a movie (or is missing), with the size and length given.
  std::shared_ptr<MovieItem> fakeMovie(const std::string& name, std::uint64_t size = 1000, float length = 3) {
    // The file holds 16 bytes that are no movie, so a size or length seen on screen comes from the
    // values set here. The exception is a size of 0, which the screen replaces with the size of
    // the file.
    const std::string path = movieFile(name);
    librarytest::g_now = librarytest::g_now + 10;
    store()->addMovieItemWithFilePath(path);
    auto item = store()->getMovieItemWithFilePath(path);
    item->setSize(size);
    item->setLength(length);
    // The length is kept twice, as a number and as text, and both are set so that the record
    // agrees with itself: 61 s goes with 00:01:01.
    item->setAttribute1(KVideoDataModel::timeStringFromDuration(length));
    return item;
  }
  std::vector<std::shared_ptr<MovieItem>> fakeMovies(int count) {
    std::vector<std::shared_ptr<MovieItem>> items;
    // Numbering starts at m0.MOV on each call, so a second call in the same test uses the same
    // paths again.
    for (int i = 0; i < count; ++i) items.push_back(fakeMovie("m" + std::to_string(i) + ".MOV"));
    return items;
  }

  // Presents the screen as the camera screen does, over the given items, and lets its first
  // 0.5 s pass so that its actions are taken.
  std::shared_ptr<KVideoManagerController> open(std::vector<std::shared_ptr<MovieItem>> items,
                                                bool waitOutDebounce = true) {
    // The array is shared with the screen and not copied, which lets tests see through data_ what
    // the screen removes, or remove an item behind its back.
    data_ = std::make_shared<KVideoManagerController::Items>(std::move(items));
    screen_ = KVideoManagerController::create();
    // The delegate and the data are set before presenting, since the title and the cells are built
    // from them when the screen loads.
    screen_->setM_delegate(opener_);
    screen_->setM_marrData(data_);
    opener_->presentViewController(screen_, true);
    // Runs 1.0 s, well past the half second in which actions are ignored, or 1.0 - 0.9 = 0.1 s,
    // which is still inside it.
    run(1.0 - (waitOutDebounce ? 0 : 0.9));
    EXPECT_EQ(opener_->presentedViewController(), screen_);
    return screen_;
  }
  // Moves the virtual clock and runs the timers and animations that fall due on the way; no real
  // time has to pass.
  void run(double seconds) { foundation::RunLoop::main().runFor(seconds); }
  // Lets the background queue finish and what it handed to the main queue run.
  void settle() {
    // Finished background work may hand a block to the main loop, and that block may queue more
    // work. Three rounds follow such a chain a few steps without moving the clock.
    for (int i = 0; i < 3; ++i) {
      foundation::DispatchQueue::global().sync([] {});
      drainMain();
    }
  }
  std::string title() const { return screen_->ui_labelTitle ? screen_->ui_labelTitle->text() : "<no title>"; }
  std::shared_ptr<KVideoItemView> cell(int index) const { return screen_->movieCellAtIndex(index); }
  static bool isHighlighted(const std::shared_ptr<KVideoItemView>& cell) {
    // A highlighted cell has both marks, the background of the current item and a visible date
    // panel. A missing cell or picture counts as not highlighted.
    return cell && cell->ui_imgviewBg && cell->ui_imgviewBg->image() &&
           cell->ui_imgviewBg->image()->name() == KVideoItemView::kCurrentBackground &&
           !cell->ui_labelDate->superview()->isHidden();
  }
  static void answer(int button) {
    // ASSERT_TRUE needs a function that returns void and leaves only this helper, so a missing
    // alert is reported while the calling test runs on. In the questions asked here button 0 is NO
    // and button 1 is YES.
    const auto alert = ui::AlertView::topAlert();
    ASSERT_TRUE(alert);
    alert->tapButtonAtIndex(button);
  }

  // Made along with the fixture, so it exists before SetUp() hands it to the window as the root
  // controller.
  std::shared_ptr<Opener> opener_ = std::make_shared<Opener>();
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<KVideoManagerController::Items> data_;
  std::shared_ptr<KVideoManagerController> screen_;
};

TEST_F(LibraryScreenTest, TheTitleCountsTheItemsAndTheCoverFlowShowsTheFirst) {
  struct Case {
    int count;
    const char* title;
  };
  // The title reads current/total with the current item counted from 1. An empty library has no
  // current item and shows 0/0 rather than 1/0.
  for (const Case& c : {Case{0, "My Movie (0/0)"}, Case{1, "My Movie (1/1)"}, Case{3, "My Movie (1/3)"}}) {
    SCOPED_TRACE(c.count);
    open(fakeMovies(c.count));
    EXPECT_EQ(title(), c.title);
    EXPECT_EQ(screen_->carousel->type(), KVideoManagerController::kInitialCarouselType);
    EXPECT_EQ(screen_->carousel->numberOfItems(), c.count);
    EXPECT_EQ(screen_->m_videoQuality(), 2);
    if (c.count > 0) {
      EXPECT_TRUE(isHighlighted(cell(0)));
      // With a single item there is no second cell to compare with.
      if (c.count > 1) {
        EXPECT_FALSE(isHighlighted(cell(1)));
      }
    }
    EXPECT_TRUE(ui::Application::shared().isStatusBarHidden());
    // The opener has to be free again before the next round presents another screen, so the
    // closing animation is run to its end.
    screen_->onDismissVideoMng(nullptr);
    run(1.0);
  }
  // The camera screen's empty fetch: no array at all is an empty library.
  screen_ = KVideoManagerController::create();
  screen_->setM_marrData(nullptr);
  // The null array is replaced by an empty one, so later code can use m_marrData() without a check
  // for null.
  ASSERT_TRUE(screen_->m_marrData());
  EXPECT_EQ(screen_->itemCount(), 0);
}

TEST_F(LibraryScreenTest, TheCellShowsTheRecordAsTheLibraryKeepsIt) {
  // The date text is in local time. The zone is fixed before the cells format their dates, and
  // tzset() makes the C library read the changed variable.
  setenv("TZ", "UTC", 1);
  tzset();
  // 1234567 bytes divided by 1000000 and cut to two decimals gives 1.23 MB, and 61 seconds give
  // 00:01:01.
  auto item = fakeMovie("a.MOV", 1234567, 61);
  // A size of 0 counts as not known yet, so this record gets the size of its file when the screen
  // shows it.
  auto empty = fakeMovie("b.MOV", 0, 5);
  item->setSavedToCameraRoll(true);
  open({item, empty});
  const auto first = cell(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->ui_labelTitle->text(), "1.23 MB");
  EXPECT_EQ(first->ui_labelLength.lock()->text(), "00:01:01");
  EXPECT_EQ(first->ui_labelDate->text(), libraryDateText(*item->date()));
  EXPECT_FALSE(first->ui_labelSavedToCameraRoll.lock()->isHidden());
  EXPECT_EQ(first->m_movieURL(), KVideoDataModel::fileURLWithPath(item->filePath()));
  EXPECT_EQ(first->m_iIndex(), 0);
  // The cell refers back to the screen that shows it, which it needs in order to present the
  // player.
  EXPECT_EQ(first->m_KVideoManagerController(), screen_);
  const auto second = cell(1);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->m_iIndex(), 1);
  EXPECT_TRUE(second->ui_labelSavedToCameraRoll.lock()->isHidden());
  // The date panel belongs to the current item, here the first, so the second cell hides it.
  EXPECT_TRUE(second->ui_labelDate->superview()->isHidden());
  // The file of b.MOV holds 16 bytes: the size was filled from it before the cell showed it.
  EXPECT_EQ(second->ui_labelTitle->text(), "0.00 MB");
  // The size is written to the record as well as shown; 16 bytes are too few to show in two
  // decimals of a megabyte.
  EXPECT_EQ(empty->size(), 16u);

  // The date in the device's time zone.
  EXPECT_EQ(libraryDateText(foundation::Date::fromUnix(1700000000)), "2023-11-14 22:13:20");
  // Tokyo is nine hours ahead of UTC, so 22:13:20 becomes 07:13:20 on the following day.
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  EXPECT_EQ(libraryDateText(foundation::Date::fromUnix(1700000000)), "2023-11-15 07:13:20");
  // The variable belongs to the whole process and would carry over into later tests, so it is
  // removed and the zone read again.
  unsetenv("TZ");
  tzset();
}

TEST_F(LibraryScreenTest, ARecordWithoutSizeOrLengthIsCompletedBeforeItShows) {
  auto item = recordMovie("whole.MOV", 2.0);
  ASSERT_TRUE(item);
  // Checks the starting point: without this, the test could pass on values that the store had
  // filled in on adding.
  EXPECT_FALSE(item->size().has_value());
  EXPECT_FALSE(item->length().has_value());
  open({item});
  const auto shown = cell(0);
  ASSERT_TRUE(shown);
  ASSERT_TRUE(item->size().has_value());
  EXPECT_GT(*item->size(), 0u);
  // The length is read from the recorded file, whose last frame need not end exactly at 2 s, hence
  // the tolerance. The label shows whole seconds.
  EXPECT_NEAR(item->length().value_or(0), 2.0, 0.1);
  EXPECT_EQ(shown->ui_labelLength.lock()->text(), "00:00:02");
  // The size of an encoded file is not fixed, so the expected text is worked out from the record,
  // with a megabyte of 1000000 bytes.
  EXPECT_EQ(shown->ui_labelTitle->text(),
            foundation::stringWithFormat("%.2f MB", static_cast<float>(*item->size()) / 1000000.0f));
}

// Deleting the current movie of n: the title counts from the item now current, which is
// highlighted; the record, the movie and its thumbnail go, and the caller's array loses it.
TEST_F(LibraryScreenTest, DeletingTheCurrentMovieFollowsTheTitleRule) {
  struct Case {
    int count, current;
    const char* title;
    int highlighted;
  };
  // Deleting the last of five (index 4) makes index 3 current, so the title is 4/4. Deleting index
  // 1 lets the next movie slide into its place, giving 2/4. Deleting the only movie leaves nothing
  // to highlight, which the -1 marks.
  const Case cases[] = {{5, 4, "My Movie (4/4)", 3}, {5, 1, "My Movie (2/4)", 1}, {1, 0, "My Movie (0/0)", -1}};
  int run_ = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " movies, deleting " << c.current);
    std::vector<std::shared_ptr<MovieItem>> items;
    for (int i = 0; i < c.count; ++i)
      items.push_back(fakeMovie("d" + std::to_string(run_) + "_" + std::to_string(i) + ".MOV"));
    // The round number is part of the file names, so movies left over from one round cannot be
    // taken for those of the next.
    ++run_;
    open(items);
    screen_->carousel->setCurrentItemIndex(c.current);
    const auto doomed = items[static_cast<size_t>(c.current)];
    const std::string url = KVideoDataModel::fileURLWithPath(doomed->filePath());
    // The content does not matter here; the file is planted so that its removal can be seen.
    ASSERT_TRUE(foundation::writeFileAtomically(KVideoDataModel::getMovieThumbPath(url), "thumb"));
    // This only asks. The record and the files stay until the question is answered with YES.
    screen_->removeItem();
    const auto alert = ui::AlertView::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Delete?");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "NO");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "YES");
    answer(1);
    run(1.0);
    EXPECT_EQ(title(), c.title);
    // data_ is the very array the screen works on, so its size shows that the item left the
    // caller's array and not just the carousel.
    EXPECT_EQ(static_cast<int>(data_->size()), c.count - 1);
    EXPECT_EQ(screen_->carousel->numberOfItems(), c.count - 1);
    EXPECT_FALSE(fs::exists(doomed->filePath()));
    EXPECT_FALSE(fs::exists(KVideoDataModel::getMovieThumbPath(url)));
    EXPECT_FALSE(store()->getMovieItemWithFilePath(doomed->filePath()));
    if (c.highlighted >= 0) {
      EXPECT_TRUE(isHighlighted(cell(c.highlighted)));
    }
    screen_->onDismissVideoMng(nullptr);
    run(1.0);
  }
}

// The answer to "Delete?" deletes the movie that was current when the question came up, even
// when the carousel has moved on since, and nothing when that movie has gone meanwhile.
TEST_F(LibraryScreenTest, TheAnswerActsOnTheMovieAskedAbout) {
  auto items = fakeMovies(4);
  open(items);
  screen_->carousel->setCurrentItemIndex(1);
  screen_->removeItem();
  screen_->carousel->setCurrentItemIndex(3);  // a glide still running under the alert
  answer(1);
  run(1.0);
  // The movie at index 1 was asked about and goes, although index 3 was current when YES was
  // tapped.
  EXPECT_FALSE(store()->getMovieItemWithFilePath(items[1]->filePath()));
  EXPECT_TRUE(store()->getMovieItemWithFilePath(items[3]->filePath()));
  EXPECT_TRUE(fs::exists(items[3]->filePath()));
  ASSERT_EQ(data_->size(), 3u);

  // A movie gone from the items by the time of the answer is left alone.
  clock_->advance(1.0);
  screen_->carousel->setCurrentItemIndex(0);
  screen_->removeItem();
  data_->erase(data_->begin());  // gone by the time of the answer
  answer(1);
  run(1.0);
  EXPECT_TRUE(store()->getMovieItemWithFilePath(items[0]->filePath()));
  // Of four movies one was deleted and one was taken out by hand, which leaves two. The answer
  // therefore did not fall on the movie that had slid into index 0.
  EXPECT_EQ(data_->size(), 2u);
}

TEST_F(LibraryScreenTest, AnActionWithinHalfASecondOfTheLastIsIgnored) {
  open(fakeMovies(3), false);  // 0.1 s after loading
  // Loading the screen counts as an action and sets the time stamp, so a tap that comes right
  // after the screen opens is dropped too.
  const double loaded = *screen_->m_dateLastAction();
  screen_->removeItem();
  EXPECT_FALSE(ui::AlertView::topAlert());
  // The time since the last action must be greater than the interval; equal is not enough. Setting
  // the clock outright avoids a rounding error from adding up steps.
  clock_->setTime(loaded + KVideoManagerController::kActionInterval);  // exactly 0.5 s: still too soon
  screen_->onEdit(nullptr);
  screen_->onShare(nullptr);
  screen_->onShowWifiSupportPage(nullptr);
  EXPECT_FALSE(ui::AlertView::topAlert());
  // Ignored actions leave the stamp alone. If they moved it, steady tapping would keep the screen
  // locked.
  EXPECT_EQ(*screen_->m_dateLastAction(), loaded);
  clock_->advance(0.01);
  screen_->removeItem();
  ASSERT_TRUE(ui::AlertView::topAlert());
  // The accepted tap has just renewed the stamp, so this one is dropped and no second question is
  // stacked on the first.
  screen_->removeItem();  // a second tap at once
  EXPECT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
  answer(0);  // NO keeps everything
  run(1.0);
  EXPECT_EQ(data_->size(), 3u);
}

TEST_F(LibraryScreenTest, TheLayoutCyclesThroughTheTypesAndTheCustomOneFades) {
  open(fakeMovies(3));
  std::vector<int> types;
  for (int i = 0; i < 9; ++i) {
    screen_->onInfo();
    types.push_back(screen_->carousel->type());
  }
  // The first step from the initial layout lands on 6, the next wraps round to 0, and seven steps
  // make a full cycle. Nine steps therefore pass the wrap twice.
  EXPECT_EQ(types, (std::vector<int>{6, 0, 1, 2, 3, 4, 5, 6, 0}));

  auto& carousel = *screen_->carousel;
  // The transform function sets the opacity on the view it is given, so a bare view outside the
  // carousel is enough to read it from.
  ui::View item;
  struct Case {
    float offset, alpha;
  };
  // Items at or before the current one are opaque. After it the opacity is 1 - offset, held at 0:
  // offset 0.5 gives 0.5, while 1 and 2 both give 0.
  for (const Case& c : {Case{0.5f, 0.5f}, Case{-2, 1}, Case{0, 1}, Case{1, 0}, Case{2, 0}}) {
    SCOPED_TRACE(c.offset);
    const ui::Transform3D t = screen_->carouselItemTransformForOffset(carousel, item, c.offset, {});
    EXPECT_FLOAT_EQ(item.alpha(), c.alpha);
    EXPECT_FLOAT_EQ(t.m34, carousel.perspective());
    EXPECT_FLOAT_EQ(t.m43, c.offset * KVideoManagerController::kItemWidthPhone);
    // The item is moved in depth by z = offset * width before the perspective p applies.
    // Multiplying the two matrices leaves z in m43 and 1 + z * p in m44.
    EXPECT_FLOAT_EQ(t.m44, 1 + c.offset * KVideoManagerController::kItemWidthPhone * carousel.perspective());
  }
  EXPECT_FLOAT_EQ(carousel.itemWidth(), KVideoManagerController::kItemWidthPhone);
}

// The album save's outcomes, each shown on the cell or in the message band.
TEST_F(LibraryScreenTest, TheAlbumSaveReportsEachOutcome) {
  // One real movie and one file that only looks like one by its name, to get both an accepted and
  // a refused save.
  auto movie = recordMovie("keep.MOV");
  auto text = fakeMovie("text.MOV");
  open({movie, text});

  // Saved: the label says so and the record is marked.
  screen_->onEdit(nullptr);
  EXPECT_EQ(ui::AlertView::topAlert()->title(), "Save to Camera Roll?");
  answer(1);
  // Read before settle(): the save runs in the background, so at this point the cell still shows
  // the text for a save under way.
  const auto label = cell(0)->ui_labelSavedToCameraRoll.lock();
  EXPECT_FALSE(label->isHidden());
  EXPECT_EQ(label->text(), "Saving to CameraRoll...");
  settle();
  EXPECT_EQ(label->text(), "Saved to CameraRoll");
  // The mark is set on the record once the album has taken the movie, and it is what changes the
  // wording of the next question.
  EXPECT_TRUE(movie->savedToCameraRoll());
  EXPECT_EQ(media::PhotoAlbum::videos().size(), 1u);

  // Asked again, the question says it was saved before.
  clock_->advance(1.0);
  screen_->onEdit(nullptr);
  EXPECT_EQ(ui::AlertView::topAlert()->title(), "Already saved, save again to Camera Roll?");
  answer(0);
  // Lets the answered alert go away, so that topAlert() finds the next question and not this one.
  run(0.5);

  // Refused: a file the album can't take.
  clock_->advance(1.0);
  screen_->carousel->setCurrentItemIndex(1);
  screen_->onEdit(nullptr);
  answer(1);
  settle();
  // A refusal is shown in the message band, so the whole view is searched and not just the cell.
  EXPECT_TRUE(labelWithText(screen_->view(), "Failed! Saving Video to CameraRoll encountered an error."));
  EXPECT_FALSE(text->savedToCameraRoll());

  // An error of the album: its folder can't be made.
  fs::remove_all(media::PhotoAlbum::folderPath());
  // A plain file now has the name the album folder needs, so the folder cannot be created and the
  // save ends in an error rather than a refusal.
  home_.writeFile("Album", "in the way");
  clock_->advance(1.0);
  screen_->carousel->setCurrentItemIndex(0);
  // The first save marked this record. The mark is cleared so that the last check can tell whether
  // the failed save set it again.
  movie->setSavedToCameraRoll(false);
  screen_->onEdit(nullptr);
  answer(1);
  settle();
  bool noted = false;
  // A lambda cannot call itself by name, so the walk is held in a std::function. Only the start of
  // the text is compared, because the rest depends on the error.
  std::function<void(const std::shared_ptr<ui::View>&)> find = [&](const std::shared_ptr<ui::View>& v) {
    if (const auto l = std::dynamic_pointer_cast<ui::Label>(v); l && l->text().rfind("Note: ", 0) == 0) noted = true;
    for (const auto& s : v->subviews()) find(s);
  };
  find(screen_->view());
  EXPECT_TRUE(noted);
  EXPECT_FALSE(movie->savedToCameraRoll());
}

TEST_F(LibraryScreenTest, NoAlbumSaveWhenTheOpenerDoesNotTakeOne) {
  // The question still comes up, as answer() requires an alert, but a YES leads nowhere: the album
  // stays empty and the cell does not even show the saving text.
  opener_->savesMovies = false;
  auto movie = recordMovie("keep.MOV");
  open({movie});
  screen_->onEdit(nullptr);
  answer(1);
  settle();
  EXPECT_TRUE(media::PhotoAlbum::videos().empty());
  EXPECT_FALSE(movie->savedToCameraRoll());
  EXPECT_TRUE(cell(0)->ui_labelSavedToCameraRoll.lock()->isHidden());
}

TEST_F(LibraryScreenTest, ClosingTellsTheOpenerOnceAfterTheAnimation) {
  open(fakeMovies(2));
  screen_->onDismissVideoMng(nullptr);
  // Asking to close must not report anything yet; the opener hears of it after the animation has
  // ended.
  EXPECT_EQ(opener_->dismissed, 0);
  run(ui::ViewController::kCoverVerticalDuration + 0.2);
  EXPECT_EQ(opener_->dismissed, 1);
  EXPECT_FALSE(opener_->presentedWhenTold);
  // Two more seconds would bring out a second report from a late timer or animation.
  run(2.0);
  EXPECT_EQ(opener_->dismissed, 1);
  EXPECT_EQ(screen_->modalTransitionStyle(), ui::ModalTransitionStyle::CoverVertical);
}

TEST_F(LibraryScreenTest, PhotosAreDeletedWithoutAQuestion) {
  std::vector<std::string> urls;
  for (int i = 0; i < 3; ++i) {
    home_.writeFile("Documents/photo" + std::to_string(i) + ".jpg", "not really a picture");
    urls.push_back(KVideoDataModel::fileURLWithPath(home_.file("Documents/photo" + std::to_string(i) + ".jpg")));
  }
  // Shared with the screen like the movie array, so the removal can be read from here.
  auto photos = std::make_shared<KVideoManagerController::PhotoURLs>(urls);
  screen_ = KVideoManagerController::create();
  screen_->setM_delegate(opener_);
  screen_->setM_bPhotoGallery(true);
  screen_->setM_marrPhotoURLs(photos);
  opener_->presentViewController(screen_, true);
  run(1.0);
  // The photo cells load their pictures on the background queue; this lets that work finish before
  // the carousel is moved.
  settle();
  EXPECT_EQ(title(), "My Photo (1/3)");
  EXPECT_TRUE(std::dynamic_pointer_cast<KPhotoItemView>(screen_->carousel->itemViewAtIndex(0)));
  screen_->carousel->setCurrentItemIndex(2);
  EXPECT_EQ(title(), "My Photo (3/3)");
  // The last of three photos goes at once, with no time run in between. The one before it becomes
  // current, hence 2/2.
  screen_->removeItem();
  EXPECT_FALSE(ui::AlertView::topAlert());
  EXPECT_EQ(title(), "My Photo (2/2)");
  EXPECT_EQ(photos->size(), 2u);
  EXPECT_FALSE(fs::exists(home_.file("Documents/photo2.jpg")));
  EXPECT_TRUE(fs::exists(home_.file("Documents/photo1.jpg")));
}

// The cells' thumbnails: the kept file at once, or the movie's first picture made under a spinner
// and kept; nothing for a movie that is gone.
TEST_F(LibraryScreenTest, ACellShowsTheKeptThumbnailOrMakesIt) {
  // Three cases side by side: a movie whose thumbnail must be made, a file that is no movie but
  // has a thumbnail, and a record whose file has been removed.
  auto made = recordMovie("made.MOV");
  auto kept = fakeMovie("kept.MOV");  // not a movie: only its kept thumbnail can show
  auto gone = fakeMovie("gone.MOV");
  fs::remove(gone->filePath());
  const std::string keptThumb = KVideoDataModel::getMovieThumbPath(KVideoDataModel::fileURLWithPath(kept->filePath()));
  {
    // The kept file must be a picture that can be decoded, because one that cannot is treated as
    // missing and made again.
    auto picture = std::make_shared<ui::Image>(16, 9);
    const auto jpeg = picture->jpegData(0.8f);
    foundation::writeFileAtomically(keptThumb, std::string(jpeg.begin(), jpeg.end()));
  }
  screen_ = KVideoManagerController::create();
  screen_->setM_delegate(opener_);
  screen_->setM_marrData(
      std::make_shared<KVideoManagerController::Items>(KVideoManagerController::Items{made, kept, gone}));
  // The stills are made on the background queue: held, so the spinners are seen before they land.
  testsupport::QueueHold hold(foundation::DispatchQueue::global());
  // Presented without animation, so draining the main loop is enough to build the cells while the
  // clock stands still.
  opener_->presentViewController(screen_, false);
  drainMain();
  const auto madeCell = cell(0), keptCell = cell(1), goneCell = cell(2);
  ASSERT_TRUE(madeCell && keptCell && goneCell);
  // The queue is still held here, so the kept picture must have been read without it, and no
  // spinner is put up for it.
  EXPECT_TRUE(keptCell->ui_imgviewThumb->image());
  EXPECT_FALSE(keptCell->ui_imgviewThumb->viewWithTag(kKNSIndicatorTag));
  EXPECT_TRUE(madeCell->ui_imgviewThumb->viewWithTag(kKNSIndicatorTag));
  EXPECT_TRUE(goneCell->ui_imgviewThumb->viewWithTag(kKNSIndicatorTag));
  hold.release();
  settle();
  EXPECT_FALSE(madeCell->ui_imgviewThumb->viewWithTag(kKNSIndicatorTag));
  // The spinner goes away on failure too; otherwise the cell of a missing movie would spin for
  // good.
  EXPECT_FALSE(goneCell->ui_imgviewThumb->viewWithTag(kKNSIndicatorTag));
  ASSERT_TRUE(madeCell->ui_imgviewThumb->image());
  // The height sets the scale: 90 / 120 = 0.75, and 160 * 0.75 = 120 pixels of width.
  EXPECT_EQ(madeCell->ui_imgviewThumb->image()->pixelWidth(), 120);  // 160 x 120 fitted into 160 x 90
  const std::string madeThumb = KVideoDataModel::getMovieThumbPath(madeCell->m_movieURL());
  EXPECT_TRUE(ui::Image::imageWithContentsOfFile(madeThumb));
  EXPECT_FALSE(goneCell->ui_imgviewThumb->image());
  EXPECT_FALSE(fs::exists(KVideoDataModel::getMovieThumbPath(goneCell->m_movieURL())));
  // Deleting a thumbnail that was never made does nothing.
  KMoviePlayerView::deleteThumbAtPath(goneCell->m_movieURL());
  EXPECT_TRUE(fs::exists(madeThumb));
}

// The picture a cell asked for lands after the screen has gone: the work holds the cell, and the
// thumbnail is written all the same. A kept file that is not a picture counts as
// missing and is replaced.
TEST_F(LibraryScreenTest, AThumbnailStillLandsAfterTheScreenHasGone) {
  auto movie = recordMovie("late.MOV");
  const std::string url = KVideoDataModel::fileURLWithPath(movie->filePath());
  const std::string thumb = KVideoDataModel::getMovieThumbPath(url);
  // The planted file has the right name but cannot be decoded, so the cell has to make the
  // thumbnail instead of showing this one.
  ASSERT_TRUE(foundation::writeFileAtomically(thumb, "not a picture"));
  std::weak_ptr<KVideoItemView> weakCell;
  std::weak_ptr<KVideoManagerController> weakScreen;
  {
    // The hold ends with this block, so the thumbnail cannot be made until the screen is closed
    // and released.
    testsupport::QueueHold hold(foundation::DispatchQueue::global());
    open({movie});
    weakCell = cell(0);
    ASSERT_TRUE(weakCell.lock()->ui_imgviewThumb->viewWithTag(kKNSIndicatorTag));
    screen_->onDismissVideoMng(nullptr);
    run(1.0);
    weakScreen = screen_;
    screen_.reset();
    // Dropping the test's own reference frees the screen at once. The waiting work may keep the
    // cell alive, but the cell must not keep the screen alive.
    EXPECT_TRUE(weakScreen.expired());
    EXPECT_FALSE(weakCell.expired());  // held by the thumbnail's work
  }
  settle();
  // Once the work has run, nothing holds the cell any more.
  EXPECT_TRUE(weakCell.expired());
  EXPECT_TRUE(ui::Image::imageWithContentsOfFile(thumb));
}

TEST_F(LibraryScreenTest, TheAirplayPanelFadesInAndOutAndTheScreenTurnsOnlyToLandscape) {
  open(fakeMovies(1));
  // The panel has no outlet used here and is reached through the back button that lies on it.
  const auto panel = screen_->ui_btBackFromAirplay.lock()->superview();
  ASSERT_TRUE(panel);
  EXPECT_TRUE(panel->isHidden());
  screen_->onAirplay(nullptr);
  // On the way in the panel is unhidden first and then fades up. On the way out it stays unhidden
  // until the fade is over, or the fade could not be seen.
  EXPECT_FALSE(panel->isHidden());
  run(KVideoManagerController::kAirplayFadeSeconds + 0.05);
  EXPECT_FLOAT_EQ(panel->alpha(), 1);
  screen_->onBackFromAirplay(nullptr);
  EXPECT_FALSE(panel->isHidden());
  run(KVideoManagerController::kAirplayFadeSeconds + 0.05);
  EXPECT_TRUE(panel->isHidden());
  EXPECT_FLOAT_EQ(panel->alpha(), 0);

  struct Case {
    foundation::Idiom idiom;
    int orientation;
    bool turns;
  };
  using foundation::Idiom;
  const Case cases[] = {{Idiom::Phone, 3, true},  {Idiom::Phone, 4, false}, {Idiom::Phone, 1, false},
                        {Idiom::Tablet, 3, true}, {Idiom::Tablet, 4, true}, {Idiom::Tablet, 2, false}};
  // Orientation 3 is accepted on both idioms and 4 on the tablet alone; the values tried for a
  // refusal are 4 and 1 on the phone and 2 on the tablet.
  for (const Case& c : cases) {
    foundation::Device::setIdiom(c.idiom);
    EXPECT_EQ(screen_->shouldAutorotateToInterfaceOrientation(c.orientation), c.turns) << c.orientation;
  }
  foundation::Device::setIdiom(Idiom::Phone);
}

TEST_F(LibraryScreenTest, PlayingPresentsTheFullScreenPlayer) {
  auto movie = recordMovie("play.MOV");
  open({movie});
  // The audio session is shared by the whole process. After the reset, the category and the active
  // state checked below can only come from this playback.
  media::AudioSessionCategory::sharedInstance().resetForTesting();
  cell(0)->onPlayMovie(nullptr);
  run(1.0);
  const auto player = std::dynamic_pointer_cast<media::MoviePlayerViewController>(screen_->presentedViewController());
  ASSERT_TRUE(player);
  EXPECT_TRUE(player->moviePlayer().allowsAirPlay());
  // The cell holds the same player object that the full-screen controller shows, not a second one.
  EXPECT_EQ(cell(0)->m_moviePlayerController(), player->sharedMoviePlayer());
  EXPECT_EQ(media::AudioSessionCategory::sharedInstance().category(), media::kAudioSessionCategoryPlayback);
  EXPECT_TRUE(media::AudioSessionCategory::sharedInstance().isActive());
  player->onDone();
  run(1.0);
  EXPECT_FALSE(screen_->presentedViewController());
}

// ---- the Wi-Fi backup panel ----

// The device on a network whose address nothing connects to; the server listens on a free port of
// 127.0.0.1 instead of 12345 on every address.
std::vector<net::InterfaceRecord> onWifi() {
  return {{"wlan0", IFF_UP, net::InterfaceRecord::Family::Link, 0, {2, 0, 0, 0, 0, 1}},
          {"wlan0", IFF_UP, net::InterfaceRecord::Family::IPv4, 0xC000020A, {}}};
}

// Adds a made-up network and a local server address to the library fixture. Both are settings of
// the whole process, so TearDown() has to put them back.
class WifiPanelTest : public LibraryScreenTest {
 protected:
  void SetUp() override {
    LibraryScreenTest::SetUp();
    net::InterfaceList::setInterfaceSetting(std::string());
    net::InterfaceList::setSource(onWifi);
    // Port 0 lets the system choose a free port, so runs side by side do not collide; the port in
    // use is read back from port().
    KNSWifiBackupAPI::setListenAddressForTesting("127.0.0.1", 0);
    ui::Application::shared().setIdleTimerDisabled(false);
  }
  void TearDown() override {
    // The server is reset before its address setting is restored, and the screen is taken down
    // after that by the base fixture.
    KNSWifiBackupAPI::resetForTesting();
    KNSWifiBackupAPI::setListenAddressForTesting(std::nullopt, 12345);
    net::InterfaceList::setSource(nullptr);
    net::InterfaceList::setInterfaceSetting(std::nullopt);
    LibraryScreenTest::TearDown();
  }
  std::string address() const { return screen_->ui_labelWifiAddress->text(); }
  // The label lies on a card and the card lies in the panel; showing and hiding acts on the panel,
  // two levels up.
  std::shared_ptr<ui::View> addressPanel() const { return screen_->ui_labelWifiAddress->superview()->superview(); }
  std::shared_ptr<ui::View> hintPanel() const {
    return screen_->ui_imgviewNoWifiAlert.lock()->superview()->superview();
  }
  // The server starts and stops on a thread of its own: waits, with a bound, for what it reports
  // on the main loop, without moving the clock.
  static bool waitFor(const std::function<bool()>& done) {
    // Each round sleeps a real millisecond, so the wait gives up after about ten seconds at the
    // earliest. runFor(0) runs what is ready but leaves virtual time alone, so the ticks of the
    // waiting text do not advance meanwhile.
    for (int i = 0; i < 10000 && !done(); ++i) {
      foundation::RunLoop::main().runFor(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  static bool serverStopped() {
    bool stopped = false;
    KNSWifiBackupAPI::shareObject()->stopWifiBackupWithCompletionHandler(
        [&](bool, const std::optional<std::string>&, const std::optional<std::string>&) { stopped = true; });
    return waitFor([&] { return stopped; }) && !KNSWifiBackupAPI::shareObject()->isRunning();
  }
};

TEST_F(WifiPanelTest, TheWaitingTextTicksEveryQuarterSecondUntilCancelled) {
  open(fakeMovies(1));
  screen_->ui_labelWifiAddress->setText("Please wait");
  // Called directly, without starting the server, so no address can replace the text while the
  // dots are counted.
  screen_->updateAddressLabel();
  std::vector<std::string> seen = {address()};
  // One dot is there at once and each quarter second adds another. After three dots the text goes
  // back to none, so the fifth reading equals the first.
  for (int i = 0; i < 4; ++i) {
    run(0.25);
    seen.push_back(address());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Please wait .", "Please wait ..", "Please wait ...", "Please wait",
                                            "Please wait ."}));
  screen_->CancelWifiSupport();
  run(1.0);
  EXPECT_EQ(address(), "Please wait .");
}

TEST_F(WifiPanelTest, TheAddressReplacesTheWaitingTextAndKeepsTheDeviceAwake) {
  open(fakeMovies(1));
  screen_->onShowWifiSupportPage(nullptr);
  EXPECT_FALSE(addressPanel()->isHidden());
  EXPECT_EQ(address(), "Please wait .");
  // The server starts on another thread, so its address arrives after an unknown amount of real
  // time.
  ASSERT_TRUE(waitFor([&] { return address().rfind("http://", 0) == 0; })) << address();
  EXPECT_EQ(address(), "http://192.0.2.10:" + std::to_string(KNSWifiBackupAPI::shareObject()->port()));
  run(1.0);
  // A tick still pending when the address came would write the waiting text over it; a second of
  // virtual time gives it the chance to show.
  EXPECT_EQ(address().rfind("http://", 0), 0u) << "a tick after the address: " << address();
  EXPECT_TRUE(ui::Application::shared().isIdleTimerDisabled());
  EXPECT_TRUE(KNSWifiBackupAPI::shareObject()->isRunning());
}

TEST_F(WifiPanelTest, AFailedStartSaysSoAndClosesTwoSecondsLater) {
  // A listening socket occupies a port of its own, so the server's attempt to use the same one
  // fails. The port was left at 0 for the system to choose and is read back with getsockname().
  const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
  ASSERT_EQ(::listen(blocker, 1), 0);
  socklen_t length = sizeof bound;
  ::getsockname(blocker, reinterpret_cast<sockaddr*>(&bound), &length);
  // Has to be set before the panel starts the server. The socket call gives the port in network
  // byte order, and ntohs() turns it round.
  KNSWifiBackupAPI::setListenAddressForTesting("127.0.0.1", ntohs(bound.sin_port));

  open(fakeMovies(1));
  screen_->onShowWifiSupportPage(nullptr);
  ASSERT_TRUE(waitFor([&] { return address() == "Wifi sync failed, please try later."; })) << address();
  // At 1.9 s the message must still stand, and at 1.9 + 0.6 = 2.5 s the panel must be gone, which
  // puts the two-second close between the checks.
  run(1.9);
  EXPECT_FALSE(addressPanel()->isHidden());
  EXPECT_EQ(address(), "Wifi sync failed, please try later.");
  run(0.6);
  EXPECT_TRUE(addressPanel()->isHidden());
  // A failed start must let the device sleep again, just as a stopped server does.
  EXPECT_FALSE(ui::Application::shared().isIdleTimerDisabled());
  EXPECT_EQ(address(), "Wifi sync failed, please try later.") << "no tick after the failure";
  ::close(blocker);
}

TEST_F(WifiPanelTest, LeavingTheForegroundOrClosingTheLibraryStopsTheServer) {
  // Both ways out have to stop the server, so each gets a round with a newly opened library.
  for (const bool byClosing : {false, true}) {
    SCOPED_TRACE(byClosing ? "library closed" : "resign active");
    open(fakeMovies(1));
    screen_->onShowWifiSupportPage(nullptr);
    // Waiting for the running server first makes the later check mean a real stop and not a start
    // that had not happened yet.
    ASSERT_TRUE(waitFor([&] { return KNSWifiBackupAPI::shareObject()->isRunning(); }));
    if (byClosing) {
      screen_->onDismissVideoMng(nullptr);
    } else {
      // Posting the notification is enough to act as the application leaving the foreground.
      foundation::NotificationCenter::defaultCenter().post(ui::kApplicationWillResignActiveNotification);
    }
    ASSERT_TRUE(waitFor([&] { return !KNSWifiBackupAPI::shareObject()->isRunning(); }));
    run(1.0);
    EXPECT_FALSE(ui::Application::shared().isIdleTimerDisabled());
    if (!byClosing) {
      EXPECT_TRUE(addressPanel()->isHidden());
      // Resigning closes the panel but leaves the library open, so it is closed here to free the
      // opener.
      screen_->onDismissVideoMng(nullptr);
      run(1.0);
    }
  }
}

TEST_F(WifiPanelTest, WithoutWifiTheHintAndARefreshOnceThereIsWifi) {
  // With no interfaces listed the device has no Wi-Fi, so the hint appears and no server address
  // is offered.
  net::InterfaceList::setSource([] { return std::vector<net::InterfaceRecord>{}; });
  open(fakeMovies(1));
  screen_->onShowWifiSupportPage(nullptr);
  EXPECT_FALSE(hintPanel()->isHidden());
  EXPECT_TRUE(addressPanel()->isHidden());
  run(0.5);
  // After half a second the card has finished sliding in, which leaves it with the identity
  // transform.
  EXPECT_EQ(screen_->ui_imgviewNoWifiAlert.lock()->superview()->layer()->transform(), ui::Transform3D());

  screen_->onRefreshWifiSupport(nullptr);  // still no Wi-Fi: nothing
  run(0.5);
  EXPECT_FALSE(hintPanel()->isHidden());
  EXPECT_TRUE(addressPanel()->isHidden());

  net::InterfaceList::setSource(onWifi);
  // The panel does not follow the network by itself in this test; the refresh looks again and now
  // finds Wi-Fi.
  screen_->onRefreshWifiSupport(nullptr);
  EXPECT_FALSE(addressPanel()->isHidden());
  // The address panel is there at once, while the hint needs the half second to slide out and is
  // hidden after that.
  run(0.5);
  EXPECT_TRUE(hintPanel()->isHidden());
  EXPECT_EQ(screen_->ui_imgviewNoWifiAlert.lock()->superview()->layer()->transform(),
            KVideoManagerController::wifiSlideOutTransform());
  ASSERT_TRUE(waitFor([&] { return address().rfind("http://", 0) == 0; }));
}

TEST_F(WifiPanelTest, AMissingThumbnailsPathComesAtOnceAndTheFileShortlyAfter) {
  auto movie = recordMovie("12.MOV");
  open({movie});
  // The movie is given by its bare file name, and the path returned must be the one the store
  // derives from the full URL.
  const std::string path = screen_->thumbnailPathWithVideoFileName("12.MOV");
  EXPECT_EQ(path, KVideoDataModel::getMovieThumbPath(KVideoDataModel::fileURLWithPath(movie->filePath())));
  fs::remove(path);
  // The path is returned before there is a file behind it; the picture is made in the background,
  // so a caller must be ready for the file to be missing at first.
  EXPECT_EQ(screen_->thumbnailPathWithVideoFileName("12.MOV"), path);
  EXPECT_FALSE(fs::exists(path));
  run(0.6);
  settle();
  EXPECT_TRUE(fs::exists(path));
}

TEST(WifiSlideOut, TheCardWaitsToTheLeftInDepth) {
  // There is no fixture here, so the test sets the idiom itself and clears it at the end for the
  // tests that follow.
  for (const auto idiom : {foundation::Idiom::Phone, foundation::Idiom::Tablet}) {
    foundation::Device::setIdiom(idiom);
    const ui::Transform3D t = KVideoManagerController::wifiSlideOutTransform();
    // m34 gives the perspective, the same on both idioms; m41 shifts the card left by 1024 on the
    // tablet and 480 on the phone.
    EXPECT_FLOAT_EQ(t.m34, -1.0f / 350.0f);
    EXPECT_FLOAT_EQ(t.m41, idiom == foundation::Idiom::Tablet ? -1024.0f : -480.0f);
  }
  foundation::Device::setIdiom(std::nullopt);
}

}  // namespace
