/*
 * Runs the library screen: a carousel over movie records or photo URLs, with m_bPhotoGallery_
 * choosing the list behind counts, cells and titles. The carousel calls back for its cells and
 * reports a new current item, which moves the title and the highlight. Delete and save presses are
 * rate limited; apart from photo deletion they put a NO/YES question, and the answer acts on the
 * record kept in askedItem_. A list is changed before the carousel is told, and photo loading and
 * album saving return to the main run loop before touching views.
 */
#include "KVideoManagerController.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "KLibraryDate.h"
#include "KPhotoItemView/KPhotoItemView.h"
#include "KVideoDataModel/KVideoDataModel.h"
#include "KVideoItemView/KVideoItemView.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "classes/QDCameraController/KUIMessageBands.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringFormat.h"
#include "platform/media/AssetStill.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/InterfaceFile.h"

namespace {

namespace fs = std::filesystem;
using foundation::localizedString;

// The title formats are also the lookup keys for their translations. Each translation must keep
// two integers, position first and count second, because setTitle() passes them in that order.
constexpr const char* kMovieTitleFormat = "My Movie (%d/%d)";
constexpr const char* kPhotoTitleFormat = "My Photo (%d/%d)";
constexpr const char* kDeleteTitle = "Delete?";
constexpr const char* kSaveTitle = "Save to Camera Roll?";
constexpr const char* kSaveAgainTitle = "Already saved, save again to Camera Roll?";
constexpr const char* kNo = "NO";
constexpr const char* kYes = "YES";
constexpr const char* kSaving = "Saving to CameraRoll...";
constexpr const char* kSaved = "Saved to CameraRoll";
constexpr const char* kSaveErrorFormat = "Note: %s";
constexpr const char* kSaveRefused = "Failed! Saving Video to CameraRoll encountered an error.";
// NO is created as the alert's cancel button and takes index 0, so the single other button, YES,
// has index 1.
constexpr int kYesButton = 1;

const auto kInterface = ui::InterfaceClass<KVideoManagerController>()
                            .outlet("carousel", &KVideoManagerController::carousel)
                            .outlet("ui_labelTitle", &KVideoManagerController::ui_labelTitle)
                            .outlet("ui_btBackFromAirplay", &KVideoManagerController::ui_btBackFromAirplay)
                            .outlet("ui_btCancelCompression", &KVideoManagerController::ui_btCancelCompression)
                            .outlet("ui_btClose", &KVideoManagerController::ui_btClose)
                            .outlet("ui_btNextLayout", &KVideoManagerController::ui_btNextLayout)
                            .outlet("ui_btDelete", &KVideoManagerController::ui_btDelete)
                            .outlet("ui_btSave", &KVideoManagerController::ui_btSave)
                            .outlet("ui_btAirplay", &KVideoManagerController::ui_btAirplay)
                            .outlet("ui_labelWifiAddress", &KVideoManagerController::ui_labelWifiAddress)
                            .outlet("ui_imgviewNoWifiAlert", &KVideoManagerController::ui_imgviewNoWifiAlert)
                            .outlet("ui_btShowWifiPage", &KVideoManagerController::ui_btShowWifiPage)
                            .action("onWifiBackground", &KVideoManagerController::onWifiBackground)
                            .action("onDisableWifi", &KVideoManagerController::onDisableWifi)
                            .action("onRefreshWifiSupport", &KVideoManagerController::onRefreshWifiSupport)
                            .action("onBackFromNoWifi", &KVideoManagerController::onBackFromNoWifi)
                            .action("removeItem", &KVideoManagerController::removeItem)
                            .action("onEdit", &KVideoManagerController::onEdit)
                            .action("onInfo", &KVideoManagerController::onInfo)
                            .action("onAirplay", &KVideoManagerController::onAirplay)
                            .action("onBackFromAirplay", &KVideoManagerController::onBackFromAirplay)
                            .action("onDismissVideoMng", &KVideoManagerController::onDismissVideoMng)
                            .action("onShare", &KVideoManagerController::onShare)
                            .action("onShowWifiSupportPage", &KVideoManagerController::onShowWifiSupportPage);

void removeFile(const std::string& path) {
  std::error_code error;
  // fs::remove returns false without an error when the file does not exist, so a file already gone
  // passes silently and only a real failure is logged.
  if (!fs::remove(path, error) && error) KLOG("can't delete %s: %s", path.c_str(), error.message().c_str());
}

}  // namespace

