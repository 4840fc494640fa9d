// The X11 window behind a windowed GL view; compiled only when X11 is available.
#pragma once

#include <string>

namespace engine {
namespace x11 {

// Opens the display named by $DISPLAY and maps a window of the given size. False (with a log
// line) when there is no display or no X11 support.
bool openWindow(int width, int height, const std::string& title, void** display,
                unsigned long* window);
void resizeWindow(void* display, unsigned long window, int width, int height);
// Drains pending events so the server's queue does not grow.
void pumpEvents(void* display);
void closeWindow(void* display, unsigned long window);

}  // namespace x11
}  // namespace engine
