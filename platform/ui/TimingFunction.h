#pragma once

// How an animation's progress follows its time: a cubic Bezier curve from (0, 0) to (1, 1)
// with two control points, as the platform's media timing functions are.

namespace ui {

class TimingFunction {
 public:
  // Linear.
  constexpr TimingFunction() = default;
  constexpr TimingFunction(float x1, float y1, float x2, float y2) : x1_(x1), y1_(y1), x2_(x2), y2_(y2) {}

  static constexpr TimingFunction linear() { return {0, 0, 1, 1}; }
  static constexpr TimingFunction easeIn() { return {0.42f, 0, 1, 1}; }
  static constexpr TimingFunction easeOut() { return {0, 0, 0.58f, 1}; }
  static constexpr TimingFunction easeInEaseOut() { return {0.42f, 0, 0.58f, 1}; }
  // The platform's "default" curve, used for implicit layer animations.
  static constexpr TimingFunction standard() { return {0.25f, 0.1f, 0.25f, 1}; }

  // Progress (0 to 1) at the fraction `t` of the duration; t is clamped to 0..1.
  float evaluate(float t) const;

  friend constexpr bool operator==(const TimingFunction& a, const TimingFunction& b) {
    return a.x1_ == b.x1_ && a.y1_ == b.y1_ && a.x2_ == b.x2_ && a.y2_ == b.y2_;
  }

 private:
  float x1_ = 0, y1_ = 0, x2_ = 1, y2_ = 1;
};

}  // namespace ui
