#pragma once

// The music library the music tests play with, made by the program that makes the bundle's songs
// (make-songs --fixture): two songs of two seconds by "The Test Pattern", "Harbour Lights" with a
// 128 x 128 cover attached (first in the library) and "Quiet Steps" without one.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/media/MusicLibrary.h"
#include "support/ChildProcess.h"

namespace musicfixture {

inline constexpr const char* kCoverSong = "Harbour Lights";
inline constexpr const char* kPlainSong = "Quiet Steps";
inline constexpr const char* kArtist = "The Test Pattern";
inline constexpr int kCoverPixels = 128;

// The two songs, made once per test program in a folder of its own that goes when the program
// ends; empty when they could not be made.
inline const std::string& madeSongs() {
  struct Made {
    Made() {
      char made[] = "/tmp/kapp-music-fixture-XXXXXX";
      if (!::mkdtemp(made)) return;
      testsupport::ChildProcess::Options options;
      options.program = KAPP_MAKE_SONGS;
      options.arguments = {"--fixture", made};
      const testsupport::ProgramResult result = testsupport::runProgram(options);
      if (result.status == 0) {
        folder = made;
        return;
      }
      ADD_FAILURE() << "make-songs --fixture failed: " << result.err;
      std::error_code ignored;
      std::filesystem::remove_all(made, ignored);
    }
    ~Made() {
      std::error_code ignored;
      if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
    std::string folder;
  };
  static const Made made;
  return made.folder;
}

// Puts both songs into the music library of the current home.
inline void fillLibrary() {
  const std::string& made = madeSongs();
  ASSERT_FALSE(made.empty());
  namespace fs = std::filesystem;
  const fs::path library = media::MusicLibrary::folderPath();
  for (const char* title : {kCoverSong, kPlainSong}) {
    const std::string file = std::string(title) + ".mp3";
    std::error_code ec;
    fs::copy_file(fs::path(made) / file, library / file, fs::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << file << ": " << ec.message();
  }
}

}  // namespace musicfixture
