#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"

// A row of segments (titles or images) of which one is selected. Touching down on an enabled
// segment other than the selected one selects it and sends ValueChanged; a momentary control
// only highlights the touched segment while it is held (and sends ValueChanged all the same).
// Selecting from code sends nothing. Segments share the width equally unless given their own.

namespace ui {

class SegmentedControl : public Control {
 public:
  static constexpr int kNoSegment = -1;

  SegmentedControl();
  explicit SegmentedControl(const std::vector<std::string>& titles);

  int numberOfSegments() const { return static_cast<int>(segments_.size()); }
  void insertSegmentWithTitle(std::string title, int index);
  void insertSegmentWithImage(std::shared_ptr<const Image> image, int index);
  void removeSegmentAtIndex(int index);
  void removeAllSegments();

  std::string titleForSegmentAtIndex(int index) const;
  void setTitle(std::string title, int index);
  std::shared_ptr<const Image> imageForSegmentAtIndex(int index) const;
  void setImage(std::shared_ptr<const Image> image, int index);
  bool isEnabledForSegmentAtIndex(int index) const;
  void setEnabled(bool enabled, int index);
  // 0: an equal share.
  float widthForSegmentAtIndex(int index) const;
  void setWidth(float width, int index);

  int selectedSegmentIndex() const { return selected_; }
  // Out of range (or kNoSegment) selects none.
  void setSelectedSegmentIndex(int index);
  bool isMomentary() const { return momentary_; }
  void setMomentary(bool momentary) { momentary_ = momentary; }
  const Color& tintColor() const { return tint_; }
  void setTintColor(const Color& color) {
    tint_ = color;
    setNeedsDisplay();
  }

  // The segment under a point of the bounds, or kNoSegment.
  int segmentAtPoint(Point point) const;
  Rect rectForSegmentAtIndex(int index) const;

  using Control::setEnabled;
  void drawRect(GraphicsContext& context, const Rect& rect) override;

 protected:
  bool beginTracking(const Touch& touch, const Event& event) override;
  void endTracking(const Touch& touch, const Event& event) override;
  void cancelTracking(const Event& event) override;

 private:
  struct Segment {
    std::string title;
    std::shared_ptr<const Image> image;
    bool enabled = true;
    float width = 0;
  };
  bool valid(int index) const { return index >= 0 && index < numberOfSegments(); }

  std::vector<Segment> segments_;
  int selected_ = kNoSegment;
  int pressed_ = kNoSegment;
  bool momentary_ = false;
  Color tint_ = Color::rgba(0.0f, 0.5f, 0.92f);
  Font font_ = Font::boldSystemFontOfSize(13);
};

}  // namespace ui
