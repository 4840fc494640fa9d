// The X11 window behind a windowed GL context; compiled only when X11 is available.
#pragma once

#include <string>

namespace engine {
namespace graphics {

class WindowInputQueue;

namespace x11 {

// The connection to the X server named by $DISPLAY, opened on first use and kept for the
// process (the EGL display made over it outlives any one view). Null (with a log line) when
// there is no display or no X11 support.
void* connection();
// Maps a window of the given size on the connection, listening to mouse button 1, key presses
// and the window manager's close button. False with a log line on failure.
bool openWindow(void* display, int width, int height, const std::string& title,
                unsigned long* window);
void resizeWindow(void* display, unsigned long window, int width, int height);
// Drains pending events so the server's queue does not grow; those of `window` that mean
// something to the host go into `input` (when given): button 1 pressed, dragged and released
// (window pixels), Escape (the back key), F5 (reload) and the close button.
void pumpEvents(void* display, unsigned long window, WindowInputQueue* input);
// Destroys the window; the connection stays.
void closeWindow(void* display, unsigned long window);

}  // namespace x11
}  // namespace graphics
}  // namespace engine
