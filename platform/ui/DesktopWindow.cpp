/*
 * Shows the rendered screen in an SDL window and turns the desktop's mouse, keys and focus changes
 * into touches, motion and lifecycle calls on the shared application. Each frame() first drains
 * the SDL events into DesktopInput, which keeps the state of the button and the shake, and then
 * compares a hash of the visible layer trees with the one taken after the last picture. The screen
 * is rendered and copied to the window when the two differ or a redraw is forced. Mouse positions
 * are divided by the window's scale on the way in, and the picture is rendered at that same scale
 * on the way out.
 */
#include "platform/ui/DesktopWindow.h"

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/GLSurfaceLayer.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace ui {

// ---- input ----

namespace {

void send(std::vector<TouchChange> changes) { Application::shared().sendTouches(changes); }

// The device orientation codes the turn keys go through, a quarter turn apart.
constexpr int kTurnOrder[4] = {1 /* portrait */, 4 /* landscape right */, 2 /* upside down */, 3 /* landscape left */};

}  // namespace

Point DesktopInput::fingerOne(Point mouse) const {
  // With two fingers the mouse sits half the spread to the left of this one, so that a press
  // starts with the pair centred on the pointer.
  return two_ ? Point{mouse.x + kTwoFingerSpread / 2, mouse.y} : mouse;
}

Point DesktopInput::fingerTwo(Point mouse) const {
  // The mirror of the first finger about the press point.
  return {2 * start_.x - mouse.x - kTwoFingerSpread / 2, 2 * start_.y - mouse.y};
}

void DesktopInput::mouseDown(Point point, bool twoFingers) {
  // One press at a time: a second press before the release would send Began again for a finger
  // that is already down.
  if (down_) return;
  down_ = true;
  two_ = twoFingers;
  start_ = last_ = point;
  std::vector<TouchChange> changes{{kMouseFinger, TouchPhase::Began, fingerOne(point)}};
  if (two_) changes.push_back({kSecondFinger, TouchPhase::Began, fingerTwo(point)});
  send(std::move(changes));
}

void DesktopInput::mouseMoved(Point point) {
  if (!down_) return;
  last_ = point;
  std::vector<TouchChange> changes{{kMouseFinger, TouchPhase::Moved, fingerOne(point)}};
  if (two_) changes.push_back({kSecondFinger, TouchPhase::Moved, fingerTwo(point)});
  send(std::move(changes));
}

void DesktopInput::mouseUp(Point point) {
  if (!down_) return;
  // The fingers are first moved to the release point, which also stores it in last_, where lift
  // reads the place to end at.
  mouseMoved(point);
  lift(TouchPhase::Ended);
}

void DesktopInput::mouseLost() {
  if (down_) lift(TouchPhase::Cancelled);
}

void DesktopInput::lift(TouchPhase phase) {
  std::vector<TouchChange> changes{{kMouseFinger, phase, fingerOne(last_)}};
  if (two_) changes.push_back({kSecondFinger, phase, fingerTwo(last_)});
  // Cleared before sending, so that code run by the touches already finds the button up.
  down_ = false;
  send(std::move(changes));
}

void DesktopInput::shakeKey(bool pressed) {
  const std::shared_ptr<Window> window = Application::shared().keyWindow();
  // The comparison drops key repeats while S is held, and also the release that follows a
  // cancelled shake.
  if (!window || pressed == shaking_) return;
  shaking_ = pressed;
  window->sendMotion(MotionType::Shake, pressed, false);
}

void DesktopInput::cancelKey() {
  const std::shared_ptr<Window> window = Application::shared().keyWindow();
  if (!window || !shaking_) return;
  // With the flag cleared, the later release of S matches the state in shakeKey and sends no
  // second end.
  shaking_ = false;
  window->sendMotion(MotionType::Shake, false, true);
}

void DesktopInput::orientationKey(int code) {
  if (code >= 1 && code <= 6 && orientation.set) orientation.set(code);
}

void DesktopInput::turnKey(int direction) {
  if (!orientation.set) return;
  const int now = orientation.current ? orientation.current() : 0;
  int index = -1;
  // Finds the present place in the turn order; a code that is not in it, or a missing current
  // function, leaves the index at -1.
  for (int i = 0; i < 4; ++i)
    if (kTurnOrder[i] == now) index = i;
  // Adding 3 modulo 4 is a step back without a negative index. From portrait (index 0), left gives
  // index 3, code 3, and right gives index 1, code 4. An unknown orientation goes to portrait for
  // either direction.
  index = index < 0 ? 0 : (index + (direction < 0 ? 3 : 1)) % 4;
  orientation.set(kTurnOrder[index]);
}

void DesktopInput::activeChanged(bool active) {
  Application& application = Application::shared();
  if (active) {
    application.returnToForeground();
  } else {
    // The fingers are cancelled before the application is sent to the background, so that no touch
    // stays down across the change.
    mouseLost();
    application.pressHomeButton();
  }
}

// ---- what would be drawn ----

namespace {

// A running hash over raw bytes. Each byte is mixed in before the multiplication, so the order of
// the values counts as well as the values. The generic add takes an object's bytes as they are;
// the overloads for compound types go field by field, which keeps padding and the unused storage
// of an empty optional out of the result.
struct Hash {
  uint64_t value = 1469598103934665603ull;
  void bytes(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) value = (value ^ p[i]) * 1099511628211ull;
  }
  template <class T>
  void add(const T& v) {
    bytes(&v, sizeof v);
  }
  void add(const Rect& r) { add(r.origin.x), add(r.origin.y), add(r.size.width), add(r.size.height); }
  void add(const Point& p) { add(p.x), add(p.y); }
  void add(const std::optional<Color>& c) {
    // The flag goes in first, so that no colour and a colour with all components 0 give different
    // input.
    add(c.has_value());
    if (c) add(c->red), add(c->green), add(c->blue), add(c->alpha);
  }
  void add(const Transform3D& t) {
    const float m[16] = {t.m11, t.m12, t.m13, t.m14, t.m21, t.m22, t.m23, t.m24,
                         t.m31, t.m32, t.m33, t.m34, t.m41, t.m42, t.m43, t.m44};
    bytes(m, sizeof m);
  }
};

void addLayer(Hash& h, const Layer& layer) {
  // The layer's address stands for its identity: replacing a layer by another with equal
  // properties still changes the hash.
  h.add(&layer);
  h.add(layer.isHidden());
  // Nothing below a hidden layer is added, so changes in there cause no redraw until it is shown.
  if (layer.isHidden()) return;
  // The presentation values are the ones that move during an animation, so a running animation
  // changes the hash from frame to frame.
  const LayerProperties p = layer.presentation();
  h.add(p.bounds), h.add(p.position), h.add(p.anchorPoint), h.add(p.zPosition);
  h.add(p.transform), h.add(p.sublayerTransform);
  h.add(p.opacity), h.add(p.cornerRadius), h.add(p.borderWidth);
  h.add(p.backgroundColor), h.add(p.borderColor), h.add(p.contentsRect);
  h.add(layer.masksToBounds()), h.add(layer.isDoubleSided()), h.add(static_cast<int>(layer.contentsGravity()));
  h.add(layer.presentationContents().get());
  // A view that waits to be drawn may have no other change in its layer yet; the mark itself makes
  // the hash differ.
  if (const View* view = layer.view()) h.add(view->needsDisplay());
  if (const auto* surfaceLayer = dynamic_cast<const GLSurfaceLayer*>(&layer)) {
    const auto& surface = surfaceLayer->surface();
    h.add(surface.get());
    // The surface object stays the same from one present to the next, so its count is what reveals
    // a new picture.
    h.add(surface ? surface->presentCount() : 0);
  }
  if (const auto& mask = layer.mask()) addLayer(h, *mask);
  // The count marks where a list of children ends, so that moving a layer to another level changes
  // the input.
  h.add(layer.sublayers().size());
  for (const auto& sub : layer.sublayers()) addLayer(h, *sub);
}

}  // namespace

