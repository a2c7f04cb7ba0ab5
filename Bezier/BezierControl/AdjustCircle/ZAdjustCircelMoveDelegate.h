#pragma once

// What the arc-slider panel tells the editor. All optional.
class ZAdjustCircelMoveDelegate {
 public:
  virtual ~ZAdjustCircelMoveDelegate() = default;

  virtual void circelMoveSaturationValueChange(float value) { (void)value; }  // 0 to 2
  virtual void circelMoveContrastValueChange(float value) { (void)value; }    // 0 to 2
  virtual void circelMoveBrightnessValueChange(float value) { (void)value; }  // -1 to 1
  virtual void circelMoveHueValueChange(float value) { (void)value; }         // -180 to 180
  virtual void circelMoveTempValueChange(float value) { (void)value; }        // 0 to 1
  // A handle was pressed.
  virtual void circelMoveStartPanGesture() {}
  // 0.5 s after a drag ended by its pan.
  virtual void circelMoveEndPanGesture() {}

 protected:
  ZAdjustCircelMoveDelegate() = default;
  ZAdjustCircelMoveDelegate(const ZAdjustCircelMoveDelegate&) = default;
  ZAdjustCircelMoveDelegate& operator=(const ZAdjustCircelMoveDelegate&) = default;
};
