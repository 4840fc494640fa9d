// UpdateLayer: the update screen's nodes, its reports and the hand-over to the platform scene.
#include "UpdateLayer.h"

#include <cstdio>
#include <vector>

#include "CartonLayer.h"
#include "PlatformScene.h"
#include "UpdateLayerSteps.h"
#include "engine/actions/Animate.h"
#include "engine/actions/Sequence.h"
#include "engine/base/Log.h"
#include "engine/base/String.h"
#include "engine/core/FileUtils.h"
#include "engine/render/MessageBox.h"
#include "engine/render/SpriteFrameCache.h"
#include "engine/scene/Director.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/TouchListener.h"

// Runs the update screen: init() builds the nodes and starts the package updater, whose stage,
// progress, error and success reports set the labels and flags here. Success and "no new version"
// both lead to enter(), which puts the platform scene in place of this one. Other errors lead to
// showFailure(); from then on a tap starts the update again, or the per-frame countdown runs out
// and enters with what is installed. The updater is a single static object tied to the layer that
// first asked for it, so only one such layer should live at a time.
engine::PackageUpdater* UpdateLayer::sharedUpdater_ = nullptr;

engine::Scene* UpdateLayer::scene() {
  engine::Scene* scene = engine::Scene::create();
  if (!scene) return nullptr;
  scene->setUserObject(engine::String::create(UpdateLayerSteps::kSceneName));
  if (UpdateLayer* layer = UpdateLayer::create()) scene->addChild(layer);
  return scene;
}

// The updater was given a pointer to this layer, so it must not outlive it. The null lets a later
// layer make its own.
UpdateLayer::~UpdateLayer() {
  delete sharedUpdater_;
  sharedUpdater_ = nullptr;
}

bool UpdateLayer::init() {
  engine::Layer::init();
  // Sets downloadDir_, which the updater is created with at the end of init(), so it has to come
  // before that.
  createDownloadedDir();
  const engine::Size window = engine::Director::getInstance()->getWinSize();
  const engine::Point centre(window.width / 2, window.height / 2);

  engine::SpriteFrameCache* frames = engine::SpriteFrameCache::getInstance();
  // The sprites below are found by frame name, so both sheets must be in the cache first.
  frames->addSpriteFramesWithFile(UpdateLayerSteps::kSheetBorder);
  frames->addSpriteFramesWithFile(UpdateLayerSteps::kSheetLoading);

  progressLabel_ = engine::Label::create("", UpdateLayerSteps::kFont, UpdateLayerSteps::kFontSize);
  if (progressLabel_) {
    progressLabel_->setPosition(UpdateLayerSteps::kProgressX, UpdateLayerSteps::kProgressY);
    addChild(progressLabel_);
  }
  if (engine::Label* loading = engine::Label::create(
          UpdateLayerSteps::kLoadingText, UpdateLayerSteps::kFont, UpdateLayerSteps::kFontSize)) {
    loading->setPosition(UpdateLayerSteps::kLoadingX, UpdateLayerSteps::kLoadingY);
    addChild(loading);
  }

  if (engine::Sprite* sprite =
          engine::Sprite::createWithSpriteFrameName(UpdateLayerSteps::kFirstLoadingFrame)) {
    sprite->setPosition(centre);
    std::vector<std::string> names;
    // Frame names count from 1, and the last number is included.
    for (int i = 1; i <= UpdateLayerSteps::kLoadingFrameCount; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, UpdateLayerSteps::kLoadingFrameFormat, i);
      names.push_back(name);
    }
    engine::Animation* animation =
        engine::Animation::createWithFrameNames(names, UpdateLayerSteps::kLoadingFrameSeconds);
    if (engine::Animate* animate = animation ? engine::Animate::create(animation) : nullptr) {
      sprite->runAction(engine::RepeatForever::create(animate));
    }
    addChild(sprite);
    loadingSprite_ = sprite;
  }

  if (engine::Sprite* background =
          engine::Sprite::createWithSpriteFrameName(UpdateLayerSteps::kBackgroundFrame)) {
    background->setPosition(centre);
    addChild(background, UpdateLayerSteps::kBackgroundZOrder);
  }

  // What a failure or a slow download says, below the animation; empty until then.
  messageLabel_ = addLabel(UpdateLayerSteps::kMessageY, UpdateLayerSteps::kMessageFontSize);
  hintLabel_ = addLabel(UpdateLayerSteps::kHintY, UpdateLayerSteps::kHintFontSize);
  detailLabel_ = addLabel(UpdateLayerSteps::kDetailY, UpdateLayerSteps::kHintFontSize);
  scheduleUpdate();

  // The null pointer selects the update(Ref*) overload, which starts the updater, not the
  // per-frame update(float). It comes last so that the labels the reports write to already exist.
  update(nullptr);
  return true;
}