uint64_t screenSignature() {
  Hash h;
  for (const std::shared_ptr<Window>& window : Application::shared().windows()) {
    if (window->isHidden()) continue;
    addLayer(h, *window->layer());
  }
  return h.value;
}

// ---- the window ----

struct DesktopWindow::Sdl {
  SDL_Window* window = nullptr;
  // The window has to go before the video part that made it. SDL counts the starts of a subsystem,
  // so this balances the one start made in open().
  ~Sdl() {
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};

namespace {

// SDL's own handlers would take the termination signals from the program's watcher. The window's
// surface is the display's own shared memory: a GL or GPU backed one would remake the window and
// gains nothing for a picture drawn on the processor.
void prepareSdl() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

}  // namespace

bool DesktopWindow::displayAvailable() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // Without either variable the answer is no, and SDL is not started at all.
  if ((!x11 || !*x11) && (!wayland || !*wayland)) return false;
  prepareSdl();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return true;
}

float DesktopWindow::scaleSetting() {
  const char* setting = std::getenv("KAPP_WINDOW_SCALE");
  if (!setting || !*setting) return 1;
  char* end = nullptr;
  const double scale = std::strtod(setting, &end);
  // Text after the number is refused ("2x"), as is a value outside the range. The range test is
  // written as a negation because NaN fails both comparisons and so is refused too.
  if (end == setting || *end != '\0' || !(scale >= 0.5 && scale <= 4)) {
    FOUNDATION_LOG("window: KAPP_WINDOW_SCALE \"%s\" is not a scale from 0.5 to 4; using 1", setting);
    return 1;
  }
  return static_cast<float>(scale);
}

