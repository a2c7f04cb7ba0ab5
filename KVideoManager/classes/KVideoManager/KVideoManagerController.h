#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KVideoDataModel/MovieItem.h"
#include "KVideoShareController/KUIVideoShareView.h"
#include "KVideoShareController/KVideoShareInfoViewController/KVideoShareInfoView.h"
#include "ShareKit/ShareKit/business/KNSShareTypes.h"
#include "ShareKit/ShareKit/business/KNSWifiBackupAPI.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/CarouselView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/Transform3D.h"
#include "platform/ui/VideoEditorController.h"
#include "platform/ui/ViewController.h"

class KVideoItemView;
class QDShareSite;

// What the library screen tells the screen that presented it. A delegate answers respondsTo()
// for each callback it implements; the screen calls only those.
class KVideoManagerControllerDelegate {
 public:
  virtual ~KVideoManagerControllerDelegate() = default;
  enum class Callback { DidDismissVideoManager, SaveToCameraRollWithFile, SaveToCameraRollWithPhoto };
  virtual bool respondsTo(Callback) const { return false; }
  // After the screen's dismissal has finished.
  virtual void didDismissVideoManager() {}
  // Asked about (respondsTo) before an album save; the screen never sends them.
  virtual void saveToCameraRollWithFile(const std::string& path) { (void)path; }
  virtual void saveToCameraRollWithPhoto(const std::string& path) { (void)path; }
};