std::shared_ptr<KVideoManagerController> KVideoManagerController::create() {
  return std::make_shared<KVideoManagerController>();
}

KVideoManagerController::KVideoManagerController()
    : ui::ViewController(ui::interfaceNameForIdiom("KVideoManagerController")) {}

KVideoManagerController::~KVideoManagerController() = default;

// The pointer to the list of the active mode must be set before this is called, because it is
// dereferenced directly. The other list is not touched.
int KVideoManagerController::itemCount() const {
  return static_cast<int>(m_bPhotoGallery_ ? m_marrPhotoURLs_->size() : m_marrData_->size());
}

// Finds a view by its outlet name or by a role such as "wifiDone" or "alertYes", and passes names
// it does not know to shareViewNamed(). The result is null when the view is not there at the
// moment, for instance a weak outlet whose view has gone.
std::shared_ptr<ui::View> KVideoManagerController::viewNamed(std::string_view name) const {
  if (name == "carousel") return carousel;
  if (name == "ui_labelTitle") return ui_labelTitle;
  if (name == "ui_btBackFromAirplay") return ui_btBackFromAirplay.lock();
  if (name == "ui_btClose") return ui_btClose.lock();
  if (name == "ui_btNextLayout") return ui_btNextLayout.lock();
  if (name == "ui_btDelete") return ui_btDelete.lock();
  if (name == "ui_btSave") return ui_btSave.lock();
  if (name == "ui_btAirplay") return ui_btAirplay.lock();
  if (name == "ui_btShowWifiPage") return ui_btShowWifiPage;
  if (name == "ui_labelWifiAddress") return ui_labelWifiAddress;
  if (name == "wifiDone" || name == "wifiRefresh" || name == "wifiBack") {
    // The panels' buttons, by what they do.
    const auto card = name == "wifiDone" ? wifiAddressCard() : wifiHintCard();
    const std::string title = name == "wifiDone" ? "Done" : name == "wifiRefresh" ? "Refresh" : "Back";
    for (const auto& view : card ? card->subviews() : std::vector<std::shared_ptr<ui::View>>{}) {
      const auto button = std::dynamic_pointer_cast<ui::Button>(view);
      // The panel's buttons are told apart by their normal-state title, compared with the literal
      // English words. A change to these titles must be made here as well.
      if (button && button->titleForState(ui::ControlState::Normal) == title) return button;
    }
    return nullptr;
  }
  if (name == "currentItem") {
    const auto cell = carousel ? movieCellAtIndex(carousel->currentItemIndex()) : nullptr;
    return cell ? cell->ui_imgviewThumb : nullptr;
  }
  if (name == "alertYes" || name == "alertNo") {
    const auto alert = ui::AlertView::topAlert();
    // Only an alert with at least two buttons is a question; a plain notice with one button has
    // neither a YES nor a NO to return.
    if (!alert || alert->numberOfButtons() < 2) return nullptr;
    return alert->buttonAtIndex(name == "alertYes" ? 1 : 0);
  }
  return shareViewNamed(name);
}

// ---- view controller ----

void KVideoManagerController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  // Loading counts as an action, so a press that comes within kActionInterval of it is refused by
  // acceptAction().
  m_dateLastAction_ = foundation::Clock::current()->now();
  updateShareSiteListAndBeginToShare(false);
  m_videoQuality_ = 2;
  m_bShouldWrap = false;
  if (carousel) {
    carousel->setDataSource(self());
    carousel->setDelegate(self());
    carousel->setType(kInitialCarouselType);
  }
  m_iLastIndex = 0;
  const int count = itemCount();
  setTitle(count > 0 ? 1 : 0, count);
  // The view can load again after an unload; emptying the list first keeps a second set of
  // observers from being added to the old one.
  wifiObservers_.clear();
  for (const char* name : {ui::kApplicationWillResignActiveNotification, ui::kApplicationWillTerminateNotification,
                           ui::kApplicationDidEnterBackgroundNotification}) {
    // The block holds the screen weakly. The screen keeps what addObserver returns, so a strong
    // pointer here could keep the screen alive through its own observers.
    wifiObservers_.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
        name, nullptr, [weak = std::weak_ptr<KVideoManagerController>(self())](const foundation::Notification&) {
          if (const auto screen = weak.lock()) screen->stopSharingThroughWifi();
        }));
  }
}

