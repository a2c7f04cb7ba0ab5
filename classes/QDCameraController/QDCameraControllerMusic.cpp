// The camera screen's music and sound: the songs button with the music picker, the picked song's
// preparation, the song's title and cover, the music and sound buttons and the level bar.

#include <cmath>

#include "NETWORK/KNSNetworkBase/KNSImageLoader/KNSImageShowupDelegate.h"
#include "QDCameraController.h"
#include "classes/KCameraRenderControl/AudioSession.h"
#include "classes/KCameraRenderControl/KCameraRenderControl.h"
#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/InterfaceFile.h"

namespace {

// Connects the songs, music and sound buttons to the player, the labels and the processor. A tap
// opens the picker, the pick goes to the AudioSession, and its answer comes back on the main queue
// to songPrepared. From a usable pick until that answer m_bChangingSongs is true: onSongs and
// onMusic ignore taps and audioSessionStartPlaying waits. The music button's selected state is the
// standing wish for music; outside a recording a press only flips it, and a running or resumed
// recording acts on it.
constexpr const char* kMicOffImage = "icon_setting_mic_off.png";

const auto kMusicActions = ui::InterfaceClass<QDCameraController>()
                               .action("onSongs", &QDCameraController::onSongs)
                               .action("onMusic", &QDCameraController::onMusic)
                               .action("onSwitchSound", &QDCameraController::onSwitchSound);

}  // namespace

// ---- choosing a song ------------------------------------------------------------------------

void QDCameraController::onSongs(ui::Responder*) {
  KNSVideoProcessor* processor = m_KCameraRenderControl ? m_KCameraRenderControl->m_videoProcessor.get() : nullptr;
  if (processor && processor->isRecording() && !processor->m_bPauseRecording()) return;
  if (ui_btSetting && ui_btSetting->isSelected()) return;
  if (const auto songs = ui_btSongs.lock(); songs && !songs->isEnabled()) return;
  // An accepted tap stamps the time that the record and pause buttons are also measured against,
  // so the refusals above come first: a tap they drop does not hold off the next press.
  if (!acceptAction()) return;
  if (m_bChangingSongs) return;
  auto picker = media::MediaPickerController::create(media::kMediaTypeMusic);
  picker->setAllowsPickingMultipleItems(false);
  picker->setDelegate(std::static_pointer_cast<QDCameraController>(sharedController()));
  presentViewController(std::move(picker), true);
}

void QDCameraController::mediaPickerDidCancel(media::MediaPickerController&) { dismissViewControllerAnimated(true); }

void QDCameraController::mediaPicker(media::MediaPickerController&, const std::vector<media::MediaItemRef>& items) {
  dismissViewControllerAnimated(true);
  const std::shared_ptr<AudioSession> music = m_KCameraRenderControl ? m_KCameraRenderControl->m_AudioSession : nullptr;
  if (!music) return;
  const media::MediaItemRef item = items.empty() ? nullptr : items.front();
  music->stopPlaying();
  if (!item || item->assetURL.empty()) {
    // Nothing the player could import: the pick fails as a preparation fails, and neither the
    // item nor an empty URL goes further.
    KLOG("music: the picked song has no asset URL; the default song plays instead");
    music->setM_MPMediaItem(nullptr);
    music->playDefault();
    showMusicInfoWithItem(nullptr);
    return;
  }
  music->setM_MPMediaItem(item);
  // Cleared again by songPrepared, so every pick handed to prepareToPlay needs its callback,
  // success or failure; without one the spinner stays and the songs and music buttons go on
  // ignoring taps.
  m_bChangingSongs = true;
  if (const auto songs = ui_btSongs.lock()) showIndicator(songs, kSongsSpinnerStyle);
  // The player may report at once or from its import queue; the screen goes on from the main
  // queue in either case, so the item is shown before the outcome is.
  music->prepareToPlay(item->assetURL, [weak = weakSelf()](bool ready) {
    foundation::DispatchQueue::mainQueue().async([weak, ready] {
      if (const auto screen = weak.lock()) screen->songPrepared(ready);
    });
  });
  KLOG("music: preparing \"%s\"", item->title.c_str());
  showMusicInfoWithItem(item);
}

void QDCameraController::songPrepared(bool ready) {
  const std::shared_ptr<AudioSession> music = m_KCameraRenderControl ? m_KCameraRenderControl->m_AudioSession : nullptr;
  if (music && ready) {
    KNSVideoProcessor* processor = m_KCameraRenderControl->m_videoProcessor.get();
    const auto pause = ui_btRecordingPause.lock();
    const auto button = ui_btMusic.lock();
    // A song picked and prepared during a pause is left ready, and onPauseRecording starts it on
    // resume. If the recording was resumed before the answer came, this test passes and the song
    // starts here.
    const bool running = processor && processor->isRecording() && !(pause && pause->isSelected());
    if (running && button && button->isSelected()) {
      if (ui_labelMusicName) ui_labelMusicName->showTextAnimation();
      if (music->m_player()) music->m_player()->setMeteringEnabled(true);
      music->startPlaying();
    }
  } else if (music) {
    // The player keeps no item it could not prepare: the screen names the default song.
    music->setM_MPMediaItem(nullptr);
    music->playDefault();
    showMusicInfoWithItem(nullptr);
  }
  if (const auto songs = ui_btSongs.lock()) hideIndicator(songs);
  m_bChangingSongs = false;
}

