// The camera screen's buttons while the curve editor is open: Cancel at the left, Save at the
// right. One picture serves both idioms (the buttons scale it to their frames, both 2:1).

#include "tools/ui-art/ArtKit.h"

namespace {

using namespace art;

void writeEditorHostArt() {
  auto button = [](const char* title, Color fill) {
    return [title, fill](GraphicsContext& g) {
      roundRect(g, {2, 2, 96, 46}, 12, kInk.withAlpha(0.85f));
      frame(g, {2, 2, 96, 46}, 12, 3, fill);
      text(g, title, Font::boldSystemFontOfSize(20), {2, 12, 96, 26}, fill);
    };
  };
  save("bt_curve_cancel.png", {100, 50}, button("Cancel", kWhite));
  save("bt_curve_save.png", {100, 50}, button("Save", kAmber));
}

const Area kEditorHost{"editor-host", writeEditorHostArt};

}  // namespace
