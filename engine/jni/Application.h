// The application object that the host drives: one delegate, launched once the GL view exists.
#pragma once

namespace engine {

// Base of the game's application delegate. Constructing one registers it as the running
// application (there is exactly one per process); the host's native side calls run() once the
// GL view exists and forwards its pause and resume to the two handlers. Main (GL) thread only.
class Application {
 public:
  enum class LanguageType : int {
    ENGLISH = 0,
    CHINESE = 1,
    FRENCH = 2,
    ITALIAN = 3,
    GERMAN = 4,
    SPANISH = 5,
    RUSSIAN = 6,
    KOREAN = 7,
    JAPANESE = 8,
    OTHER = 9
  };
  enum class Platform : int { LINUX = 0, ANDROID = 3 };

  Application();
  // Unregisters the application.
  virtual ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The running application, or null before one is constructed.
  static Application* getInstance();

  // The game's three handlers: launch (the GL view exists; set up the director and the first
  // scene; false stops the start), background (the host paused) and foreground (it resumed).
  virtual bool applicationDidFinishLaunching() = 0;
  virtual void applicationDidEnterBackground() = 0;
  virtual void applicationWillEnterForeground() = 0;

  // Calls the launch handler; returns 0 when it reported success, 1 otherwise (logged).
  int run();

  // Seconds between frames, handed to the director.
  virtual void setAnimationInterval(double seconds);
  // From the process locale (LC_ALL, LC_MESSAGES, LANG), e.g. "zh_CN.UTF-8" gives CHINESE.
  virtual LanguageType getCurrentLanguage();
  virtual Platform getTargetPlatform();
};

}  // namespace engine
