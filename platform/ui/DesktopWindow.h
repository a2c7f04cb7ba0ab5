#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Touch.h"

// The screen shown in a desktop window (SDL2), where the machine has a display, and the desktop's
// mouse and keys turned into the platform's touches, motion and lifecycle moves.
//
// The window is the screen at the idiom's size in points (Screen::bounds()) times the window's
// scale (KAPP_WINDOW_SCALE, 1 unless set; 2 for a dense screen), which also becomes the screen's
// content scale. Each display frame it draws the visible windows with the renderer (GL views'
// presented pictures included) into its surface, but only when what would be drawn has changed
// since the last picture: a layer moved or animates, a view asks to be drawn, a GL view presented
// a new picture, a window came or went.
//
// Input (documented for users in the README):
//   mouse button held and moved        one finger: began, moved, ended; the window losing the
//                                      mouse while the button is down cancels the finger
//   Ctrl (or Shift) + mouse            two fingers, kTwoFingerSpread points apart about the press
//                                      point; the second moves mirrored (a pinch or a turn)
//   S                                  a shake: began on press, ended on release (Escape while S
//                                      is down cancels it)
//   1 to 6                             the device held in that orientation (the platform's codes)
//   [ and ]                            the device turned a quarter to the left or right
//   window closed                      the application quits (see closeRequested())
//   focus lost or minimised            will resign active, did enter background
//   focus back or restored             will enter foreground, did become active
//
// Main thread only. SDL's video part is started by the first window and stopped with it.

namespace ui {

// What the desktop's input means to the application, without SDL: the window hands its events
// here, and tests call it directly.
class DesktopInput {
 public:
  // The device orientation lives with the media layer: the program hands it in.
  struct Orientation {
    std::function<int()> current;
    std::function<void(int orientation)> set;
  };

  static constexpr float kTwoFingerSpread = 20;
  // The fingers the mouse stands for.
  static constexpr int kMouseFinger = 1001;
  static constexpr int kSecondFinger = 1002;

  // Points in screen coordinates.
  void mouseDown(Point point, bool twoFingers);
  void mouseMoved(Point point);
  void mouseUp(Point point);
  // The window lost the mouse (grab or focus) with the button down: the fingers are cancelled.
  void mouseLost();
  bool isMouseDown() const { return down_; }

  void shakeKey(bool pressed);
  void cancelKey();
  // A digit key 1 to 6.
  void orientationKey(int orientation);
  // -1 a quarter to the left, +1 to the right, through portrait, landscape right, upside down
  // and landscape left; from face up or down it starts at portrait.
  void turnKey(int direction);

  // The window lost focus or was minimised (false), or has it back (true).
  void activeChanged(bool active);

  Orientation orientation;

 private:
  void lift(TouchPhase phase);
  Point fingerOne(Point mouse) const;
  Point fingerTwo(Point mouse) const;

  bool down_ = false;
  bool two_ = false;
  bool shaking_ = false;
  Point start_;
  Point last_;
};

// A summary of what the renderer would draw now (every visible window's presentation tree, the
// views waiting to be drawn, the GL surfaces' presents): equal values mean an equal picture.
uint64_t screenSignature();

class DesktopWindow {
 public:
  struct Options {
    std::string title = "quibcam";
    // Pixels per point; unset reads KAPP_WINDOW_SCALE (1 when unset or not a number in 0.5..4).
    std::optional<float> scale;
    DesktopInput::Orientation orientation;
  };

  // Whether SDL's video part starts here (an X11 or Wayland display is reachable).
  static bool displayAvailable();
  // The window scale that the environment asks for.
  static float scaleSetting();

  static foundation::Result<std::unique_ptr<DesktopWindow>> open(const Options& options);
  ~DesktopWindow();
  DesktopWindow(const DesktopWindow&) = delete;
  DesktopWindow& operator=(const DesktopWindow&) = delete;

  // Handles the events that have come and draws the screen when it changed: one display frame.
  void frame();
  // The user closed the window.
  bool closeRequested() const { return closeRequested_; }
  // How many pictures have been drawn into the window.
  uint64_t picturesDrawn() const { return pictures_; }
  int pixelWidth() const { return width_; }
  int pixelHeight() const { return height_; }

 private:
  struct Sdl;
  explicit DesktopWindow(std::unique_ptr<Sdl> sdl);
  void handleEvents();
  void draw();

  std::unique_ptr<Sdl> sdl_;
  DesktopInput input_;
  float scale_ = 1;
  int width_ = 0, height_ = 0;
  bool closeRequested_ = false;
  bool drawnOnce_ = false;
  uint64_t signature_ = 0;
  uint64_t pictures_ = 0;
};

}  // namespace ui
