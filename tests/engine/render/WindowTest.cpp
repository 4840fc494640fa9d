// The GL view with a real X11 window, on an Xvfb server the test starts itself (skipped when
// Xvfb is not installed), and the headless fallback when no display is reachable.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "engine/graphics/X11Window.h"
#include "engine/render/Color.h"
#include "engine/scene/ColorLayer.h"
#include "tests/support/render/RenderTestSupport.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

// An Xvfb on a display number it picks itself (-displayfd), stopped with the test.
class Xvfb {
 public:
  bool start() {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return false;
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
            "320x240x24", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return false;
    }
    // Xvfb writes the number and the newline apart; closing the pipe between the two writes
    // kills it (SIGPIPE), so read up to the newline.
    std::string number;
    char c = 0;
    while (number.size() < 16) {
      ssize_t n = read(fds[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (c != '\n' || number.empty()) return false;
    display_ = ":" + number;
    return true;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

void drawRedFrame(engine::GLView* view) {
  engine::Director* director = engine::Director::getInstance();
  director->setFrameSize(64, 48);
  director->setFrameRenderer(view);
  engine::Scene* scene = engine::Scene::create();
  scene->addChild(engine::ColorLayer::create(engine::Color4B(255, 0, 0, 255)));
  director->runWithScene(scene);
  director->mainLoop(1.0f / 60);
}

void tearDown() {
  engine::Director::destroyInstance();
  engine::TextureCache::destroyInstance();
  engine::AutoreleasePool::instance().clear();
}

// A 64 x 48 view asking for a window on the display $DISPLAY names.
std::unique_ptr<engine::GLView> windowedView() {
  engine::GLView::Options options;
  options.width = 64;
  options.height = 48;
  options.window = true;
  return engine::GLView::create(options);
}

// The newest top-level window on the server (the view's).
Window viewWindow(Display* x) {
  Window root = DefaultRootWindow(x), parent = 0, *children = nullptr;
  unsigned count = 0;
  XQueryTree(x, root, &root, &parent, &children, &count);
  Window found = count ? children[count - 1] : 0;
  if (children) XFree(children);
  return found;
}

TEST(GLWindowTest, WindowOnXvfbDrawsAndReadsBack) {
  Xvfb server;
  if (!server.start()) GTEST_SKIP() << "Xvfb is not available";
  setenv("DISPLAY", server.display().c_str(), 1);
  auto view = windowedView();
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->isWindowed());
  EXPECT_EQ(view->platformName(), "x11");
  drawRedFrame(view.get());
  engine::Image image;
  ASSERT_TRUE(view->readPixels(&image));
  EXPECT_PIXEL(image, 10, 10, (render_test::Rgba{255, 0, 0, 255}));
  // The frame reached the window itself: read it back from the X server.
  Display* x = XOpenDisplay(server.display().c_str());
  ASSERT_NE(x, nullptr);
  const Window shownWindow = viewWindow(x);
  ASSERT_NE(shownWindow, 0u);
  XImage* shown = XGetImage(x, shownWindow, 0, 0, 64, 48, AllPlanes, ZPixmap);
  ASSERT_NE(shown, nullptr);
  const unsigned long pixel = XGetPixel(shown, 10, 10);
  EXPECT_EQ(pixel & 0xFFFFFF, 0xFF0000u) << std::hex << pixel;
  XDestroyImage(shown);
  XCloseDisplay(x);
  tearDown();
  view.reset();
  unsetenv("DISPLAY");
}

TEST(GLWindowTest, MouseKeysAndCloseBecomeWindowInput) {
  Xvfb server;
  if (!server.start()) GTEST_SKIP() << "Xvfb is not available";
  setenv("DISPLAY", server.display().c_str(), 1);
  auto view = windowedView();
  ASSERT_TRUE(view);
  ASSERT_TRUE(view->isWindowed());
  drawRedFrame(view.get());

  // What a user does, sent from a second client as the server would deliver it.
  Display* x = XOpenDisplay(server.display().c_str());
  ASSERT_NE(x, nullptr);
  const Window w = viewWindow(x);
  ASSERT_NE(w, 0u);
  auto button = [&](int type, unsigned which, int px, int py) {
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.window = w;
    e.xbutton.button = which;
    e.xbutton.x = px;
    e.xbutton.y = py;
    XSendEvent(x, w, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
  };
  auto motion = [&](unsigned state, int px, int py) {
    XEvent e{};
    e.xmotion.type = MotionNotify;
    e.xmotion.window = w;
    e.xmotion.state = state;
    e.xmotion.x = px;
    e.xmotion.y = py;
    XSendEvent(x, w, False, Button1MotionMask, &e);
  };
  auto key = [&](KeySym sym) {
    XEvent e{};
    e.xkey.type = KeyPress;
    e.xkey.window = w;
    e.xkey.keycode = XKeysymToKeycode(x, sym);
    XSendEvent(x, w, False, KeyPressMask, &e);
  };
  button(ButtonPress, Button3, 1, 1);  // other buttons are not the finger
  button(ButtonPress, Button1, 10, 20);
  motion(Button1Mask, 12, 22);
  motion(Button1Mask, 30, 40);
  button(ButtonRelease, Button1, 31, 41);
  key(XK_a);  // not a key the host acts on
  key(XK_Escape);
  key(XK_F5);
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = w;
  close.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  XSendEvent(x, w, False, NoEventMask, &close);
  XSync(x, False);
  XCloseDisplay(x);

  // The view drains its events when it shows a frame; a round trip first makes sure that all
  // of the above has reached its connection.
  XSync(static_cast<Display*>(engine::graphics::x11::connection()), False);
  engine::Director::getInstance()->mainLoop(1.0f / 60);
  engine::graphics::WindowInput taken[16];
  const size_t count = view->takeWindowInput(taken, 16);
  std::string seen;
  for (size_t i = 0; i < count; ++i) {
    seen += std::to_string(static_cast<int>(taken[i].kind)) + "@" + std::to_string(taken[i].x) +
            "," + std::to_string(taken[i].y) + " ";
  }
  // Press, one merged drag, release, Escape (back), F5 (reload), close.
  EXPECT_EQ(seen, "1@10,20 2@30,40 3@31,41 4@0,0 5@0,0 6@0,0 ");
  tearDown();
  view.reset();
  unsetenv("DISPLAY");
}

TEST(GLWindowTest, AWindowWithoutADisplayStaysHeadless) {
  unsetenv("DISPLAY");
  std::vector<std::string> lines;
  engine::LogSink old = engine::setLogSink([&](const std::string& l) { lines.push_back(l); });
  engine::GLView::Options options;
  options.width = 64;
  options.height = 48;
  options.window = true;
  auto view = engine::GLView::create(options);
  engine::setLogSink(old);
  ASSERT_TRUE(view);
  EXPECT_FALSE(view->isWindowed());
  bool said = false;
  for (const auto& l : lines) said |= l.find("headless") != std::string::npos;
  EXPECT_TRUE(said);
  drawRedFrame(view.get());
  engine::Image image;
  ASSERT_TRUE(view->readPixels(&image));
  EXPECT_PIXEL(image, 10, 10, (render_test::Rgba{255, 0, 0, 255}));
  tearDown();
}

TEST(GLWindowTest, OneViewAtATimeAndBadSizesAreRefused) {
  engine::LogSink old = engine::silenceLog();
  engine::GLView::Options bad;
  bad.width = 0;
  EXPECT_FALSE(engine::GLView::create(bad));
  auto first = engine::GLView::create();
  ASSERT_TRUE(first);
  EXPECT_EQ(engine::GLView::current(), first.get());
  EXPECT_FALSE(engine::GLView::create());
  EXPECT_FALSE(first->setFrameSize(-1, 10));
  EXPECT_TRUE(first->setFrameSize(100, 50));
  engine::Image image;
  ASSERT_TRUE(first->readPixels(&image));
  EXPECT_EQ(image.getWidth(), 100);
  EXPECT_EQ(image.getHeight(), 50);
  first.reset();
  EXPECT_EQ(engine::GLView::current(), nullptr);
  // A second view after the first is gone works (the display is reused).
  auto second = engine::GLView::create();
  EXPECT_TRUE(second);
  engine::setLogSink(old);
}

}  // namespace