// Centres the label horizontally at height y. The result can be null, which is why the label
// fields are tested before each use.
engine::Label* UpdateLayer::addLabel(float y, int fontSize) {
  engine::Label* label = engine::Label::create("", UpdateLayerSteps::kFont, fontSize);
  if (label) {
    label->setPosition(engine::Director::getInstance()->getWinSize().width / 2, y);
    addChild(label);
  }
  return label;
}

void UpdateLayer::createDownloadedDir() {
  downloadDir_ =
      UpdateLayerSteps::downloadDirectory(engine::FileUtils::getInstance()->getWritablePath());
  UpdateLayerSteps::createDownloadedDir(downloadDir_);
}

// Made on first use and then kept, so a retry runs on the same updater.
engine::PackageUpdater* UpdateLayer::getPackageUpdater() {
  if (!sharedUpdater_) sharedUpdater_ = UpdateLayerSteps::createUpdater(downloadDir_, this);
  return sharedUpdater_;
}

void UpdateLayer::update(engine::Ref*) {
  setProgressText("");
  getPackageUpdater()->update();
}

// Has two modes: after a failure it only counts down to entering the game; otherwise it refreshes
// the byte count while a download runs.
void UpdateLayer::update(float dt) {
  if (failed_) {
    secondsLeft_ -= dt;
    if (secondsLeft_ <= 0) {
      engine::log("UpdateLayer: no retry; starting with the installed version");
      // Clears failed_ before entering, so a later frame cannot finish the countdown a second
      // time.
      hideFailure();
      enter(nullptr);
      return;
    }
    // Rounds up: 4.2 seconds left gives 5.199, shown as 5, and 0.3 left still shows 1. The hint is
    // rewritten only when this whole number changes, not on each frame.
    const int seconds = static_cast<int>(secondsLeft_ + 0.999f);
    if (seconds != shownSeconds_ && hintLabel_) {
      shownSeconds_ = seconds;
      hintLabel_->setString(UpdateLayerSteps::retryHint(seconds));
    }
    return;
  }
  if (downloading_ && sharedUpdater_ && detailLabel_) {
    // The bytes behind the percentage, so that a slow download visibly moves.
    const int64_t received = sharedUpdater_->receivedBytes();
    // Kilobytes round up, so 1 byte counts as 1, 1024 bytes as 1 and 1025 as 2; the label changes
    // only when this count does.
    if ((received + 1023) / 1024 != shownKilobytes_) {
      shownKilobytes_ = (received + 1023) / 1024;
      detailLabel_->setString(
          UpdateLayerSteps::receivedText(received, sharedUpdater_->expectedBytes()));
    }
  }
}

void UpdateLayer::retry() {
  // Only a failure that is still showing can be retried, so a further tap cannot start a second
  // update.
  if (!failed_) return;
  engine::log("UpdateLayer: retrying the update");
  hideFailure();
  update(nullptr);
}

namespace {

// While the failure is shown, a tap anywhere on the screen retries the update.
class RetryOnTap : public engine::TouchListener {
 public:
  bool onTouchBegan(engine::Node* node, const engine::Touch&) override {
    if (auto* layer = dynamic_cast<UpdateLayer*>(node)) layer->retry();
    return true;
  }
  void onTouchMoved(engine::Node*, const engine::Touch&) override {}
  void onTouchEnded(engine::Node*, const engine::Touch&) override {}
  void onTouchCancelled(engine::Node*, const engine::Touch&) override {}
};

}  // namespace

