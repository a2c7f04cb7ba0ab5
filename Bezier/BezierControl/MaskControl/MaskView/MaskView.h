#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Bezier/BezierControl/MaskControl/MaskControlDelegate.h"
#include "platform/ui/Button.h"
#include "platform/ui/View.h"

// A row's tap, by the row's tag. Optional.
using MaskViewDelegate = MaskControlDelegate;

// One row of the mask list: a single titled button, from the interface file "MaskView_iPad" on
// the tablet and "MaskView" on the phone (its first view becomes this view's subview). The view's
// tag is its row; a tap on the button tells the delegate that row. Main thread only.
class MaskView : public ui::View {
 public:
  // A row view of `frame` with its interface file loaded.
  static std::shared_ptr<MaskView> create(const ui::Rect& frame);
  explicit MaskView(const ui::Rect& frame = {});

  // The button's title, for the normal and the selected state.
  void setDataWithName(const std::string& name);
  void setCurrentIsSelected(bool selected);
  void onButtonMaskBg(ui::Responder* sender);

  std::shared_ptr<ui::Button> m_buttonMaskBg;
  std::weak_ptr<MaskViewDelegate> delegate;
};
