// The music library's covers and the music picker over a library of two songs, one with a
// cover: what the rows show, and that the picker answers once per showing, only while it is
// fully on screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/media/MediaPickerController.h"
#include "platform/media/music_fixture.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TouchScript.h"
#include "platform/ui/UiTest.h"
#include "platform/ui/Window.h"
#include "support/TempHome.h"

namespace {

using media::MediaItemRef;
using media::MediaPickerController;

// The pixel at the middle of a picture, as RGBA.
std::vector<int> middlePixel(const ui::Image& image) {
  // Integer halves pick one pixel: in a 38 by 38 picture it is (19, 19). The four bytes are
  // widened to int so that the checks compare plain numbers.
  const std::uint8_t* p = image.at(image.pixelWidth() / 2, image.pixelHeight() / 2);
  return {p[0], p[1], p[2], p[3]};
}

TEST(MusicArtwork, TheAttachedPictureIsTheCoverAndAFileWithoutOneHasNone) {
  testsupport::TempHome home;
  musicfixture::fillLibrary();
  const std::vector<MediaItemRef> songs = media::MusicLibrary::songs();
  // An assertion rather than an expectation, because the lines below index both songs. They also
  // rely on the order: the song with the cover is 0, the plain one is 1.
  ASSERT_EQ(songs.size(), 2u);
  EXPECT_EQ(songs[0]->title, musicfixture::kCoverSong);
  EXPECT_EQ(songs[0]->artist, musicfixture::kArtist);
  ASSERT_NE(songs[0]->artwork, nullptr);
  // The bounds are the attached picture's own size, whatever size is asked for when it is drawn.
  EXPECT_EQ(songs[0]->artwork->bounds(), ui::Size(musicfixture::kCoverPixels, musicfixture::kCoverPixels));
  const auto cover = songs[0]->artwork->imageWithSize({38, 38});
  ASSERT_NE(cover, nullptr);
  EXPECT_EQ(cover->size(), ui::Size(38, 38));
  // The fixture's sun sits in the middle of the cover: warm and opaque.
  const std::vector<int> sun = middlePixel(*cover);
  // Bounds instead of exact values leave room for what decoding and scaling do to the colours.
  // Only the alpha has to match exactly.
  EXPECT_GT(sun[0], 200);
  EXPECT_GT(sun[1], 150);
  EXPECT_LT(sun[2], 150);
  EXPECT_EQ(sun[3], 255);
  // One side of zero is enough to get no picture at all, even though the other side is valid.
  EXPECT_EQ(songs[0]->artwork->imageWithSize({0, 38}), nullptr);

  EXPECT_EQ(songs[1]->title, musicfixture::kPlainSong);
  EXPECT_EQ(songs[1]->artwork, nullptr);

  // Bytes that are no picture give a cover that draws nothing.
  const media::MediaItemArtwork broken(std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'p', 'n', 'g'});
  EXPECT_EQ(broken.image(), nullptr);
  EXPECT_EQ(broken.imageWithSize({38, 38}), nullptr);
  EXPECT_EQ(broken.bounds(), ui::Size());
}

// Records what the picker reports and dismisses it on each answer, as an application would. The
// dismissal is animated, so the picker is still sliding away when the call returns, which is the
// state the tests use to try for a second answer.
class Answers : public media::MediaPickerControllerDelegate {
 public:
  void mediaPicker(MediaPickerController& picker, const std::vector<MediaItemRef>& items) override {
    // One entry per answer: the outer size counts answers, the inner size counts the songs in one
    // of them.
    picked.push_back(items);
    picker.dismissViewControllerAnimated(true);
  }
  void mediaPickerDidCancel(MediaPickerController& picker) override {
    ++cancelled;
    picker.dismissViewControllerAnimated(true);
  }
  std::vector<std::vector<MediaItemRef>> picked;
  int cancelled = 0;
};

// Puts a picker with a recording delegate over a visible window and the filled library, but leaves
// showing it to each test.
class MusicPicker : public ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    musicfixture::fillLibrary();
    window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    picker = MediaPickerController::create();
    picker->setDelegate(answers);
  }
  void TearDown() override {
    // The window goes while the base fixture is still set up, so before the base's own teardown.
    window.reset();
    UiTest::TearDown();
  }
  // Shows the picker and turns the loop for a second so that the slide-in is over. A failed
  // assertion here leaves only this helper, not the test that called it.
  void present() {
    root->presentViewController(picker, true);
    runFor(1.0);
    ASSERT_TRUE(picker->isAppeared());
  }
  std::shared_ptr<ui::TableViewCell> row(int n) { return picker->tableView()->cellForRowAtIndexPath({0, n}); }
  void tapRow(int n) {
    const auto cell = row(n);
    ASSERT_NE(cell, nullptr);
    // Goes through touch handling at the cell's centre, unlike the tests' direct calls to
    // pickItemAtRow.
    ui::TouchScript().tap(ui::TouchScript::in(*cell, cell->bounds().center()));
  }

  // Declared first, so it exists before SetUp fills the library and is destroyed after the other
  // members.
  testsupport::TempHome home;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::ViewController> root;
  std::shared_ptr<MediaPickerController> picker;
  std::shared_ptr<Answers> answers = std::make_shared<Answers>();
};

