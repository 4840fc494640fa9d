// AppDelegate: launch with the resolution policy, background and foreground handlers.
#include "AppDelegate.h"

#include "GameSettings.h"
#include "MovieLayer.h"
#include "engine/audio/MusicAndEffects.h"
#include "engine/core/NotificationCenter.h"
#include "engine/jni/HostView.h"
#include "engine/scene/Director.h"

AppDelegate::~AppDelegate() { engine::MusicAndEffects::end(); }

bool AppDelegate::applicationDidFinishLaunching() {
  engine::Director* director = engine::Director::getInstance();
  engine::HostView::shared().attachToDirector(director);
  director->setProjection(engine::Projection::PROJECTION_2D);
  director->setAnimationInterval(1.0 / 60);

  const engine::Size frame = director->getFrameSize();
  // The ratio is taken in single precision and only then widened: 3:5 frames (480 x 800) give
  // 0.6f, which lies just above the double 0.6 and so selects fixed height.
  const float ratio = frame.width / frame.height;
  const double widened = ratio;
  engine::ResolutionPolicy policy = engine::ResolutionPolicy::SHOW_ALL;  // only NaN (0 x 0)
  if (widened > kAspectThreshold) {
    policy = engine::ResolutionPolicy::FIXED_HEIGHT;
  } else if (widened < kAspectThreshold) {
    policy = engine::ResolutionPolicy::FIXED_WIDTH;
  }
  director->setDesignResolutionSize(kDesignWidth, kDesignHeight, policy);

  // Read now, so that every HTTP request, the engine's and the scripts', keeps their limits.
  GameSettings::shared();
  director->runWithScene(MovieLayer::scene());
  return true;
}

void AppDelegate::applicationDidEnterBackground() {
  engine::Director* director = engine::Director::getInstance();
  director->stopAnimation();
  director->pause();
  engine::MusicAndEffects* audio = engine::MusicAndEffects::getInstance();
  audio->pauseBackgroundMusic();
  audio->pauseAllEffects();
  engine::NotificationCenter::getInstance()->postNotification("APP_ENTER_BACKGROUND");
}

void AppDelegate::applicationWillEnterForeground() {
  engine::Director* director = engine::Director::getInstance();
  director->startAnimation();
  director->resume();
  engine::MusicAndEffects* audio = engine::MusicAndEffects::getInstance();
  audio->resumeBackgroundMusic();
  audio->resumeAllEffects();
  engine::NotificationCenter::getInstance()->postNotification("APP_ENTER_FOREGROUND");
}
