#pragma once

#include <string>

#include "platform/foundation/Value.h"

// The callbacks of the curve, adjustment and mask editor, all optional and all sent on the main
// thread. The editor sends a callback only when its delegate says it responds to it, so an
// implementation overrides both the callback and respondsTo().
class BeizerShowControllerDelegate {
 public:
  enum class Callback {
    BeizerValueRealTimeWithR,
    BeizerValueRealTimeWithG,
    BeizerValueRealTimeWithB,
    BeizerValueDelayWithR,
    BeizerValueDelayWithG,
    BeizerValueDelayWithB,
    BeizerValueDelayWithDic,
    AdjustValueRealTimeWithSaturation,
    AdjustValueRealTimeWithContrast,
    AdjustValueRealTimeWithBrightness,
    AdjustValueRealTimeWithHue,
    AdjustValueRealTimeWithTemp,
    AdjustGetCurrentMaskIndex,
  };

  virtual ~BeizerShowControllerDelegate() = default;

  virtual bool respondsTo(Callback) const { return false; }

  // One channel's gamma string on every curve change.
  virtual void beizerValueRealTimeWithR(const std::string&) {}
  virtual void beizerValueRealTimeWithG(const std::string&) {}
  virtual void beizerValueRealTimeWithB(const std::string&) {}
  // The same, 0.25 s after the last curve change.
  virtual void beizerValueDelayWithR(const std::string&) {}
  virtual void beizerValueDelayWithG(const std::string&) {}
  virtual void beizerValueDelayWithB(const std::string&) {}
  // The editor's own curve table dictionary ("gamma_r", "gamma_g", "gamma_b"), 0.25 s after the
  // last curve change. It is the editor's object: later edits change it in place. The first push
  // after a reset can be an empty dictionary.
  virtual void beizerValueDelayWithDic(const foundation::Value&) {}

  // Arc-slider values as they move and when the slider panel is reset.
  virtual void adjustValueRealTimeWithSaturation(float) {}  // 0 to 2, neutral 1
  virtual void adjustValueRealTimeWithContrast(float) {}    // 0 to 2, neutral 1
  virtual void adjustValueRealTimeWithBrightness(float) {}  // -1 to 1, neutral 0
  virtual void adjustValueRealTimeWithHue(float) {}         // -180 to 180 degrees, neutral 0
  virtual void adjustValueRealTimeWithTemp(float) {}        // 0 to 1, middle 0.5
  // The row chosen in the mask list, counted from 0.
  virtual void adjustGetCurrentMaskIndex(int) {}

 protected:
  BeizerShowControllerDelegate() = default;
  BeizerShowControllerDelegate(const BeizerShowControllerDelegate&) = default;
  BeizerShowControllerDelegate& operator=(const BeizerShowControllerDelegate&) = default;
};