TEST_F(MusicPicker, RowsShowEachSongsTitleArtistAndCoverOrThePlaceholder) {
  present();
  EXPECT_EQ(picker->mediaTypes(), media::kMediaTypeMusic);
  ASSERT_EQ(picker->tableView()->numberOfRowsInSection(0), 2);
  const auto first = row(0);
  const auto second = row(1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->textLabel()->text(), musicfixture::kCoverSong);
  EXPECT_EQ(first->detailTextLabel()->text(), musicfixture::kArtist);
  EXPECT_EQ(second->textLabel()->text(), musicfixture::kPlainSong);

  const auto cover = first->imageView()->image();
  const auto placeholder = second->imageView()->image();
  ASSERT_NE(cover, nullptr);
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(cover->size(), placeholder->size());
  // The expected cover is drawn at the size the row really shows, so the pixels can be compared
  // exactly without fixing that size here.
  EXPECT_EQ(cover->pixels(), picker->items()[0]->artwork->imageWithSize(cover->size())->pixels());
  const auto drawn = ui::Image::imageNamed(MediaPickerController::kNoCoverImage);
  ASSERT_NE(drawn, nullptr);
  EXPECT_EQ(placeholder->pixels(), drawn->drawnAtSize(placeholder->size())->pixels());
  EXPECT_TRUE(picker->viewNamed("ui_labelPrompt"));
  EXPECT_EQ(picker->viewNamed("ui_btCancel"), picker->cancelButton());
  EXPECT_EQ(picker->viewNamed("nothing"), nullptr);
}

TEST_F(MusicPicker, ATapPicksThatOneSongOnceAndTheDismissalTakesNoSecondAnswer) {
  picker->setAllowsPickingMultipleItems(true);  // still one song per tap
  present();
  tapRow(1);
  ASSERT_EQ(answers->picked.size(), 1u);
  ASSERT_EQ(answers->picked[0].size(), 1u);
  EXPECT_EQ(answers->picked[0][0]->title, musicfixture::kPlainSong);
  EXPECT_EQ(answers->picked[0][0]->assetURL, media::MusicLibrary::assetURLForRelativePath("Quiet Steps.mp3"));
  // While the picker slides away, another row or Cancel answers nothing.
  ASSERT_TRUE(picker->isBeingDismissed());
  picker->pickItemAtRow(0);
  picker->cancel();
  // Lets the slide finish before counting, so an answer that came late would be caught too.
  runFor(1.0);
  EXPECT_EQ(answers->picked.size(), 1u);
  EXPECT_EQ(answers->cancelled, 0);
  EXPECT_EQ(root->presentedViewController(), nullptr);

  // Shown again, it answers again.
  present();
  // The same picker object is used again: the earlier answer blocks only its own showing.
  picker->pickItemAtRow(0);
  ASSERT_EQ(answers->picked.size(), 2u);
  EXPECT_EQ(answers->picked[1][0]->title, musicfixture::kCoverSong);
}

TEST_F(MusicPicker, CancelAnswersOnceAndNothingAnswersBeforeThePickerIsOnScreen) {
  // Presented directly, because present() would run the slide to its end and the calls below must
  // come during it.
  root->presentViewController(picker, true);
  picker->pickItemAtRow(0);  // still sliding in
  picker->cancel();
  EXPECT_TRUE(answers->picked.empty());
  EXPECT_EQ(answers->cancelled, 0);
  runFor(1.0);
  // The rows are 0 and 1, so 2 is just past the end and -1 just before the start.
  picker->pickItemAtRow(2);  // no such song
  picker->pickItemAtRow(-1);
  EXPECT_TRUE(answers->picked.empty());

  // This still answers, so the calls refused above did not use up the showing's one answer.
  ui::TouchScript().tap(ui::TouchScript::in(*picker->cancelButton(), picker->cancelButton()->bounds().center()));
  EXPECT_EQ(answers->cancelled, 1);
  picker->cancel();
  EXPECT_EQ(answers->cancelled, 1);
  EXPECT_TRUE(answers->picked.empty());
}

TEST_F(MusicPicker, AnEmptyLibrarySaysSo) {
  // SetUp created the picker while both songs were there. Finding no rows after this shows that
  // the list is not fixed at creation.
  for (const auto& song : media::MusicLibrary::songs())
    std::filesystem::remove(*media::MusicLibrary::pathForAssetURL(song->assetURL));
  present();
  EXPECT_EQ(picker->tableView()->numberOfRowsInSection(0), 0);
  // Becomes true only for a visible label with the text among the view's direct subviews; a hidden
  // one does not count.
  bool said = false;
  for (const auto& view : picker->view()->subviews())
    if (const auto label = std::dynamic_pointer_cast<ui::Label>(view))
      said = said || (label->text() == MediaPickerController::kEmptyLibraryText && !label->isHidden());
  EXPECT_TRUE(said);
}

}  // namespace