// The progress line only tells a network error from the rest; the message line gives the updater's
// own last failure in more detail.
void UpdateLayer::showFailure(int errorCode) {
  const bool network = errorCode == engine::PackageUpdater::NETWORK;
  setProgressText(network ? UpdateLayerSteps::kNetworkError : UpdateLayerSteps::kUpdateFailed);
  const engine::PackageUpdater::Failure failure = getPackageUpdater()->lastFailure();
  const char* message = UpdateLayerSteps::failureMessage(failure);
  engine::log("UpdateLayer: update failed (kind %d): %s", errorCode, message);
  if (messageLabel_) messageLabel_->setString(message);
  // Switches the per-frame update to the countdown, which starts from the full wait on each
  // failure.
  failed_ = true;
  downloading_ = false;
  secondsLeft_ = UpdateLayerSteps::kFailureWaitSeconds;
  // Matches the hint written next, so the countdown leaves it alone until the whole second
  // changes.
  shownSeconds_ = UpdateLayerSteps::kFailureWaitSeconds;
  if (hintLabel_) hintLabel_->setString(UpdateLayerSteps::retryHint(shownSeconds_));
  if (detailLabel_) detailLabel_->setString("");
  // A still animation: nothing is going on until the player taps or the wait ends.
  if (loadingSprite_) loadingSprite_->setVisible(false);
  // Installed only while the failure shows; hideFailure() takes it off again, so taps during a
  // running update do not reach retry().
  auto* listener = new RetryOnTap();
  setTouchListener(listener);
  listener->release();  // the layer holds it
  if (network) {
    engine::messageBox(UpdateLayerSteps::kNetworkErrorMessage,
                       UpdateLayerSteps::kNetworkErrorTitle);
  }
}

// Shared by the retry and the end of the countdown. The progress line is left to the caller's next
// step, and the detail line was already emptied by showFailure().
void UpdateLayer::hideFailure() {
  failed_ = false;
  setTouchListener(nullptr);
  if (messageLabel_) messageLabel_->setString("");
  if (hintLabel_) hintLabel_->setString("");
  if (loadingSprite_) loadingSprite_->setVisible(true);
}

void UpdateLayer::enter(engine::Ref*) {
  engine::FileUtils* files = engine::FileUtils::getInstance();
  // Set before the next scene is built, so files its layers load are looked up through the new
  // list.
  files->setSearchPaths(UpdateLayerSteps::enterSearchPaths(files->getSearchPaths(),
                                                           files->getWritablePath(), downloadDir_));

  engine::Scene* platform = PlatformScene::scene();
  if (!platform) {
    engine::log("UpdateLayer: cannot create the platform scene");
    return;
  }
  if (CartonLayer* carton = CartonLayer::create()) {
    platform->addChild(carton);
    carton->initScreen();
  }
  engine::Director::getInstance()->replaceScene(platform);
}

void UpdateLayer::onError(int errorCode) {
  // Outcomes go to the log as well as the screen, which is gone a moment later.
  switch (errorCode) {
    // Arrives through the error callback but is a normal outcome, so the game starts at once
    // without the failure screen.
    case engine::PackageUpdater::NO_NEW_VERSION:
      engine::log("UpdateLayer: %s", UpdateLayerSteps::kNoNewVersion);
      setProgressText(UpdateLayerSteps::kNoNewVersion);
      enter(nullptr);
      break;
    default:
      showFailure(errorCode);
      break;
  }
}

void UpdateLayer::onStage(int stage) {
  downloading_ = stage == engine::PackageUpdater::DOWNLOADING;
  // No real count is -1, so the next frame of a download writes the detail line even at 0 bytes.
  shownKilobytes_ = -1;
  const std::string text = UpdateLayerSteps::stageText(stage);
  // A stage without a text of its own leaves the previous one standing.
  if (!text.empty()) setProgressText(text);
}

void UpdateLayer::onProgress(int percent) {
  setProgressText(UpdateLayerSteps::progressText(percent));
}

void UpdateLayer::onSuccess() {
  downloading_ = false;
  engine::log("UpdateLayer: %s", UpdateLayerSteps::kDownloadOk);
  setProgressText(UpdateLayerSteps::kDownloadOk);
  gotoEnd();
  // Comes last because it replaces the scene this layer belongs to.
  enter(nullptr);
}

void UpdateLayer::setProgressText(const std::string& text) {
  if (progressLabel_) progressLabel_->setString(text);
}
