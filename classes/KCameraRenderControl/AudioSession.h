#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/media/AudioPlayer.h"
#include "platform/media/MusicLibrary.h"

// Names of the songs in the bundle (all of type kSongType) and of the imported library song.
inline constexpr const char* kDefaultSongName = "QuibTune";
inline constexpr const char* kRandomSongMaybe = "Maybe";
inline constexpr const char* kRandomSongFestive = "恭喜发财";
inline constexpr const char* kSongType = "mp3";
inline constexpr const char* kImportedSongTitle = "tempMusic";
inline constexpr const char* kUnsupportedSongAlert = "File format is not supported, play default instead.";

// The background-music player: one song, prepared in a loop, that plays while the user records.
// The song is a library song copied into Documents first ("tempMusic" with the song's own
// extension), or one of the songs in the bundle. The render control makes one and the camera
// screen and the recording callbacks use it.
//
// Only the latest request for a song takes effect. Each import copies into a hidden name of its
// own; when the latest one lands it alone becomes "tempMusic<ext>" (the previous pick's file
// goes then), while one that a later pick superseded removes its copy, leaves the player, the
// files and the chosen item alone and completes with false, whatever order the imports end in.
//
// Every operation is called on the main thread. Imports run on the import queue (the background
// queue unless one is given) and are handed to the main queue, so the fields below are only
// touched there. The delayed and imported work holds the session weakly: it must be owned by a
// shared_ptr (as the render control owns it), and work that finds it gone is dropped.
class AudioSession : public std::enable_shared_from_this<AudioSession> {
 public:
  // Called with whether the song is ready to play.
  using Completion = std::function<void(bool ready)>;

  AudioSession();
  AudioSession(const AudioSession&) = delete;
  AudioSession& operator=(const AudioSession&) = delete;

  // Prepares the first song of the music library 0.1 s from now (the completion follows the
  // import; a song asked for in between supersedes it, and the completion gets false). With an
  // empty library the default song is prepared at once, and the completion still follows, on the
  // main queue, with whether it could be, so that a caller waiting on it (the camera screen's
  // busy spinner) is never left waiting.
  void playFirstiPodWithCompletion(Completion completion);
  // Imports the library song `assetURL` and prepares it; the completion gets the outcome (false
  // too when a later request superseded this one).
  void prepareToPlay(const std::string& assetURL, Completion completion);
  // Prepares "QuibTune"; a missing file is logged and changes nothing.
  void playDefault();
  // Prepares "恭喜发财" one time in three (a random number leaving 2 on division by 3), else
  // "Maybe".
  void playRandom();
  // Plays the prepared song; with none, asks for the first library song (unless a song is being
  // prepared already) and plays whatever that prepared at once (the default song when the
  // library is empty).
  void startPlaying();
  void stopPlaying();

  // The prepared player; null until a song has been prepared.
  const std::shared_ptr<media::AudioPlayer>& m_player() const { return m_player_; }
  // The asset URL of the library song last prepared; empty while there is none.
  const std::string& m_fileURL() const { return m_fileURL_; }
  // The local file of the imported library song; empty while an import runs and after a failed
  // one.
  const std::string& m_fileURLOutput() const { return m_fileURLOutput_; }
  // The library song chosen by the user or at start-up; null for none.
  const media::MediaItemRef& m_MPMediaItem() const { return m_MPMediaItem_; }
  void setM_MPMediaItem(media::MediaItemRef item) { m_MPMediaItem_ = std::move(item); }

  // The queue that runs the imports started from now on; null: the background queue. It must
  // outlive the imports given to it.
  void setImportQueue(foundation::DispatchQueue* queue) { importer_ = media::SongImporter(queue); }
  // The source of playRandom()'s random numbers (a seeded generator by default).
  void setRandomSource(std::function<std::uint32_t()> source);
  // Forgets, for the whole process, that an unplayable import has happened (tests).
  static void resetUnplayableImportsForTesting();

 private:
  // Makes a prepared, looping player at full volume for the file, or null when it cannot play.
  static std::shared_ptr<media::AudioPlayer> setUpPlayer(const std::string& path);
  // playDefault() that says whether the default song is now prepared.
  bool prepareDefault();
  void prepareBundleSong(const char* name);
  // The end of import `request`, copied to `incoming`, on the main queue.
  void importFinished(std::uint64_t request, const std::string& incoming, const std::string& destination,
                      media::SongImporter::Outcome outcome, const std::optional<media::MediaError>& error,
                      const Completion& completion);
  // Completed imports of the latest request: the copy becomes the one "tempMusic" file and is
  // prepared.
  void importCompleted(const std::string& incoming, const std::string& destination, const Completion& completion);
  void importFailed(const std::optional<media::MediaError>& error, const Completion& completion);
  static void showUnsupportedAlertIfSeenBefore();

  std::shared_ptr<media::AudioPlayer> m_player_;
  std::string m_fileURL_;
  std::string m_fileURLOutput_;
  media::MediaItemRef m_MPMediaItem_;
  media::SongImporter importer_;
  std::function<std::uint32_t()> random_;
  // The latest request for a song (a first library song or a pick); earlier ones are superseded.
  std::uint64_t latestRequest_ = 0;
  // The latest request is still on its way: a delayed first song or a running import.
  bool requestPending_ = false;
};
