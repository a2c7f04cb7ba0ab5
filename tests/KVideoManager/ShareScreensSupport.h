#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/AppHome.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/View.h"

namespace sharescreens {

// A test home's own bundle (the share kit's tests bring their own files) still needs the
// application's interface files, pictures and fonts: each folder of the resources is linked in.
inline void linkResourceFolders(const std::string& bundle) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (fs::directory_iterator it(KAPP_DEFAULT_RESOURCES, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_directory()) continue;
    const fs::path link = fs::path(bundle) / it->path().filename();
    if (!fs::exists(link)) fs::create_directory_symlink(it->path(), link, error);
  }
}

// Writes the picture of `view` to the build folder's share pictures, for a person to look at.
inline void writeShot(ui::View& view, const std::string& name) {
  std::error_code error;
  std::filesystem::create_directories(KAPP_SHARE_SHOTS_DIR, error);
  const auto written = ui::Renderer::writeViewPng(view, 1, std::string(KAPP_SHARE_SHOTS_DIR) + "/" + name + ".png");
  EXPECT_TRUE(written.has_value()) << name;
}

}  // namespace sharescreens
