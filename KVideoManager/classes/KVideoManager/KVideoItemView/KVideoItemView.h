#pragma once

#include <memory>

#include "KVideoManager/classes/KVideoManager/KMoviePlayerView/KMoviePlayerView.h"
#include "platform/ui/Label.h"

// The movie cell of the library's carousel: the thumbnail of its base, labels for the size,
// length, date and album state that the library screen fills, a background that marks the
// current cell, and the play action. The URL, stream flag and screen are the base's.
class KVideoItemView : public KMoviePlayerView {
 public:
  // The cell backgrounds named by the library screen.
  static constexpr const char* kCurrentBackground = "bg_preview_movieitem1.png";
  static constexpr const char* kOtherBackground = "bg_preview_movieitem.png";

  KVideoItemView() = default;
  explicit KVideoItemView(const ui::Rect& frame) : KMoviePlayerView(frame) {}
  // Out of line, so that whatever uses the class links its interface registration.
  ~KVideoItemView() override;

  // The item's index in the carousel.
  int m_iIndex() const { return m_iIndex_; }
  void setM_iIndex(int index) { m_iIndex_ = index; }

  std::shared_ptr<ui::ImageView> ui_imgviewBg;
  std::shared_ptr<ui::Label> ui_labelTitle;  // the movie's size
  std::shared_ptr<ui::Label> ui_labelDate;   // inside a container of its own
  std::weak_ptr<ui::Label> ui_labelLength;
  std::weak_ptr<ui::Label> ui_labelSavedToCameraRoll;

  void onPlayMovie(ui::Responder* sender);

 private:
  int m_iIndex_ = 0;
};
