#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "classes/KOGLProcessor/KOGLView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

// Told by a mode cell.
class KFilterItemViewDelegate {
 public:
  virtual ~KFilterItemViewDelegate() = default;
  virtual void didSelectFilterAtIndex(int index) { (void)index; }
};

// Told by a filter cell.
class KFilterItemView2Delegate : public KFilterItemViewDelegate {
 public:
  virtual void didDetectLongPress() {}
  virtual void didPressDeleteAtIndex(int index) { (void)index; }
};

// A cell of the picker strip's mode strip ("KFilterItemView(_iPad)"): a live preview, a label and
// a button that reports the cell's tag (its render mode) to the delegate.
//
// The preview is the GL view ui_KOGLView, drawn on "Video Processing Queue". The strip's preview
// pass holds the cells while it draws, so a cell may be let go there; whoever holds cells on
// that queue hands them back to the main thread to be destroyed (see KFiltersPreview).
class KFilterItemView : public ui::View {
 public:
  KFilterItemView() = default;

  // "KFilterItemView_iPad" on the tablet idiom, "KFilterItemView" otherwise.
  static std::string interfaceName();

  std::shared_ptr<KOGLView> ui_KOGLView;
  std::shared_ptr<ui::Label> ui_labelFilter;
  std::shared_ptr<ui::Button> ui_btSelectFilter;
  std::weak_ptr<KFilterItemViewDelegate> delegate;

  // Sends didSelectFilterAtIndex with the tag.
  void onSelectFilter(ui::Responder* sender);

  // True while the cell is in a superview, which it is only while the strip shows its row.
  // Any thread (the preview pass reads it).
  bool isInSuperview() const { return inSuperview_.load(std::memory_order_acquire); }

  // A file without a GL view gets one over the whole cell, under the rest.
  void awakeFromNib() override;
  void willMoveToSuperview(ui::View* newSuperview) override;
  void didMoveToSuperview() override;

 private:
  std::atomic<bool> inSuperview_{false};
};

// A cell of the filter strip ("KFilterItemView2(_iPad)"): a mode cell's parts plus a delete
// button, and a long press that the delegate hears of at every step of the gesture. The
// recognizer joins when the cell goes into a superview and leaves when it is taken out.
class KFilterItemView2 : public KFilterItemView {
 public:
  KFilterItemView2() = default;

  // "KFilterItemView2_iPad" on the tablet idiom, "KFilterItemView2" otherwise.
  static std::string interfaceName();

  std::shared_ptr<ui::Button> ui_btDelete;

  // Sends didPressDeleteAtIndex with the tag.
  void onDelete(ui::Responder* sender);
  void addGesture();

  void willMoveToSuperview(ui::View* newSuperview) override;

 private:
  std::shared_ptr<KFilterItemView2Delegate> delegate2() const;
};