// ---- showing a song -------------------------------------------------------------------------

void QDCameraController::showMusicInfoWithItem(const media::MediaItemRef& item) {
  // Leaves the new title standing still. The scrolling is started together with playback, in
  // songPrepared and audioSessionStartPlaying.
  auto rest = [](const std::shared_ptr<KUIScrollingLabel>& label, const std::string& title) {
    if (!label) return;
    label->setText(title);
    label->showTextAnimation();
    label->stopTextAnimation();
  };
  if (!item) {
    // The default song: only the advanced bar tells it; the smart bar and the covers keep what
    // they show.
    rest(ui_labelMusicName, kDefaultSongTitle);
    return;
  }
  rest(ui_labelMusicName, item->title);
  rest(ui_labelMusicNameInSmartMode, item->title);
  // One image, sized for the main cover or, if that view is missing, for the smart bar's, serves
  // both views. A song without artwork yields null, which clears the previous song's cover.
  const std::shared_ptr<ui::ImageView>& sized =
      ui_imgviewMusicCover ? ui_imgviewMusicCover : ui_imgviewMusicCoverInSmartMode;
  const std::shared_ptr<const ui::Image> cover =
      item->artwork && sized ? item->artwork->imageWithSize(sized->bounds().size) : nullptr;
  for (const auto& view : {ui_imgviewMusicCover, ui_imgviewMusicCoverInSmartMode})
    if (view) view->setImage(cover);
}

// ---- music and sound buttons ----------------------------------------------------------------

void QDCameraController::onMusic(ui::Responder*) {
  if (m_bChangingSongs) return;
  const auto button = ui_btMusic.lock();
  if (!button) return;
  KNSVideoProcessor* processor = m_KCameraRenderControl ? m_KCameraRenderControl->m_videoProcessor.get() : nullptr;
  // Turning music off during a recording stops it at once. Turning it on starts it only if the
  // recording is not paused; in a pause the flip below is enough, since the resume reads it. The
  // flip comes last because these branches need the state from before the press.
  if (processor && processor->isRecording()) {
    if (button->isSelected()) {
      if (const auto& music = m_KCameraRenderControl->m_AudioSession) music->stopPlaying();
      if (ui_labelMusicName) ui_labelMusicName->stopTextAnimation();
    } else if (!processor->m_bPauseRecording()) {
      audioSessionStartPlaying();
    }
  }
  button->setSelected(!button->isSelected());
}

void QDCameraController::onSwitchSound(ui::Responder*) {
  if (!ui_btSwitchSound) return;
  const bool recorded = !ui_btSwitchSound->isSelected();
  // Selected means that sound is recorded. Switching it off also draws level 0, as the bar would
  // otherwise keep the width of the last level.
  ui_btSwitchSound->setSelected(recorded);
  setSoundRecorded(recorded);
  if (!recorded) addX(0);
}

void QDCameraController::setSoundRecorded(bool recorded) {
  if (KNSVideoProcessor* processor = m_KCameraRenderControl ? m_KCameraRenderControl->m_videoProcessor.get() : nullptr)
    processor->setM_bRecordSound(recorded);
  if (!ui_imgviewMic) return;
  // The icon is the sign for "no sound", so it hides while sound is recorded. addPreferenceMenu
  // sets its microphone switch from this hidden state, so the two must keep agreeing.
  ui_imgviewMic->setHidden(recorded);
  if (recorded) return;
  ui_imgviewMic->stopAnimating();
  ui_imgviewMic->setAnimationImages({});
  ui_imgviewMic->setImage(ui::Image::imageNamed(kMicOffImage));
}

void QDCameraController::addX(double level) {
  const auto bar = ui_imgviewVolume ? ui_imgviewVolume->superview() : nullptr;
  if (!bar) return;
  const bool tablet = foundation::Device::isTablet();
  // A level of 0.4 gives 0.4 * 250 = 100 points on a phone and 200 on a tablet; -0.4 gives the
  // same, as the sign is dropped. Nothing caps the width, so a level above 1 draws past 250 or 500
  // points.
  const double width = std::fabs(level * (tablet ? 500.0 : 250.0));
  bar->layer()->setFrame(tablet ? ui::Rect{50, 20, static_cast<float>(width), 36}
                                : ui::Rect{26, 10, static_cast<float>(width), 18});
}