void KVideoManagerController::viewDidUnload() {
  wifiObservers_.clear();
  ui_labelTitle.reset();
  ui_btBackFromAirplay.reset();
  ui::ViewController::viewDidUnload();
}

void KVideoManagerController::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  ui::Application::shared().setStatusBarHidden(true);
}

// The flag allows every orientation. Without it a tablet accepts both landscape directions and
// other devices only LandscapeRight.
bool KVideoManagerController::shouldAutorotateToInterfaceOrientation(int orientation) {
  if (m_bShouldAutoRotate) return true;
  if (foundation::Device::isTablet()) {
    return orientation == ui::InterfaceOrientation::LandscapeRight ||
           orientation == ui::InterfaceOrientation::LandscapeLeft;
  }
  return orientation == ui::InterfaceOrientation::LandscapeRight;
}

// ---- titles and the current cell ----

void KVideoManagerController::setTitle(int position, int count) {
  if (!ui_labelTitle) return;
  const std::string format = localizedString(m_bPhotoGallery_ ? kPhotoTitleFormat : kMovieTitleFormat);
  ui_labelTitle->setText(foundation::stringWithFormat(format, position, count));
}

// Gives null for index -1, for an item whose view the carousel does not have, and for a photo
// cell, which fails the cast. Callers can therefore pass the result of indexOfItem() unchecked but
// must test the cell.
std::shared_ptr<KVideoItemView> KVideoManagerController::movieCellAtIndex(int index) const {
  if (!carousel || index < 0) return nullptr;
  return std::dynamic_pointer_cast<KVideoItemView>(carousel->itemViewAtIndex(index));
}

void KVideoManagerController::showCurrent(int index, bool current) { showCurrentOn(movieCellAtIndex(index), current); }

// Marks a cell as current or not by swapping its background and showing or hiding the date. The
// date label sits in a container of its own, so the container is what gets hidden, along with
// anything else in it.
void KVideoManagerController::showCurrentOn(const std::shared_ptr<KVideoItemView>& cell, bool current) {
  if (!cell) return;
  if (cell->ui_imgviewBg) {
    cell->ui_imgviewBg->setImage(
        ui::Image::imageNamed(current ? KVideoItemView::kCurrentBackground : KVideoItemView::kOtherBackground));
  }
  if (cell->ui_labelDate) {
    if (const auto container = cell->ui_labelDate->superview()) container->setHidden(!current);
  }
}

// ---- carousel ----

int KVideoManagerController::numberOfItemsInCarousel(ui::CarouselView&) { return itemCount(); }

// Builds a new cell on each call and ignores the view offered for reuse, so no text or image of
// another item can remain in it.
std::shared_ptr<ui::View> KVideoManagerController::carouselViewForItemAtIndex(ui::CarouselView& view, int index,
                                                                              std::shared_ptr<ui::View>) {
  if (index < 0 || index >= itemCount()) return nullptr;
  if (m_bPhotoGallery_) return photoCell(index);
  auto cell = std::static_pointer_cast<KVideoItemView>(movieCell(index));
  // The cell has not been returned to the carousel yet, so movieCellAtIndex() could not find it.
  // It is marked directly, otherwise a current cell that is rebuilt would stay unmarked until the
  // next change of item.
  if (cell && index == view.currentItemIndex()) showCurrentOn(cell, true);
  return cell;
}