foundation::Result<std::unique_ptr<DesktopWindow>> DesktopWindow::open(const Options& options) {
  using R = foundation::Result<std::unique_ptr<DesktopWindow>>;
  prepareSdl();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return R::failure(std::string("no display: ") + SDL_GetError());
  // Created right after the successful start, so that each later return, failures included, stops
  // the video part again.
  auto sdl = std::make_unique<Sdl>();
  const float scale = options.scale.value_or(scaleSetting());
  Screen::setScale(scale);
  const Rect bounds = Screen::bounds();
  // Points to pixels: 320 points at scale 1.5 make 480 pixels.
  const int width = static_cast<int>(std::lround(bounds.size.width * scale));
  const int height = static_cast<int>(std::lround(bounds.size.height * scale));
  sdl->window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                 SDL_WINDOW_SHOWN);
  if (!sdl->window) return R::failure(std::string("cannot open a window: ") + SDL_GetError());
  // The constructor is private, which std::make_unique cannot reach.
  std::unique_ptr<DesktopWindow> window(new DesktopWindow(std::move(sdl)));
  window->scale_ = scale;
  window->width_ = width;
  window->height_ = height;
  window->input_.orientation = options.orientation;
  return R(std::move(window));
}

DesktopWindow::DesktopWindow(std::unique_ptr<Sdl> sdl) : sdl_(std::move(sdl)) {}

// Defined here because Sdl is an incomplete type in the header, and the unique_ptr needs it
// complete to delete it.
DesktopWindow::~DesktopWindow() = default;

void DesktopWindow::frame() {
  handleEvents();
  if (closeRequested_) return;
  // Before the first picture, or after the window was exposed, the flag is false and the
  // comparison is skipped.
  if (drawnOnce_ && screenSignature() == signature_) return;
  draw();
  // Taken after drawing, which lays views out and clears their marks.
  signature_ = screenSignature();
  drawnOnce_ = true;
}

void DesktopWindow::handleEvents() {
  const auto points = [this](int x, int y) {
    // The inverse of the scaling in open(): at scale 2, pixel 300 is point 150.
    return Point{static_cast<float>(x) / scale_, static_cast<float>(y) / scale_};
  };
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT:
        closeRequested_ = true;
        break;
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            closeRequested_ = true;
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
          case SDL_WINDOWEVENT_MINIMIZED:
            input_.activeChanged(false);
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
          case SDL_WINDOWEVENT_RESTORED:
            input_.activeChanged(true);
            break;
          case SDL_WINDOWEVENT_EXPOSED:
            drawnOnce_ = false;  // the desktop lost the picture: draw it again
            break;
          default:
            break;
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT)
          input_.mouseDown(points(event.button.x, event.button.y), (SDL_GetModState() & (KMOD_CTRL | KMOD_SHIFT)) != 0);
        break;
      case SDL_MOUSEMOTION:
        input_.mouseMoved(points(event.motion.x, event.motion.y));
        break;
      case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT) input_.mouseUp(points(event.button.x, event.button.y));
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const bool pressed = event.type == SDL_KEYDOWN;
        const SDL_Keycode key = event.key.keysym.sym;
        // S is handled first because its release matters too. The other keys act on the first
        // press, so releases and repeats leave the switch below.
        if (key == SDLK_s) {
          input_.shakeKey(pressed);
        } else if (!pressed || event.key.repeat) {
          break;
        } else if (key == SDLK_ESCAPE) {
          input_.cancelKey();
        } else if (key >= SDLK_1 && key <= SDLK_6) {
          // The digit key codes are consecutive, so the difference is the digit itself: the 3 key
          // gives 3.
          input_.orientationKey(static_cast<int>(key - SDLK_0));
        } else if (key == SDLK_LEFTBRACKET || key == SDLK_RIGHTBRACKET) {
          input_.turnKey(key == SDLK_LEFTBRACKET ? -1 : 1);
        }
        break;
      }
      default:
        break;
    }
  }
}

void DesktopWindow::draw() {
  const std::shared_ptr<Image> picture = Renderer::renderScreen(scale_);
  // SDL owns this surface and may replace it, so it is fetched for each picture and not freed
  // here.
  SDL_Surface* target = SDL_GetWindowSurface(sdl_->window);
  if (!picture || !target) return;
  // The picture's bytes are R, G, B, A in memory: SDL's ABGR8888 on this machine's byte order.
  SDL_Surface* source =
      SDL_CreateRGBSurfaceWithFormatFrom(picture->pixels().data(), picture->pixelWidth(), picture->pixelHeight(), 32,
                                         picture->pixelWidth() * 4, SDL_PIXELFORMAT_RGBA32);
  if (!source) return;
  // SDL blends a surface that has alpha by default; without this, the old window contents would
  // show through wherever the picture is not opaque.
  SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
  SDL_BlitSurface(source, nullptr, target, nullptr);
  // The source borrowed the picture's pixels without copying them: freeing it leaves them alone,
  // and the picture had to live until the blit was done.
  SDL_FreeSurface(source);
  SDL_UpdateWindowSurface(sdl_->window);
  ++pictures_;
}

}  // namespace ui