// The library screen: the recorded movies in a carousel, newest first, one current in the
// middle, with a title that counts the position. The user plays the current movie (through its
// cell), deletes it, saves it into the photo album, switches the layout, opens the AirPlay panel
// and closes the screen. In photo mode the items are photo files.
//
// Made for one opening of the library and released after its dismissal. Everything runs on the
// main thread; photo reads, thumbnails and album saves run on the background queue and come back
// to the main queue, keeping the screen, the cell and the record alive until they have.
//
// Delete and album save act on the item that was current when their question was put, found
// again in the items at the answer (nothing happens when it has gone since), never on whatever
// the carousel shows by then.
class KVideoManagerController : public ui::ViewController,
                                public ui::CarouselDataSource,
                                public ui::CarouselDelegate,
                                public ui::AlertViewDelegate,
                                public ui::VideoEditorControllerDelegate,
                                public ui::ActionSheetDelegate,
                                public KNSShareAPIDelegate,
                                public KUIVideoShareViewOwner,
                                public KVideoShareInfoViewOwner,
                                public KNSWifiBackupAPIDataSource {
 public:
  using Items = std::vector<std::shared_ptr<MovieItem>>;
  using PhotoURLs = std::vector<std::string>;

  static constexpr int kDeleteAlertTag = 123;
  static constexpr int kSaveAlertTag = 456;
  static constexpr double kActionInterval = 0.5;
  static constexpr int kInitialCarouselType = 5;
  static constexpr int kCustomCarouselType = 6;
  static constexpr float kItemWidthTablet = 426;
  static constexpr float kItemWidthPhone = 220;
  static constexpr int kPlaceholders = 2;
  static constexpr double kAirplayFadeSeconds = 0.25;

  // The screen from "KVideoManagerController_iPad" on the tablet idiom, "KVideoManagerController"
  // otherwise.
  static std::shared_ptr<KVideoManagerController> create();
  KVideoManagerController();
  ~KVideoManagerController() override;

  std::shared_ptr<KVideoManagerControllerDelegate> m_delegate() const { return m_delegate_.lock(); }
  void setM_delegate(std::weak_ptr<KVideoManagerControllerDelegate> delegate) { m_delegate_ = std::move(delegate); }
  // The caller's array of records, shared: the screen deletes from it in place. None counts as
  // an empty library.
  const std::shared_ptr<Items>& m_marrData() const { return m_marrData_; }
  void setM_marrData(std::shared_ptr<Items> items) {
    m_marrData_ = items ? std::move(items) : std::make_shared<Items>();
  }
  // Photo mode: the photo files' URLs, likewise the caller's.
  const std::shared_ptr<PhotoURLs>& m_marrPhotoURLs() const { return m_marrPhotoURLs_; }
  void setM_marrPhotoURLs(std::shared_ptr<PhotoURLs> urls) {
    m_marrPhotoURLs_ = urls ? std::move(urls) : std::make_shared<PhotoURLs>();
  }
  bool m_bPhotoGallery() const { return m_bPhotoGallery_; }
  void setM_bPhotoGallery(bool photos) { m_bPhotoGallery_ = photos; }
  // The clock time of the last accepted debounced action.
  std::optional<double> m_dateLastAction() const { return m_dateLastAction_; }
  void setM_dateLastAction(std::optional<double> time) { m_dateLastAction_ = time; }
  int m_videoQuality() const { return m_videoQuality_; }
  void setM_videoQuality(int quality) override { m_videoQuality_ = quality; }

  // Outlets.
  std::shared_ptr<ui::CarouselView> carousel;
  std::shared_ptr<ui::Label> ui_labelTitle;
  std::weak_ptr<ui::Button> ui_btBackFromAirplay;  // inside the AirPlay panel
  std::shared_ptr<ui::Button> ui_btCancelCompression;
  std::shared_ptr<ui::VideoEditorController> m_UIVideoEditorController;
  // The action buttons, by which scripts of the headless driver find them.
  std::weak_ptr<ui::Button> ui_btClose;
  std::weak_ptr<ui::Button> ui_btNextLayout;
  std::weak_ptr<ui::Button> ui_btDelete;
  std::weak_ptr<ui::Button> ui_btSave;
  std::weak_ptr<ui::Button> ui_btAirplay;
  // The Wi-Fi backup's panels: the label sits in the address card, in the address panel; the hint
  // image in the hint card, in the hint panel.
  std::shared_ptr<ui::Label> ui_labelWifiAddress;
  std::weak_ptr<ui::ImageView> ui_imgviewNoWifiAlert;
  std::shared_ptr<ui::Button> ui_btShowWifiPage;

  // A view of the screen by the name a script gives it: an outlet above, "currentItem" (the
  // current cell's play button), "alertYes" and "alertNo" (the buttons of the alert up now);
  // null for any other name.
  std::shared_ptr<ui::View> viewNamed(std::string_view name) const;

  // The number of items of the mode.
  int itemCount() const;

  // View controller.
  void viewDidLoad() override;
  void viewDidUnload() override;
  void viewWillAppear(bool animated) override;
  bool shouldAutorotateToInterfaceOrientation(int orientation) override;

  // Actions.
  void removeItem();
  void onEdit(ui::Responder* sender);
  void onInfo();
  void onAirplay(ui::Responder* sender);
  void onBackFromAirplay(ui::Responder* sender);
  void onDismissVideoMng(ui::Responder* sender);
  void onShare(ui::Responder* sender);
  void onShowWifiSupportPage(ui::Responder* sender);

  // Fills a missing size or length of the record (before its cell shows them).
  void checkMovieDisplayMetaDataWithMovieItem(const std::shared_ptr<MovieItem>& item);
  // Saves the movie into the photo album and reports on its cell.
  void saveToCameraRollWithMovieItem(const std::shared_ptr<MovieItem>& item);

  // Kept thin: nothing in the application reaches them.
  void lockOrientation() {}
  void unlockOrientation() {}
  void insertItem();
  void editVideo();
  void dismissEditController();
  void reachabilityChanged(const foundation::Notification& notification);
  void videoEditorControllerDidSaveEditedVideoToPath(ui::VideoEditorController& editor,
                                                     const std::string& path) override;
  void videoEditorControllerDidFailWithError(ui::VideoEditorController& editor, const std::string& error) override;
  void videoEditorControllerDidCancel(ui::VideoEditorController& editor) override;

  // The share flow and the Wi-Fi backup (files of their own).
  void updateShareSiteListAndBeginToShare(bool beginToShare);
  void stopSharingThroughWifi();

  // ---- The share flow: the current movie to YouTube or Facebook through the share kit ----
  // The chooser offers the two sites; a site not yet authorised goes through the authorisation
  // sheet first; the upload form takes a title and a description; the progress panel follows the
  // upload until the kit's result alert. The screen is the kit's progress delegate.
  static constexpr const char* kShareSiteKind = "video";
  static constexpr const char* kShareType = "p3pshare";
  static constexpr const char* kYouTube = "YouTube";
  static constexpr const char* kFacebook = "Facebook";
  static constexpr float kProgressBarWidthTablet = 388;
  static constexpr float kProgressBarWidthPhone = 194;
  static constexpr double kShareSheetSeconds = 0.25;

  std::shared_ptr<QDShareSite> m_curShareSite() const override { return m_curShareSite_; }
  void setM_curShareSite(std::shared_ptr<QDShareSite> site) { m_curShareSite_ = std::move(site); }
  std::shared_ptr<ui::PopoverController> m_popViewController() const { return m_popViewController_; }
  void setM_popViewController(std::shared_ptr<ui::PopoverController> popover) {
    m_popViewController_ = std::move(popover);
  }
  const std::string& m_strShareTitle() const { return m_strShareTitle_; }
  void setM_strShareTitle(const std::string& title) override { m_strShareTitle_ = title; }
  const std::string& m_strShareDescription() const { return m_strShareDescription_; }
  void setM_strShareDescription(const std::string& description) override { m_strShareDescription_ = description; }
  // True once the last refresh of the kit's site list gave at least two sites.
  bool hasShareList() const { return m_bHasShareList; }
  bool isUpdatingShareList() const { return m_bUpdatingShareList; }

  // Outlets: the share button; the progress card (two levels below the progress panel), its bar,
  // title, percentage and shadow image.
  std::shared_ptr<ui::Button> ui_btShare;
  std::weak_ptr<ui::View> ui_viewProgressCon;
  std::weak_ptr<ui::Label> ui_labelProgressTitle;
  std::weak_ptr<ui::Label> ui_labelProgressValue;
  std::weak_ptr<ui::View> ui_viewProgressBarCon;
  std::weak_ptr<ui::ImageView> ui_imgviewProgressShadow;
  std::weak_ptr<ui::Button> ui_btProgressCancel;  // by which scripts find it
  // The flow's views by the names scripts give them: "ui_btShare", the chooser's "uploadToYouTube",
  // "uploadToFacebook" and "uploadCancel" (phone), the sheet's "ui_webview", the form's fields and
  // buttons by their outlet names, the progress panel's outlets and "progressPanel", and
  // "alertOK" (the button of a one-button alert up now); null for any other name.
  std::shared_ptr<ui::View> shareViewNamed(std::string_view name) const;
  // The progress panel: the card's parent's parent.
  std::shared_ptr<ui::View> progressPanel() const;
  // The bar's full width on this idiom.
  static float progressBarFullWidth();

  // The tablet chooser's buttons (tag 0 YouTube, 1 Facebook) and the phone chooser's answer.
  void shareImage(ui::Responder* sender);
  void actionSheetDidDismissWithButtonIndex(ui::ActionSheet& sheet, int buttonIndex) override;
  // The phone chooser while it is up.
  std::shared_ptr<ui::ActionSheet> shareActionSheet() const { return shareSheet_.lock(); }
  void checkNeedAuth();
  void presentWebviewWithURL(const std::string& url);
  void webviewAuthSucceeded() override;
  void webviewAuthfailed() override;
  void showUploadInfoPage();
  void shareCurrentMovie() override;
  void shareThroughCurrentSiteWithPath(const std::string& path);
  // Not reached by the application: builds the share of an authorised site and only logs it.
  void shareThroughCurrentSite();
  void showProgressView();
  void hideProgressView();
  void onProgressCancel(ui::Responder* sender);
  // The kit's progress report of one site upload; a fraction that is not a number changes
  // nothing, one below 0 shows 0, and 1 or more waits for the result.
  void eachProgress(float progress, const std::shared_ptr<QDShareSite>& site) override;
  void totalProgress(float progress) override;
  // The kit's result of the share: its first site's status decides the alert.
  void shareDidEnd(const std::optional<KNSShareResult>& result);

  // The Wi-Fi backup panel: the address while the server serves the recorded movies, a hint
  // without Wi-Fi. The server stops when the panel closes, when the application leaves the
  // foreground and when the library closes.
  static constexpr double kWifiPanelSeconds = 0.35;
  static constexpr double kWifiTickSeconds = 0.25;
  static constexpr double kWifiFailedCloseSeconds = 2.0;
  void showWifiSupportAddress();
  void updateAddressLabel();
  void onWifiBackground(ui::Responder* sender);
  void onDisableWifi(ui::Responder* sender);
  void CancelWifiSupport();
  void onRefreshWifiSupport(ui::Responder* sender);
  void onBackFromNoWifi(ui::Responder* sender);
  // The recorded-movies folder, made when missing.
  static std::string getTempCapturedVideoFolderPath();
  static std::string applicationDocumentsDirectory();
  // The server's question while it builds its page, on its own queue: the movie's thumbnail path
  // (made shortly after when missing).
  bool respondsToThumbnailPathWithVideoFileName() const override { return true; }
  std::string thumbnailPathWithVideoFileName(const std::string& fileName) override;
  // The card's place off screen, to the left, in depth.
  static ui::Transform3D wifiSlideOutTransform();

  // Carousel.
  int numberOfItemsInCarousel(ui::CarouselView& carousel) override;
  std::shared_ptr<ui::View> carouselViewForItemAtIndex(ui::CarouselView& carousel, int index,
                                                       std::shared_ptr<ui::View> reusingView) override;
  int numberOfPlaceholdersInCarousel(ui::CarouselView& carousel) override;
  std::shared_ptr<ui::View> carouselPlaceholderViewAtIndex(ui::CarouselView& carousel, int index,
                                                           std::shared_ptr<ui::View> reusingView) override;
  std::optional<float> carouselItemWidth(ui::CarouselView& carousel) override;
  ui::Transform3D carouselItemTransformForOffset(ui::CarouselView& carousel, ui::View& view, float offset,
                                                 const ui::Transform3D& baseTransform) override;
  bool carouselShouldWrap(ui::CarouselView& carousel) override;
  void carouselCurrentItemIndexDidChange(ui::CarouselView& carousel) override;

  // Alerts.
  void alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;

  // The cell of item `index` when the carousel has it loaded.
  std::shared_ptr<KVideoItemView> movieCellAtIndex(int index) const;
  // The alert put up last (delete or album save), while it is shown.
  std::shared_ptr<ui::AlertView> pendingAlert() const { return pendingAlert_.lock(); }

 private:
  // The one debounce of delete, album save, share and Wi-Fi: false (ignored) within
  // kActionInterval of the last accepted one, else the action is accepted and timed.
  bool acceptAction();
  std::shared_ptr<KVideoManagerController> self() {
    return std::static_pointer_cast<KVideoManagerController>(sharedController());
  }
  void setTitle(int position, int count);
  // The look of the current cell (its background, its date shown) or of another one.
  void showCurrent(int index, bool current);
  static void showCurrentOn(const std::shared_ptr<KVideoItemView>& cell, bool current);
  std::shared_ptr<ui::View> movieCell(int index);
  std::shared_ptr<ui::View> photoCell(int index);
  void askAboutCurrent(int tag, const std::string& title);
  void deleteMovie(const std::shared_ptr<MovieItem>& item);
  void deletePhoto(int index);
  // The index of the record in the items (by identity), or -1.
  int indexOfItem(const std::shared_ptr<MovieItem>& item) const;
  std::shared_ptr<ui::View> airplayPanel() const;

  std::weak_ptr<KVideoManagerControllerDelegate> m_delegate_;
  std::shared_ptr<Items> m_marrData_ = std::make_shared<Items>();
  std::shared_ptr<PhotoURLs> m_marrPhotoURLs_ = std::make_shared<PhotoURLs>();
  bool m_bPhotoGallery_ = false;
  std::optional<double> m_dateLastAction_;
  int m_iLastIndex = 0;
  bool m_bShouldWrap = false;
  bool m_bShouldAutoRotate = false;
  int m_videoQuality_ = 0;
  // The item a question was put about: the record (movie mode) or the photo's URL.
  std::shared_ptr<MovieItem> askedItem_;
  std::weak_ptr<ui::AlertView> pendingAlert_;
  std::vector<foundation::ObserverToken> wifiObservers_;
  std::shared_ptr<ui::View> wifiAddressCard() const;
  std::shared_ptr<ui::View> wifiHintCard() const;

  // The share flow's state.
  // The first site of the kit's current list with that English name, ignoring case.
  static std::shared_ptr<QDShareSite> siteNamed(const std::string& enname);
  void chooseSite(const char* name, bool refreshWhenMissing);
  void setProgressBarWidth(float width);
  std::shared_ptr<QDShareSite> m_curShareSite_;
  std::string m_strCurrentSiteName;
  bool m_bHasShareList = false;
  bool m_bUpdatingShareList = false;
  std::shared_ptr<ui::PopoverController> m_popViewController_;
  std::weak_ptr<ui::ActionSheet> shareSheet_;
  // The sheet and the form while they are up, for scripts that name their parts.
  std::weak_ptr<KUIVideoShareView> shareView_;
  std::weak_ptr<KVideoShareInfoView> shareInfoView_;
  std::string m_strShareTitle_;
  std::string m_strShareDescription_;
};