std::shared_ptr<ui::View> KVideoManagerController::movieCell(int index) {
  auto cell = ui::loadFirstObject<KVideoItemView>(ui::interfaceNameForIdiom("KVideoItemView"), self());
  if (!cell) return nullptr;
  const std::shared_ptr<MovieItem> item = (*m_marrData_)[static_cast<std::size_t>(index)];
  cell->setM_iIndex(index);
  // An entry that is not a record (made by insertItem) gets an empty cell.
  if (!item) return cell;
  // Comes before the labels are filled, so that a size or length completed by this call can
  // already be shown in them.
  checkMovieDisplayMetaDataWithMovieItem(item);
  cell->setM_KVideoManagerController(self());
  cell->setM_movieURL(KVideoDataModel::fileURLWithPath(item->filePath()));
  // Megabytes are decimal: 12,345,678 bytes shows as "12.35 MB". A record without a size shows
  // "0.00 MB".
  const float megabytes = static_cast<float>(item->size().value_or(0)) / 1000000.0f;
  if (cell->ui_labelTitle) cell->ui_labelTitle->setText(foundation::stringWithFormat("%.2f MB", megabytes));
  if (const auto length = cell->ui_labelLength.lock()) length->setText(item->attribute1());
  if (cell->ui_labelDate) cell->ui_labelDate->setText(item->date() ? libraryDateText(*item->date()) : std::string());
  if (const auto saved = cell->ui_labelSavedToCameraRoll.lock()) saved->setHidden(!item->savedToCameraRoll());
  // Each cell starts out as not current, with its date hidden; carouselViewForItemAtIndex() shows
  // the date again for the current one.
  if (cell->ui_labelDate) {
    if (const auto container = cell->ui_labelDate->superview()) container->setHidden(true);
  }
  return cell;
}

// Returns the cell at once without its picture. The file is read on a global queue so that
// scrolling does not wait for it, and the image is set in a later turn of the main run loop.
std::shared_ptr<ui::View> KVideoManagerController::photoCell(int index) {
  auto cell = ui::loadFirstObject<KPhotoItemView>(ui::interfaceNameForIdiom("KPhotoItemView"), self());
  if (!cell) return nullptr;
  const std::string url = (*m_marrPhotoURLs_)[static_cast<std::size_t>(index)];
  // An entry that is not a file URL is taken as a plain path; deletePhoto() resolves entries in
  // the same way.
  const std::string path = KVideoDataModel::pathWithFileURL(url).value_or(url);
  // The block keeps this very cell, not its index, so a picture that arrives late cannot land in
  // another item's cell after the list has changed.
  foundation::DispatchQueue::global().async([screen = self(), cell, path] {
    auto image = ui::Image::imageWithContentsOfFile(path);
    foundation::RunLoop::main().post([screen, cell, image = std::move(image)] {
      if (cell->ui_imgViewPhoto) cell->ui_imgViewPhoto->setImage(image);
    });
  });
  return cell;
}

int KVideoManagerController::numberOfPlaceholdersInCarousel(ui::CarouselView&) { return kPlaceholders; }

std::shared_ptr<ui::View> KVideoManagerController::carouselPlaceholderViewAtIndex(ui::CarouselView&, int,
                                                                                  std::shared_ptr<ui::View>) {
  return nullptr;
}

std::optional<float> KVideoManagerController::carouselItemWidth(ui::CarouselView&) {
  return foundation::Device::isTablet() ? kItemWidthTablet : kItemWidthPhone;
}

// Places an item by its distance from the centre, in items. At offset 0.25 the alpha is 0.75, and
// the item moves a quarter of the item width along z; at -2 the alpha is clamped to 1.
ui::Transform3D KVideoManagerController::carouselItemTransformForOffset(ui::CarouselView& view, ui::View& item,
                                                                        float offset, const ui::Transform3D&) {
  // Items left of the centre stay opaque; those to the right fade out within one item.
  item.setAlpha(1 - std::min(std::max(offset, 0.0f), 1.0f));
  ui::Transform3D transform;
  // The perspective term is what makes a shift along z visible as a change in size; without it the
  // items would lie on top of each other at equal size.
  transform.m34 = view.perspective();
  return ui::Transform3D::translate(transform, 0, 0, offset * view.itemWidth());
}

bool KVideoManagerController::carouselShouldWrap(ui::CarouselView&) { return m_bShouldWrap; }

// Moves the title and the highlight to the new item. Going from item 2 to item 3 marks 3, clears 2
// and stores 3 in m_iLastIndex for the next change. Photo cells have no highlight, so that mode
// stops after the title.
void KVideoManagerController::carouselCurrentItemIndexDidChange(ui::CarouselView& view) {
  const int current = view.currentItemIndex();
  const int count = itemCount();
  if (m_bPhotoGallery_) {
    if (count > 0) setTitle(current + 1, count);
    return;
  }
  setTitle(current + 1, count);
  showCurrent(current, true);
  // The callback can come with the index already stored; clearing it then would undo the mark set
  // just above.
  if (m_iLastIndex != current) showCurrent(m_iLastIndex, false);
  m_iLastIndex = current;
}

