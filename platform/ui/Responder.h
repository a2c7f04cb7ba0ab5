#pragma once

#include <memory>
#include <vector>

// Something that takes part in handling touches and motion: views, windows and (later) view
// controllers. What a responder does not handle it passes to its next responder: a view's
// controller if it has one, else its superview.

namespace ui {

class Touch;
class Event;
using TouchSet = std::vector<std::shared_ptr<Touch>>;

enum class MotionType { None, Shake };

class Responder : public std::enable_shared_from_this<Responder> {
 public:
  virtual ~Responder() = default;

  virtual std::shared_ptr<Responder> nextResponder() const { return nullptr; }

  // Each passes the call to the next responder unless overridden.
  virtual void touchesBegan(const TouchSet& touches, const Event& event);
  virtual void touchesMoved(const TouchSet& touches, const Event& event);
  virtual void touchesEnded(const TouchSet& touches, const Event& event);
  virtual void touchesCancelled(const TouchSet& touches, const Event& event);
  virtual void motionBegan(MotionType motion, const Event& event);
  virtual void motionEnded(MotionType motion, const Event& event);
  virtual void motionCancelled(MotionType motion, const Event& event);

  // Called on every object an interface file made, once all of them are made and connected.
  virtual void awakeFromNib() {}

  virtual bool canBecomeFirstResponder() const { return false; }
  virtual bool becomeFirstResponder() { return false; }
  virtual bool canResignFirstResponder() const { return true; }
  virtual bool resignFirstResponder() { return true; }
  virtual bool isFirstResponder() const { return false; }
};

}  // namespace ui
