#include "AudioSession.h"

#include <atomic>
#include <filesystem>
#include <random>

#include "classes/KNSGlobalLog/KNSGlobalLog.h"
#include "classes/KNSVideoProcessor/KNSAlertView.h"
#include "classes/KNSVideoProcessor/KNSVideoProcessor.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/DispatchQueue.h"

namespace fs = std::filesystem;

namespace {

// The first library song is prepared this long after it was asked for.
constexpr double kFirstSongDelaySeconds = 0.1;

// Whether an imported song has turned out unplayable in this run: the first one switches to the
// default song silently, later ones (and failed imports after one) say so. Main thread only; an
// atomic because tests reset it from wherever they run.
std::atomic<bool> g_unplayableImportSeen{false};

std::function<std::uint32_t()> seededRandom() {
  auto engine = std::make_shared<std::mt19937>(std::random_device{}());
  return [engine] { return static_cast<std::uint32_t>((*engine)()); };
}

// Each import copies the song to a hidden name of its own in Documents, so imports that overlap
// never write or remove each other's file. Numbered for the whole process.
std::atomic<std::uint64_t> g_importNumber{0};

std::string incomingSongPath(const std::string& documents, const std::string& dotExtension) {
  return documents + "/." + kImportedSongTitle + "-import-" + std::to_string(++g_importNumber) + dotExtension;
}

void removeFile(const std::string& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// There is at most one imported song: every file of that title, whatever its extension, goes
// before the latest import takes its place.
void removeImportedSongs(const std::string& documents) {
  const std::string title = kImportedSongTitle;
  std::error_code ec;
  for (fs::directory_iterator it(documents, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name != title && !name.starts_with(title + ".")) continue;
    std::error_code ignored;
    if (!it->is_directory(ignored)) fs::remove(it->path(), ignored);
  }
}

std::string describe(const std::optional<media::MediaError>& error) {
  if (!error) return "unknown error";
  return error->localizedDescription + " (" + error->localizedFailureReason + ")";
}

}  // namespace

AudioSession::AudioSession() : random_(seededRandom()) {}

void AudioSession::setRandomSource(std::function<std::uint32_t()> source) {
  random_ = source ? std::move(source) : seededRandom();
}

void AudioSession::resetUnplayableImportsForTesting() { g_unplayableImportSeen = false; }

std::shared_ptr<media::AudioPlayer> AudioSession::setUpPlayer(const std::string& path) {
  // The platform's ambient audio-session category (mixing with other sound, silenced by the
  // ring switch) has nothing to choose here: there is no shared output device.
  auto made = media::AudioPlayer::playerWithContentsOfFile(path);
  if (!made) {
    KLOG("music: %s", made.error().c_str());
    return nullptr;
  }
  std::shared_ptr<media::AudioPlayer> player = made.take();
  player->prepareToPlay();
  player->setVolume(1.0f);
  player->setNumberOfLoops(-1);
  return player;
}

void AudioSession::playFirstiPodWithCompletion(Completion completion) {
  const std::vector<media::MediaItemRef> songs = media::MusicLibrary::songs();
  if (!songs.empty()) {
    m_MPMediaItem_ = songs.front();
    const std::uint64_t request = ++latestRequest_;
    requestPending_ = true;
    std::weak_ptr<AudioSession> weak = weak_from_this();
    foundation::DispatchQueue::mainQueue().after(
        kFirstSongDelaySeconds, [weak, request, url = songs.front()->assetURL, completion = std::move(completion)] {
          auto self = weak.lock();
          if (!self) return;
          if (request != self->latestRequest_) {
            // A song asked for meanwhile (the user's pick) is the one to prepare.
            if (completion) completion(false);
            return;
          }
          self->prepareToPlay(url, completion);
        });
    return;
  }
  m_MPMediaItem_ = nullptr;
  const bool ready = prepareDefault();
  if (completion) foundation::DispatchQueue::mainQueue().async([completion, ready] { completion(ready); });
}

void AudioSession::prepareToPlay(const std::string& assetURL, Completion completion) {
  m_fileURL_ = assetURL;
  m_fileURLOutput_.clear();
  const std::uint64_t request = ++latestRequest_;
  requestPending_ = true;
  const auto extension = media::SongImporter::extensionForAssetURL(assetURL);
  const std::string dotExtension = extension && !extension->empty() ? "." + *extension : std::string();
  const std::string documents = foundation::AppHome::documentsPath();
  const std::string destination = documents + "/" + kImportedSongTitle + dotExtension;
  const std::string incoming = incomingSongPath(documents, dotExtension);
  removeFile(incoming);  // left by an earlier run

  // The importer reports on its queue; the outcome is handled on the main queue.
  std::weak_ptr<AudioSession> weak = weak_from_this();
  auto finished = [weak, request, incoming, destination, completion](media::SongImporter::Outcome outcome,
                                                                     const std::optional<media::MediaError>& error) {
    auto self = weak.lock();
    if (!self) {
      removeFile(incoming);
      return;
    }
    self->importFinished(request, incoming, destination, outcome, error, completion);
  };
  const auto refused = importer_.importAsset(
      assetURL, incoming,
      [finished](media::SongImporter::Outcome outcome, const std::optional<media::MediaError>& error) {
        foundation::DispatchQueue::mainQueue().async([finished, outcome, error] { finished(outcome, error); });
      });
  if (refused) {
    requestPending_ = false;
    KLOG("exception reason: %s, \n exception name: %s", refused->reason.c_str(), refused->name.c_str());
    if (completion) completion(false);
  }
}

void AudioSession::importFinished(std::uint64_t request, const std::string& incoming, const std::string& destination,
                                  media::SongImporter::Outcome outcome, const std::optional<media::MediaError>& error,
                                  const Completion& completion) {
  if (request != latestRequest_) {
    // A later pick superseded this import: its copy goes, and nothing of the later pick changes.
    removeFile(incoming);
    KLOG("music: the import of an earlier pick ended after a later one was asked for; dropped");
    if (completion) completion(false);
    return;
  }
  requestPending_ = false;
  if (outcome == media::SongImporter::Outcome::Completed) {
    importCompleted(incoming, destination, completion);
  } else {
    importFailed(error, completion);
  }
}

void AudioSession::importCompleted(const std::string& incoming, const std::string& destination,
                                   const Completion& completion) {
  removeImportedSongs(foundation::AppHome::documentsPath());
  std::error_code ec;
  fs::rename(incoming, destination, ec);
  if (ec) {
    removeFile(incoming);
    importFailed(media::MediaError{"import", ec.value(), "The song could not be imported",
                                   "cannot move the song to \"" + destination + "\": " + ec.message()},
                 completion);
    return;
  }
  if (auto player = setUpPlayer(destination)) {
    m_player_ = std::move(player);
    m_fileURLOutput_ = destination;
    if (completion) completion(true);
    return;
  }
  showUnsupportedAlertIfSeenBefore();
  g_unplayableImportSeen = true;
  m_MPMediaItem_ = nullptr;
  playDefault();
  if (completion) completion(false);
}

void AudioSession::importFailed(const std::optional<media::MediaError>& error, const Completion& completion) {
  KLOG("Error importing: %s", describe(error).c_str());
  showUnsupportedAlertIfSeenBefore();
  if (completion) completion(false);
}

void AudioSession::showUnsupportedAlertIfSeenBefore() {
  if (!g_unplayableImportSeen) return;
  KNSAlertView::create(kUnsupportedSongAlert, "", {kAlertButtonOK})->show();
}

void AudioSession::playDefault() { prepareDefault(); }

bool AudioSession::prepareDefault() {
  const auto path = foundation::AppHome::pathForResource(kDefaultSongName, kSongType);
  if (!path) {
    KLOG("playDefault, file does not exist.");
    return false;
  }
  auto player = setUpPlayer(*path);
  if (!player) return false;  // a damaged bundle song; logged by the set-up
  m_player_ = std::move(player);
  return true;
}

void AudioSession::playRandom() { prepareBundleSong(random_() % 3 == 2 ? kRandomSongFestive : kRandomSongMaybe); }

void AudioSession::prepareBundleSong(const char* name) {
  const auto path = foundation::AppHome::pathForResource(name, kSongType);
  if (!path) {
    KLOG("music: the song \"%s\" is missing from the bundle", name);
    return;
  }
  if (auto player = setUpPlayer(*path)) m_player_ = std::move(player);
}

void AudioSession::startPlaying() {
  if (!m_player_) {
    // A song on its way (the first library song, or a pick) is not replaced by the first one.
    if (requestPending_) return;
    playFirstiPodWithCompletion(nullptr);
    if (!m_player_) return;  // the library song is being imported, for the next start
  }
  m_player_->play();
}

void AudioSession::stopPlaying() {
  if (m_player_) m_player_->stop();
}