// ---- record completion ----

void KVideoManagerController::checkMovieDisplayMetaDataWithMovieItem(const std::shared_ptr<MovieItem>& item) {
  if (!item) return;
  const auto store = KVideoDataModel::sharedObject();
  const std::string path = item->filePath();
  if (item->size().value_or(0) == 0) store->generateVideoInfoWithFilePath(path);
  // The store is told which record to update by its date, so a record without a date cannot be
  // given a length.
  if (item->length().value_or(0) == 0 && item->date()) {
    // An unreadable movie gives no length; the record stays without one.
    if (const auto seconds = media::AssetStill::durationSeconds(path)) {
      store->updateMovieItemAtDate(*item->date(), static_cast<float>(seconds.value()));
    }
  }
}

// ---- actions ----

bool KVideoManagerController::acceptAction() {
  const double now = foundation::Clock::current()->now();
  if (m_dateLastAction_ && now - *m_dateLastAction_ <= kActionInterval) return false;
  m_dateLastAction_ = now;
  return true;
}

// Compares pointers, not contents: two records with the same path are still different items. Null
// gives -1, although insertItem() can put null entries in the list.
int KVideoManagerController::indexOfItem(const std::shared_ptr<MovieItem>& item) const {
  if (!item) return -1;
  for (std::size_t i = 0; i < m_marrData_->size(); ++i) {
    if ((*m_marrData_)[i] == item) return static_cast<int>(i);
  }
  return -1;
}

// The tag must be set before the alert is shown, as it is all that tells
// alertViewClickedButtonAtIndex() which question was answered.
void KVideoManagerController::askAboutCurrent(int tag, const std::string& title) {
  auto alert = ui::AlertView::create(localizedString(title), "", std::weak_ptr<ui::AlertViewDelegate>(self()),
                                     localizedString(kNo), {localizedString(kYes)});
  alert->setTag(tag);
  pendingAlert_ = alert;
  alert->show();
}

void KVideoManagerController::removeItem() {
  if (!acceptAction()) return;
  if (!carousel || carousel->numberOfItems() == 0) return;
  const int current = carousel->currentItemIndex();
  // A photo is deleted at once, without a question; only movies go through the alert.
  if (m_bPhotoGallery_) {
    deletePhoto(current);
    return;
  }
  if (current < 0 || current >= itemCount()) return;
  // The record is remembered rather than its index. If an earlier entry goes while the alert is
  // up, item 2 becomes item 1, and indexOfItem() still finds it.
  askedItem_ = (*m_marrData_)[static_cast<std::size_t>(current)];
  askAboutCurrent(kDeleteAlertTag, kDeleteTitle);
}

void KVideoManagerController::deletePhoto(int index) {
  if (index < 0 || index >= itemCount()) return;
  const std::string url = (*m_marrPhotoURLs_)[static_cast<std::size_t>(index)];
  // The entry goes before the carousel's item, so that the carousel asks for views of the items
  // that remain.
  m_marrPhotoURLs_->erase(m_marrPhotoURLs_->begin() + index);
  carousel->removeItemAtIndex(index, true);
  removeFile(KVideoDataModel::pathWithFileURL(url).value_or(url));
  const int count = itemCount();
  setTitle(count > 0 ? carousel->currentItemIndex() + 1 : 0, count);
}

// Removes a movie everywhere: its file, its thumbnail, the list entry, the store record and the
// carousel item, and then brings the title and highlight up to date.
void KVideoManagerController::deleteMovie(const std::shared_ptr<MovieItem>& item) {
  const int index = indexOfItem(item);
  if (index < 0) return;  // gone since the question was put
  // The path is copied out first, because the file and the thumbnail are both found through it and
  // the record itself is deleted further down.
  const std::string path = item->filePath();
  const std::string url = KVideoDataModel::fileURLWithPath(path);
  removeFile(path);
  KMoviePlayerView::deleteThumbAtPath(url);
  // The entry goes before the carousel is told, since itemCount() and the cell callbacks read this
  // list while the carousel rearranges itself.
  m_marrData_->erase(m_marrData_->begin() + index);
  KVideoDataModel::sharedObject()->deleteMovieItem(item);
  if (carousel) carousel->removeItemAtIndex(index, true);
  // The item now current: the next one, or the previous one when the last went.
  const int count = itemCount();
  const int current = carousel ? carousel->currentItemIndex() : -1;
  setTitle(count > 0 ? current + 1 : 0, count);
  showCurrent(current, true);
  // The stored index must follow the deletion, or the next change of item would clear the
  // highlight of the wrong cell.
  m_iLastIndex = current;
}

