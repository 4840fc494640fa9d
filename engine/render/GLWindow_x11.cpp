// X11 window creation for the GL view; without X11 the calls report that there is no window.
#include "engine/render/GLWindow_x11.h"

#include "engine/base/Log.h"

#ifdef GAME_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace engine {
namespace x11 {

#ifdef GAME_HAVE_X11

// Thin Xlib wrappers that give the GL view a native window and pass the connection around as an
// untyped pointer, so callers need no X11 headers. openWindow() fills its two outputs on success
// alone, and the other calls do nothing for a null display. Without GAME_HAVE_X11, stubs with the
// same signatures take over.
bool openWindow(int width, int height, const std::string& title, void** display,
                unsigned long* window) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    log("GLView: cannot open X display; staying headless");
    return false;
  }
  int screen = DefaultScreen(d);
  Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 0, BlackPixel(d, screen),
                                 BlackPixel(d, screen));
  XStoreName(d, w, title.c_str());
  XSelectInput(d, w, StructureNotifyMask | ExposureMask);
  XMapWindow(d, w);
  XFlush(d);
  *display = d;
  *window = w;
  return true;
}

void resizeWindow(void* display, unsigned long window, int width, int height) {
  if (!display) return;
  XResizeWindow(static_cast<Display*>(display), window, static_cast<unsigned>(width),
                static_cast<unsigned>(height));
  // Xlib buffers requests, so the resize might otherwise wait unsent.
  XFlush(static_cast<Display*>(display));
}

void pumpEvents(void* display) {
  if (!display) return;
  auto* d = static_cast<Display*>(display);
  // XNextEvent blocks on an empty queue, so XPending is asked before each read; the events are
  // discarded.
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
  }
}

void closeWindow(void* display, unsigned long window) {
  if (!display) return;
  auto* d = static_cast<Display*>(display);
  // The window goes first, because destroying it needs the open connection.
  if (window) XDestroyWindow(d, window);
  XCloseDisplay(d);
}

#else

bool openWindow(int, int, const std::string&, void**, unsigned long*) {
  log("GLView: built without X11; staying headless");
  return false;
}
void resizeWindow(void*, unsigned long, int, int) {}
void pumpEvents(void*) {}
void closeWindow(void*, unsigned long) {}

#endif

}  // namespace x11
}  // namespace engine
