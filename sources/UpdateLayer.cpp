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

engine::PackageUpdater* UpdateLayer::sharedUpdater_ = nullptr;

engine::Scene* UpdateLayer::scene() {
  engine::Scene* scene = engine::Scene::create();
  if (!scene) return nullptr;
  scene->setUserObject(engine::String::create(UpdateLayerSteps::kSceneName));
  if (UpdateLayer* layer = UpdateLayer::create()) scene->addChild(layer);
  return scene;
}

UpdateLayer::~UpdateLayer() {
  delete sharedUpdater_;
  sharedUpdater_ = nullptr;
}

bool UpdateLayer::init() {
  engine::Layer::init();
  createDownloadedDir();
  const engine::Size window = engine::Director::getInstance()->getWinSize();
  const engine::Point centre(window.width / 2, window.height / 2);

  engine::SpriteFrameCache* frames = engine::SpriteFrameCache::getInstance();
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
  }

  if (engine::Sprite* background =
          engine::Sprite::createWithSpriteFrameName(UpdateLayerSteps::kBackgroundFrame)) {
    background->setPosition(centre);
    addChild(background, UpdateLayerSteps::kBackgroundZOrder);
  }

  update(nullptr);
  return true;
}

void UpdateLayer::createDownloadedDir() {
  downloadDir_ =
      UpdateLayerSteps::downloadDirectory(engine::FileUtils::getInstance()->getWritablePath());
  UpdateLayerSteps::createDownloadedDir(downloadDir_);
}

engine::PackageUpdater* UpdateLayer::getPackageUpdater() {
  if (!sharedUpdater_) sharedUpdater_ = UpdateLayerSteps::createUpdater(downloadDir_, this);
  return sharedUpdater_;
}

void UpdateLayer::update(engine::Ref*) {
  setProgressText("");
  getPackageUpdater()->update();
}

void UpdateLayer::enter(engine::Ref*) {
  engine::FileUtils* files = engine::FileUtils::getInstance();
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
    case engine::PackageUpdater::NO_NEW_VERSION:
      engine::log("UpdateLayer: %s", UpdateLayerSteps::kNoNewVersion);
      setProgressText(UpdateLayerSteps::kNoNewVersion);
      enter(nullptr);
      break;
    case engine::PackageUpdater::NETWORK:
      engine::log("UpdateLayer: %s", UpdateLayerSteps::kNetworkError);
      setProgressText(UpdateLayerSteps::kNetworkError);
      engine::messageBox(UpdateLayerSteps::kNetworkErrorMessage,
                         UpdateLayerSteps::kNetworkErrorTitle);
      break;
    default:
      engine::log("UpdateLayer: update failed (kind %d)", errorCode);
      break;  // the screen stays with its last text
  }
}

void UpdateLayer::onProgress(int percent) {
  setProgressText(UpdateLayerSteps::progressText(percent));
}

void UpdateLayer::onSuccess() {
  engine::log("UpdateLayer: %s", UpdateLayerSteps::kDownloadOk);
  setProgressText(UpdateLayerSteps::kDownloadOk);
  gotoEnd();
  enter(nullptr);
}

void UpdateLayer::setProgressText(const std::string& text) {
  if (progressLabel_) progressLabel_->setString(text);
}
