// X11 windows for a windowed GL context; without X11 the calls report that there is no window.
#include <cstdlib>
#include <map>

#include "engine/base/Log.h"
#include "engine/graphics/WindowInput.h"
#include "engine/graphics/X11Window.h"

#ifdef GAME_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#endif

namespace engine {
namespace graphics {
namespace x11 {

#ifdef GAME_HAVE_X11

// The close request's atom per connection, looked up once (an atom lookup is a round trip).
std::map<Display*, Atom>& closeAtoms() {
  // The map is built on the first call and returned by reference, so the atom openWindow stores is
  // the one pumpEvents later finds.
  static std::map<Display*, Atom> atoms;
  return atoms;
}

void* connection() {
  // Connections are kept per display name, so a changed DISPLAY opens a second connection beside
  // the first. A failed open is not stored, and the next call tries again.
  static std::map<std::string, Display*> connections;
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    log("graphics: no X display set; staying headless");
    return nullptr;
  }
  auto it = connections.find(name);
  if (it != connections.end()) return it->second;
  Display* d = XOpenDisplay(name);
  if (!d) {
    log("graphics: cannot open X display %s; staying headless", name);
    return nullptr;
  }
  connections[name] = d;
  return d;
}

bool openWindow(void* display, int width, int height, const std::string& title,
                unsigned long* window) {
  auto* d = static_cast<Display*>(display);
  if (!d) return false;
  int screen = DefaultScreen(d);
  Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 0, BlackPixel(d, screen),
                                 BlackPixel(d, screen));
  if (!w) {
    log("graphics: cannot create an X window");
    return false;
  }
  XStoreName(d, w, title.c_str());
  // ButtonPress, ButtonRelease and KeyPress need their masks here to arrive at all.
  // Button1MotionMask limits motion to moves with button 1 held; client messages need no mask.
  // Selecting before the window is mapped keeps its first events from being missed.
  XSelectInput(d, w,
               StructureNotifyMask | ExposureMask | ButtonPressMask | ButtonReleaseMask |
                   Button1MotionMask | KeyPressMask);
  // The close button then asks (a client message) instead of killing the connection.
  Atom close = XInternAtom(d, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(d, w, &close, 1);
  closeAtoms()[d] = close;
  XMapWindow(d, w);
  // Xlib buffers requests, and nothing here waits for a reply after the map request, so the flush
  // is what makes the window appear now.
  XFlush(d);
  *window = w;
  return true;
}

void resizeWindow(void* display, unsigned long window, int width, int height) {
  if (!display) return;
  XResizeWindow(static_cast<Display*>(display), window, static_cast<unsigned>(width),
                static_cast<unsigned>(height));
  XFlush(static_cast<Display*>(display));
}

void pumpEvents(void* display, unsigned long window, WindowInputQueue* input) {
  if (!display) return;
  auto* d = static_cast<Display*>(display);
  // A plain find adds no entry for a connection that never opened a window; the atom is then 0,
  // and close messages are ignored below.
  const auto known = closeAtoms().find(d);
  const Atom close = known == closeAtoms().end() ? 0 : known->second;
  using Kind = WindowInput::Kind;
  // XPending does not block, and XNextEvent would wait on an empty queue, so the count is checked
  // before each read.
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    // The event has already left Xlib's queue, so skipping it discards it. With no input queue or
    // a zero window the loop still drains everything.
    if (!input || !window || event.xany.window != window) continue;
    switch (event.type) {
      case ButtonPress:
        // Wheel steps also arrive as button presses, with higher button numbers, and are filtered
        // out here.
        if (event.xbutton.button == Button1) {
          input->push({Kind::kPress, event.xbutton.x, event.xbutton.y});
        }
        break;
      case ButtonRelease:
        if (event.xbutton.button == Button1) {
          input->push({Kind::kRelease, event.xbutton.x, event.xbutton.y});
        }
        break;
      case MotionNotify:
        if (event.xmotion.state & Button1Mask) {
          input->push({Kind::kDrag, event.xmotion.x, event.xmotion.y});
        }
        break;
      case KeyPress: {
        // Index 0 is the key's unshifted symbol, so Shift+F5 reloads just as F5 does.
        const KeySym key = XLookupKeysym(&event.xkey, 0);
        if (key == XK_Escape) input->push({Kind::kBackKey, 0, 0});
        if (key == XK_F5) input->push({Kind::kReloadKey, 0, 0});
        break;
      }
      case ClientMessage:
        // The first data item names the protocol the window manager is invoking. The request is
        // only queued; the window stays until closeWindow is called.
        if (close != 0 && static_cast<Atom>(event.xclient.data.l[0]) == close) {
          input->push({Kind::kClose, 0, 0});
        }
        break;
      default:
        break;
    }
  }
}

void closeWindow(void* display, unsigned long window) {
  if (!display || !window) return;
  auto* d = static_cast<Display*>(display);
  XDestroyWindow(d, window);
  XFlush(d);
}

#else

void* connection() {
  log("graphics: built without X11; staying headless");
  return nullptr;
}
// Reports failure without writing the window id, so a caller must not read it after false.
bool openWindow(void*, int, int, const std::string&, unsigned long*) { return false; }
void resizeWindow(void*, unsigned long, int, int) {}
void pumpEvents(void*, unsigned long, WindowInputQueue*) {}
void closeWindow(void*, unsigned long) {}

#endif

}  // namespace x11
}  // namespace graphics
}  // namespace engine
