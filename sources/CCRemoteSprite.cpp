// CCRemoteSprite: remote images shown in place of a placeholder, decoded and cached off the main
// thread.
#include "CCRemoteSprite.h"

#include "ResourceName.h"
#include "engine/base/Log.h"
#include "engine/core/FileUtils.h"
#include "engine/render/Image.h"
#include "engine/render/SpriteFrameCache.h"
#include "engine/render/TextureCache.h"
#include "saveResToLocal.h"

CCRemoteSprite* CCRemoteSprite::createSp(const char* file) {
  auto* sprite = new CCRemoteSprite();
  if (!file || !sprite->initWithFile(file)) {
    sprite->release();
    return nullptr;
  }
  sprite->autorelease();
  return sprite;
}

CCRemoteSprite* CCRemoteSprite::createSp() {
  auto* sprite = new CCRemoteSprite();
  if (!sprite->init()) {
    sprite->release();
    return nullptr;
  }
  sprite->autorelease();
  return sprite;
}

CCRemoteSprite* CCRemoteSprite::create(const std::string& name, const std::string& frameName) {
  const std::string relative = "res/" + name;
  engine::FileUtils* files = engine::FileUtils::getInstance();
  bool safe = resource_name::isSafe(name);
  if (safe && files->isFileExist(files->fullPathForFilename(relative))) {
    if (CCRemoteSprite* sprite = createSp(relative.c_str())) return sprite;
    // A cached copy that does not decode (cut short, or an error page of an older client) must
    // not disable the sprite for good: fetch it again, the good download replaces it.
    engine::log("CCRemoteSprite: cached \"%s\" is not an image; downloading it again",
                resource_name::printable(name).c_str());
  }
  CCRemoteSprite* sprite = createSp();
  if (!sprite) return nullptr;
  engine::SpriteFrame* frame =
      engine::SpriteFrameCache::getInstance()->getSpriteFrameByName(frameName);
  if (frame) {
    sprite->addChild(engine::Sprite::createWithSpriteFrame(frame));
  } else {
    engine::log("CCRemoteSprite: no placeholder frame \"%s\"", frameName.c_str());
  }
  sprite->name_ = name;
  if (!safe) {
    resource_name::logRefused("CCRemoteSprite", name);
    return sprite;
  }
  sprite->initUrl(resource_name::url(name).c_str());
  return sprite;
}

void CCRemoteSprite::initUrl(const char* url) {
  if (!url) return;
  auto delegate = std::make_unique<CCRemoteSpriteDelegate>(this, name_);
  if (delegate_) delegate_->clearSprite();  // an earlier download no longer updates this sprite
  delegate_ = delegate.get();
  engine::HttpRequest* request = engine::HttpRequest::create(url);
  delegate->attachTo(request);
  request->adoptDelegate(std::move(delegate));
  request->start();
}

CCRemoteSprite::~CCRemoteSprite() {
  if (delegate_ && !finished_) delegate_->clearSprite();
}

void CCRemoteSprite::showImage(engine::Image* image) {
  finished_ = true;
  removeAllChildrenWithCleanup(true);
  const std::string key = engine::FileUtils::getInstance()->fullPathForFilename(name_);
  engine::Texture2D* texture = engine::TextureCache::getInstance()->addImage(image, key);
  setTexture(texture);
  setTextureRect(engine::Rect(0, 0, static_cast<float>(image->getWidth()),
                              static_cast<float>(image->getHeight())));
}

// --- the delegate -----------------------------------------------------------------------------

struct RemoteImageResult {
  std::string cachePath;           // set on the main thread before the transfer starts
  engine::Image* image = nullptr;  // decoded on the transfer thread; one reference, ours
  bool decoded = false;
  resource_cache::SaveOutcome save;
  ~RemoteImageResult() {
    if (image) image->release();
  }
};

CCRemoteSpriteDelegate::CCRemoteSpriteDelegate(CCRemoteSprite* sprite, std::string name)
    : sprite_(sprite), name_(std::move(name)), result_(std::make_shared<RemoteImageResult>()) {}

CCRemoteSpriteDelegate::~CCRemoteSpriteDelegate() {
  // Freed by the request after its report: the sprite must not point at it any longer.
  if (sprite_ && sprite_->delegate_ == this) sprite_->delegate_ = nullptr;
}

void CCRemoteSpriteDelegate::attachTo(engine::HttpRequest* request) {
  result_->cachePath = resource_name::localPath(name_);
  std::shared_ptr<RemoteImageResult> result = result_;
  request->setWorkerStep([result](const engine::HttpResponse& response) {
    if (!response.succeeded()) return;
    auto* image = new engine::Image();
    const auto* bytes = reinterpret_cast<const unsigned char*>(response.body.data());
    if (!image->initWithImageData(bytes, response.body.size())) {
      image->release();
      return;
    }
    result->image = image;
    result->decoded = true;
    result->save = resource_cache::writeFile(result->cachePath, response.body.data(),
                                             static_cast<int>(response.body.size()));
  });
}

void CCRemoteSpriteDelegate::requestCompleted(engine::HttpRequest* /*request*/,
                                              const engine::HttpResponse& response) {
  done_ = true;
  if (response.errorCode != 0) {
    engine::log("加载错误 %d %s", response.errorCode, response.errorMessage.c_str());
    return;
  }
  if (!response.succeeded()) {
    // An error page is never an image to show or to cache.
    engine::log("CCRemoteSprite: \"%s\" answered HTTP %ld; nothing cached",
                resource_name::printable(name_).c_str(), response.status);
  }
  if (!result_->decoded) {
    engine::log("加载图片错误");
    return;
  }
  resource_cache::logSave(result_->save);
  if (sprite_) sprite_->showImage(result_->image);
}

void CCRemoteSpriteDelegate::requestFailed(engine::HttpRequest* /*request*/,
                                           const engine::HttpResponse& /*response*/) {
  if (sprite_) sprite_->finished_ = true;
  done_ = true;
  engine::log("url读取错误");
}
