#pragma once

#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

// The photo cell of the library's carousel in photo mode: one image view, which the library
// screen fills.
class KPhotoItemView : public ui::View {
 public:
  KPhotoItemView() = default;
  explicit KPhotoItemView(const ui::Rect& frame) : ui::View(frame) {}
  // Out of line, so that whatever uses the class links its interface registration.
  ~KPhotoItemView() override;

  std::shared_ptr<ui::ImageView> ui_imgViewPhoto;

  void onPhoto(ui::Responder* sender) { (void)sender; }
};