void KVideoManagerController::onEdit(ui::Responder*) {
  if (!acceptAction()) return;
  if (!carousel || carousel->numberOfItems() == 0) return;
  const int current = carousel->currentItemIndex();
  if (current < 0 || current >= itemCount()) return;
  if (m_bPhotoGallery_) {
    // Photo mode has no record to remember; the reset keeps one from an earlier question out of
    // this answer.
    askedItem_.reset();
    askAboutCurrent(kSaveAlertTag, kSaveTitle);
    return;
  }
  askedItem_ = (*m_marrData_)[static_cast<std::size_t>(current)];
  // The wording depends on whether this movie was saved before. Saving again is allowed, and a
  // null entry gets the first-time question.
  askAboutCurrent(kSaveAlertTag, askedItem_ && askedItem_->savedToCameraRoll() ? kSaveAgainTitle : kSaveTitle);
}

void KVideoManagerController::alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) {
  // The remembered record is taken out before the button is looked at, so NO also clears it and it
  // cannot be reused by a later answer.
  const std::shared_ptr<MovieItem> item = std::move(askedItem_);
  askedItem_.reset();
  if (buttonIndex != kYesButton) return;
  const auto delegate = m_delegate();
  if (alert.tag() == kDeleteAlertTag) {
    if (!m_bPhotoGallery_) deleteMovie(item);
  } else if (alert.tag() == kSaveAlertTag) {
    if (m_bPhotoGallery_) {
      // Photo mode only asks; the camera screen saves photos itself.
      if (delegate) (void)delegate->respondsTo(KVideoManagerControllerDelegate::Callback::SaveToCameraRollWithPhoto);
      return;
    }
    // The delegate is asked only whether it supports saving files; the saving itself is done by
    // this class. Without such a delegate, YES does nothing.
    if (!delegate || !delegate->respondsTo(KVideoManagerControllerDelegate::Callback::SaveToCameraRollWithFile)) return;
    // Passes only if the record is still in the list, which also rules out null.
    if (indexOfItem(item) >= 0) saveToCameraRollWithMovieItem(item);
  }
}

void KVideoManagerController::saveToCameraRollWithMovieItem(const std::shared_ptr<MovieItem>& item) {
  if (!item) return;
  const std::string url = KVideoDataModel::fileURLWithPath(item->filePath());
  // The cell may be null when the movie has no view at present; the save goes ahead all the same,
  // just without the progress text.
  const std::shared_ptr<KVideoItemView> cell = movieCellAtIndex(indexOfItem(item));
  if (cell) {
    if (const auto label = cell->ui_labelSavedToCameraRoll.lock()) {
      label->setHidden(false);
      label->setText(localizedString(kSaving));
    }
  }
  // The album reports on its own queue (or at once when it refuses the movie); the outcome is
  // shown on the main queue, with the screen, the cell and the record kept until then.
  KNSVideoProcessor::saveVideoToCameraRoll(
      url, [screen = self(), cell, item](bool saved, const std::optional<media::MediaError>& error) {
        foundation::RunLoop::main().post([screen, cell, item, saved, error] {
          if (saved) {
            if (cell) {
              if (const auto label = cell->ui_labelSavedToCameraRoll.lock()) label->setText(localizedString(kSaved));
            }
            // The record is marked only after the album has reported success, so a failed save
            // leaves its saved state as it was.
            KVideoDataModel::sharedObject()->updateSavedToCameraRollWithMovieItem(item);
            return;
          }
          const std::string message =
              error ? foundation::stringWithFormat(localizedString(kSaveErrorFormat), error->localizedDescription)
                    : localizedString(kSaveRefused);
          showMsg(message, 0, *screen->view());
        });
      });
}

