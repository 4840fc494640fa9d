// UpdateLayer: the resource update screen of the start-up chain. Its creation asks the resource
// server for a newer resource package through the shared package updater, shows the progress,
// and on "no new version" or a finished update puts the writable directories in front of the
// search paths and hands over to the platform scene with the loading layer. A failed update
// says what went wrong, offers a retry (a tap anywhere) and, after a short wait without one,
// starts the game with the version that is installed.
#pragma once

#include <string>

#include "engine/network/PackageUpdater.h"
#include "engine/scene/Layer.h"

namespace engine {
class Label;
class Ref;
class Scene;
class Sprite;
}  // namespace engine

class UpdateLayer : public engine::Layer, public engine::PackageUpdaterDelegate {
 public:
  // A new scene named "Update Scene" whose only child (no tag) is a new UpdateLayer;
  // autoreleased. Null when the scene cannot be made; without the layer when it cannot.
  static engine::Scene* scene();
  // Autoreleased on success, null (the layer deleted) when init() fails.
  ENGINE_CREATE_FUNC(UpdateLayer)

  // The creation step: download directory, sprite sheets, texts, loading animation,
  // background, then update(nullptr). Always reports success. The version check inside it
  // blocks this thread for at most the connection timeout plus the transfer.
  bool init() override;

  // Download directory = writable directory + "tmpdir/", created (one level) when missing.
  void createDownloadedDir();
  const std::string& getDownloadDir() const { return downloadDir_; }

  // The shared updater, made and configured on first use (the resource server of the settings,
  // this layer's download directory and this layer as delegate). Owned by the UpdateLayer class:
  // deleted when the layer is destroyed.
  engine::PackageUpdater* getPackageUpdater();

  // Clears the progress text and tells the shared updater to update. The sender is ignored.
  using engine::Layer::update;
  void update(engine::Ref* sender);
  // Search order writable + "res/", writable, download + "res/", download, then the previous
  // entries; then the platform scene with a loading layer replaces the running scene.
  void enter(engine::Ref* sender);
  // Nothing to do; called by the success report before enter.
  void gotoEnd() {}

  // The updater's reports (main thread, from its per-frame step).
  void onError(int errorCode) override;
  void onProgress(int percent) override;
  void onSuccess() override;
  void onStage(int stage) override;

  // The per-frame step: the downloaded bytes while downloading, the wait after a failure.
  void update(float dt) override;
  // Starts the update again after a failure (what a tap does).
  void retry();
  bool isShowingFailure() const { return failed_; }

  engine::Label* getProgressLabel() const { return progressLabel_; }
  engine::Label* getMessageLabel() const { return messageLabel_; }
  engine::Label* getHintLabel() const { return hintLabel_; }

 protected:
  UpdateLayer() = default;
  ~UpdateLayer() override;

 private:
  void setProgressText(const std::string& text);
  void showFailure(int errorCode);
  void hideFailure();
  engine::Label* addLabel(float y, int fontSize);

  engine::Label* progressLabel_ = nullptr;  // children of this layer
  engine::Label* messageLabel_ = nullptr;
  engine::Label* hintLabel_ = nullptr;
  engine::Label* detailLabel_ = nullptr;
  engine::Sprite* loadingSprite_ = nullptr;
  std::string downloadDir_;
  bool downloading_ = false;
  bool failed_ = false;
  float secondsLeft_ = 0;  // of the wait after a failure
  int shownSeconds_ = -1;
  int64_t shownKilobytes_ = -1;

  static engine::PackageUpdater* sharedUpdater_;
};
