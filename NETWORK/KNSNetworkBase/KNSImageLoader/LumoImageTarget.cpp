/*
 * Shows the image of one URL at a time for the view or button that derives from it. setImageURL
 * leaves the old URL, then either shows a cached image at once or shows the placeholder and waits.
 * The loader's notifications then drive the progress display, and each handler first checks that
 * its URL is still the one held, so a late notice for an earlier URL changes nothing.
 */
#include "LumoImageTarget.h"

#include "KNSImageShowupDelegate.h"
#include "platform/store/KeyedCache.h"

LumoImageTarget::LumoImageTarget(std::shared_ptr<const ui::Image> placeholder, bool isButton)
    : isButton_(isButton), placeholder_(std::move(placeholder)) {}

LumoImageTarget::~LumoImageTarget() { leaveLoader(); }

void LumoImageTarget::leaveLoader() {
  // Runs twice when a derived destructor has already called it; the flag turns the second call
  // into a no-op.
  if (left_) return;
  left_ = true;
  LumoImageLoader::sharedImageLoader().removeObserver(this);
  imageURL_.reset();
  waiting_ = false;
}

unsigned LumoImageTarget::observedEvents() const {
  return DidLoad | DidFailToLoad | DidReceiveResponse | DidReceiveData;
}

void LumoImageTarget::progress(std::shared_ptr<const ui::Image> newImage, float amount) {
  KNSImageShowupDelegate::showProgressInView(targetView(), placeholder_, newImage, progressType_, amount);
}

void LumoImageTarget::setImageURL(std::optional<std::string> url) {
  LumoImageLoader& loader = LumoImageLoader::sharedImageLoader();
  if (imageURL_) {
    // The argument is the method's own copy, so clearing the member does no harm even when the
    // caller passed imageURL().
    loader.removeObserver(this, *imageURL_);
    imageURL_.reset();
  }
  if (!url || url->empty()) {
    setShownImage(placeholder_);
    // A display left for a URL no longer held would never end.
    if (waiting_) progress(nullptr, 1.0f);
    waiting_ = false;
    return;
  }
  imageURL_ = std::move(url);
  if (!isButton_) loader.removeObserver(this);
  // Without a cached image the placeholder and an empty progress display stand in until the load
  // or failure notification.
  if (auto cached = loader.imageForURL(*imageURL_, this)) {
    setShownImage(cached);
    waiting_ = false;
    return;
  }
  setShownImage(placeholder_);
  waiting_ = true;
  progress(nullptr, 0.0f);
}

void LumoImageTarget::cancelImageLoad() {
  LumoImageLoader& loader = LumoImageLoader::sharedImageLoader();
  if (!isButton_ && waiting_) progress(nullptr, 1.0f);
  waiting_ = false;
  if (!imageURL_) return;
  // Leave first: the loader keeps a download that others still wait for.
  loader.removeObserver(this, *imageURL_);
  loader.cancelLoadForURL(*imageURL_);
}

bool LumoImageTarget::hasLoadedImg() const {
  return imageURL_ && LumoImageLoader::sharedImageLoader().hasLoadedImageURL(*imageURL_);
}

bool LumoImageTarget::isHeld(const LumoImageNotification& notification) const {
  return imageURL_ && notification.imageURL == *imageURL_;
}

void LumoImageTarget::imageLoaderDidReceiveResponse(const LumoImageNotification& notification) {
  if (!isHeld(notification)) return;
  llImageSize_ = notification.resourceSize;
}

void LumoImageTarget::imageLoaderDidReceiveData(const LumoImageNotification& notification) {
  if (!isHeld(notification)) return;
  llDownloadedSize_ = notification.downloadedSize;
  // An unknown size of 0 gives 0 instead of a division by zero. The division is done in double to
  // keep large byte counts precise: 250 of 1000 bytes gives 0.25.
  const float fraction =
      llImageSize_ == 0
          ? 0.0f
          : static_cast<float>(static_cast<double>(llDownloadedSize_) / static_cast<double>(llImageSize_));
  progress(nullptr, fraction);
}

void LumoImageTarget::imageLoaderDidLoad(const LumoImageNotification& notification) {
  if (!isHeld(notification)) return;
  if (m_timeoutInterval > 0 && m_timeoutInterval != store::KeyedCache::kDefaultTimeoutInterval)
    LumoImageLoader::sharedImageLoader().resetCacheTimeoutInterval(m_timeoutInterval, *imageURL_);
  waiting_ = false;
  progress(notification.image, 1.0f);
  std::shared_ptr<ui::View> view = targetView();
  KNSImageShowupDelegate::showUpImg(notification.image, view, animationType_);
  if (view) view->setNeedsDisplay();
  // Told last, because the receiver may set another URL and so change the state used above.
  tellLoaded();
}

void LumoImageTarget::imageLoaderDidFailToLoad(const LumoImageNotification& notification) {
  if (!isHeld(notification)) return;
  // The load has ended: its display ends with it (no image, so a dimming layer stays).
  waiting_ = false;
  progress(nullptr, 1.0f);
  tellFailed(notification.error.value_or(net::HttpError{}));
}