// Steps through the carousel layouts one by one and returns to type 0 after the custom one.
void KVideoManagerController::onInfo() {
  if (!carousel) return;
  carousel->setType(carousel->type() == kCustomCarouselType ? 0 : carousel->type() + 1);
}

// The panel is reached as the superview of its back button, so moving that button into another
// container would change what is faded and hidden.
std::shared_ptr<ui::View> KVideoManagerController::airplayPanel() const {
  const auto back = ui_btBackFromAirplay.lock();
  return back ? back->superview() : nullptr;
}

void KVideoManagerController::onAirplay(ui::Responder*) {
  const auto panel = airplayPanel();
  if (!panel) return;
  panel->setHidden(false);
  // The panel is made visible but fully transparent before the animation starts, so that it fades
  // in instead of appearing at once.
  panel->setAlpha(0);
  ui::View::animateWithDuration(kAirplayFadeSeconds, [panel] { panel->setAlpha(1); });
}

void KVideoManagerController::onBackFromAirplay(ui::Responder*) {
  const auto panel = airplayPanel();
  if (!panel) return;
  ui::View::animateWithDuration(
      kAirplayFadeSeconds, [panel] { panel->setAlpha(0); }, [panel](bool) { panel->setHidden(true); });
}

void KVideoManagerController::onDismissVideoMng(ui::Responder*) {
  // The backup serves every file under Documents to the network: it never outlives the screen
  // that shows and stops it.
  stopSharingThroughWifi();
  setModalTransitionStyle(ui::ModalTransitionStyle::CoverVertical);
  // The delegate is captured weakly and looked up only when the dismissal has finished, so one
  // destroyed in the meantime is simply not told.
  dismissViewControllerAnimated(true, [delegate = m_delegate_] {
    const auto d = delegate.lock();
    if (d && d->respondsTo(KVideoManagerControllerDelegate::Callback::DidDismissVideoManager)) {
      d->didDismissVideoManager();
    }
  });
}

// ---- paths nothing in the application reaches ----

void KVideoManagerController::insertItem() {
  if (!carousel) return;
  // An index of -1 becomes 0, so an insertion into an empty list goes to the front.
  const int index = std::max(carousel->currentItemIndex(), 0);
  if (m_bPhotoGallery_) {
    m_marrPhotoURLs_->insert(m_marrPhotoURLs_->begin() + index, std::to_string(itemCount()));
  } else {
    m_marrData_->insert(m_marrData_->begin() + index, nullptr);
  }
  carousel->insertItemAtIndex(index, true);
}

// Opens the system editor on the current movie. Photo mode, an entry without a record and a file
// the editor cannot handle all end here without a message.
void KVideoManagerController::editVideo() {
  if (!carousel) return;
  const int current = carousel->currentItemIndex();
  if (m_bPhotoGallery_ || current < 0 || current >= itemCount() || !(*m_marrData_)[static_cast<std::size_t>(current)]) {
    return;
  }
  const std::string path = (*m_marrData_)[static_cast<std::size_t>(current)]->filePath();
  if (!ui::VideoEditorController::canEditVideoAtPath(path)) return;
  m_UIVideoEditorController = std::make_shared<ui::VideoEditorController>();
  m_UIVideoEditorController->setVideoPath(path);
  presentViewController(m_UIVideoEditorController, true);
}

void KVideoManagerController::dismissEditController() {
  // Dismisses only while the editor is the controller on screen, so a late or repeated callback
  // cannot close something else presented in its place.
  if (m_UIVideoEditorController && presentedViewController() == m_UIVideoEditorController) {
    dismissViewControllerAnimated(true);
  }
}

void KVideoManagerController::videoEditorControllerDidSaveEditedVideoToPath(ui::VideoEditorController&,
                                                                            const std::string& path) {
  KLOG("edited movie at %s", path.c_str());
  dismissEditController();
}

void KVideoManagerController::videoEditorControllerDidFailWithError(ui::VideoEditorController&,
                                                                    const std::string& error) {
  KLOG("editing failed: %s", error.c_str());
  dismissEditController();
}

void KVideoManagerController::videoEditorControllerDidCancel(ui::VideoEditorController&) { dismissEditController(); }

void KVideoManagerController::reachabilityChanged(const foundation::Notification& notification) {
  (void)notification;
  foundation::DispatchQueue::global().async([] {});
}
