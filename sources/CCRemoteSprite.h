// A sprite whose image comes from the resource server: shown at once when the device has it,
// otherwise a placeholder frame until the download has arrived (and been cached).
#pragma once

#include <memory>
#include <string>

#include "engine/network/HttpRequest.h"
#include "engine/scene/Sprite.h"

namespace engine {
class Image;
}
class CCRemoteSprite;

// What the transfer thread made of a downloaded image: the decoded image and the cache write,
// handed to the delegate's report on the main thread.
struct RemoteImageResult;

// Reports the download of one sprite's image; owned and freed by its request after the report.
// The image is decoded and cached on the transfer thread (see attachTo); the report only shows it.
class CCRemoteSpriteDelegate : public engine::HttpRequestDelegate {
 public:
  CCRemoteSpriteDelegate(CCRemoteSprite* sprite, std::string name);
  ~CCRemoteSpriteDelegate() override;

  void requestCompleted(engine::HttpRequest* request,
                        const engine::HttpResponse& response) override;
  void requestFailed(engine::HttpRequest* request, const engine::HttpResponse& response) override;

  // The sprite is going away before the report: the download still saves, the sprite is left.
  void clearSprite() { sprite_ = nullptr; }
  bool isDone() const { return done_; }
  // Sets the request's worker step: a 2xx body that decodes as an image is decoded there and
  // written to the cache file of the name.
  void attachTo(engine::HttpRequest* request);

 private:
  CCRemoteSprite* sprite_;
  std::string name_;
  bool done_ = false;
  std::shared_ptr<RemoteImageResult> result_;
};

class CCRemoteSprite : public engine::Sprite {
 public:
  // The image of resource `name` (a path under "res/"), from the device or downloaded; until
  // it arrives the sprite shows the frame `frameName` of the sprite-frame cache. Autoreleased.
  static CCRemoteSprite* create(const std::string& name, const std::string& frameName);
  // A sprite of the image file `file`; null when it cannot be loaded.
  static CCRemoteSprite* createSp(const char* file);
  // An empty sprite (no texture, zero size).
  static CCRemoteSprite* createSp();

  // Downloads `url` for this sprite.
  void initUrl(const char* url);

  bool isFinished() const { return finished_; }
  const std::string& getName() const { return name_; }

 protected:
  CCRemoteSprite() = default;
  ~CCRemoteSprite() override;

 private:
  friend class CCRemoteSpriteDelegate;
  // Shows the decoded image in place of the placeholder.
  void showImage(engine::Image* image);

  CCRemoteSpriteDelegate* delegate_ = nullptr;  // owned by its request; cleared at its report
  bool finished_ = false;
  std::string name_;
};
