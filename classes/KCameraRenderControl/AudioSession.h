#pragma once

#include <string>

// The background-music player that the render control makes and the camera screen and the
// recording use through it. It starts with no song; choosing, preparing, playing and stopping
// songs are not part of it yet.
class AudioSession {
 public:
  AudioSession() = default;
  AudioSession(const AudioSession&) = delete;
  AudioSession& operator=(const AudioSession&) = delete;

  // The asset URL of the library song last prepared; empty while there is none.
  const std::string& m_fileURL() const { return m_fileURL_; }

 private:
  std::string m_fileURL_;
};
