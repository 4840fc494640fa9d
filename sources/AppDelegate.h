// AppDelegate: the game's application delegate: launch (director, design resolution, splash),
// background and foreground.
#pragma once

#include "engine/jni/Application.h"

// Exactly one exists, created by the native init and never deleted (the Application base
// registers it as the running application). Main (GL) thread only.
class AppDelegate : public engine::Application {
 public:
  static constexpr float kDesignWidth = 640;
  static constexpr float kDesignHeight = 1110;
  // Compared, as a double, with the frame's width / height computed in single precision.
  static constexpr double kAspectThreshold = 0.6;

  AppDelegate() = default;
  // Shuts the sound player down; the Application base then unregisters.
  ~AppDelegate() override;

  // Gives the director the host's view, a 2D projection and 1/60 s frames, picks the resolution
  // policy from the frame's aspect, sets the design resolution and runs the splash scene.
  bool applicationDidFinishLaunching() override;
  // Stops the animation timer, pauses the director, the music and the effects, then posts
  // "APP_ENTER_BACKGROUND".
  void applicationDidEnterBackground() override;
  // The reverse, then posts "APP_ENTER_FOREGROUND".
  void applicationWillEnterForeground() override;
};
