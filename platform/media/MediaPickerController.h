#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/media/MusicLibrary.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace ui {
class Button;
class Label;
}  // namespace ui

// The picker over the music library: a modal screen with a bar (its prompt and a Cancel button)
// above a table of the library's songs, each row with the song's cover (or a placeholder), title
// and artist. Choosing is single: a tap on a row picks that song. The picker never dismisses
// itself; its delegate does, as on the platform. It answers once per showing, and only while it
// is fully on screen: a second tap during its dismissal, or one before its presentation has
// ended, picks nothing. Main thread only.

namespace media {

// The platform's numbering of the media types a picker offers.
inline constexpr int kMediaTypeMusic = 1;

class MediaPickerController;

// Both optional.
class MediaPickerControllerDelegate {
 public:
  virtual ~MediaPickerControllerDelegate() = default;
  // The user's choice: one song with single choice.
  virtual void mediaPicker(MediaPickerController& picker, const std::vector<MediaItemRef>& items) {
    (void)picker, (void)items;
  }
  virtual void mediaPickerDidCancel(MediaPickerController& picker) { (void)picker; }

 protected:
  MediaPickerControllerDelegate() = default;
  MediaPickerControllerDelegate(const MediaPickerControllerDelegate&) = default;
  MediaPickerControllerDelegate& operator=(const MediaPickerControllerDelegate&) = default;
};

class MediaPickerController final : public ui::ViewController,
                                    public ui::TableViewDataSource,
                                    public ui::TableViewDelegate {
 public:
  static constexpr const char* kCancelTitle = "Cancel";
  static constexpr const char* kDefaultPrompt = "Songs";
  // Shown in place of the table when the library holds no songs.
  static constexpr const char* kEmptyLibraryText = "No songs";
  // The row picture of a song without a cover.
  static constexpr const char* kNoCoverImage = "music_picker_no_cover.png";
  static constexpr const char* kBarImage = "music_picker_bar.png";
  static constexpr const char* kCancelImage = "music_picker_cancel.png";

  // `mediaTypes`: what the picker lists; only music (kMediaTypeMusic) is offered.
  static std::shared_ptr<MediaPickerController> create(int mediaTypes = kMediaTypeMusic);
  explicit MediaPickerController(int mediaTypes = kMediaTypeMusic);

  int mediaTypes() const { return mediaTypes_; }
  std::shared_ptr<MediaPickerControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<MediaPickerControllerDelegate> delegate) { delegate_ = std::move(delegate); }
  // Several songs at once are not offered: a pick is always one song, whatever this says.
  bool allowsPickingMultipleItems() const { return allowsMultiple_; }
  void setAllowsPickingMultipleItems(bool allows) { allowsMultiple_ = allows; }
  const std::string& prompt() const { return prompt_; }
  void setPrompt(std::string prompt);

  // The songs listed, read from the library when the view loads.
  const std::vector<MediaItemRef>& items() const { return items_; }
  const std::shared_ptr<ui::TableView>& tableView() const { return table_; }
  const std::shared_ptr<ui::Button>& cancelButton() const { return cancel_; }
  // The picker's views by the names the headless scripts use: "ui_tableSongs", "ui_btCancel",
  // "ui_labelPrompt"; null for another name.
  std::shared_ptr<ui::View> viewNamed(std::string_view name) const;

  // What the user does: the song of `row` is picked; Cancel. Ignored when the picker does not
  // answer now (see above) or the row is not a song of the list.
  void pickItemAtRow(int row);
  void cancel();

  void loadView() override;
  void viewWillAppear(bool animated) override;
  bool shouldAutorotateToInterfaceOrientation(int orientation) override;

  int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                                    const ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

 private:
  // Whether an answer now reaches the delegate; the first one closes the showing.
  bool takeAnswer();

  int mediaTypes_;
  std::weak_ptr<MediaPickerControllerDelegate> delegate_;
  bool allowsMultiple_ = false;
  std::string prompt_ = kDefaultPrompt;
  std::vector<MediaItemRef> items_;
  std::shared_ptr<ui::TableView> table_;
  std::shared_ptr<ui::Button> cancel_;
  std::shared_ptr<ui::Label> promptLabel_;
  std::shared_ptr<ui::Label> emptyLabel_;
  bool answered_ = false;
};

}  // namespace media
