/*
 * Walks touches and motion up the responder chain: each default handler looks up the next
 * responder at the time of the call and repeats the same call there, so an override on the way
 * ends the walk unless it calls the base version. Where nextResponder() is null the event is
 * dropped.
 */
#include "platform/ui/Responder.h"

namespace ui {

void Responder::touchesBegan(const TouchSet& touches, const Event& event) {
  if (auto next = nextResponder()) next->touchesBegan(touches, event);
}

void Responder::touchesMoved(const TouchSet& touches, const Event& event) {
  if (auto next = nextResponder()) next->touchesMoved(touches, event);
}

void Responder::touchesEnded(const TouchSet& touches, const Event& event) {
  if (auto next = nextResponder()) next->touchesEnded(touches, event);
}

void Responder::touchesCancelled(const TouchSet& touches, const Event& event) {
  if (auto next = nextResponder()) next->touchesCancelled(touches, event);
}

void Responder::motionBegan(MotionType motion, const Event& event) {
  if (auto next = nextResponder()) next->motionBegan(motion, event);
}

void Responder::motionEnded(MotionType motion, const Event& event) {
  if (auto next = nextResponder()) next->motionEnded(motion, event);
}

void Responder::motionCancelled(MotionType motion, const Event& event) {
  if (auto next = nextResponder()) next->motionCancelled(motion, event);
}

}  // namespace ui
