// PlatformScene: the platform layer of the start-up chain; creating it starts the channel SDK.
#pragma once

#include "engine/scene/Layer.h"

namespace engine {
class Scene;
}

class PlatformScene : public engine::Layer {
 public:
  static constexpr int kTag = 20000;

  // A new scene named "Platform Scene" holding one PlatformScene tagged kTag; autoreleased.
  // Null when the scene or the layer cannot be created.
  static engine::Scene* scene();
  // Autoreleased on success, null (the layer deleted) when init() fails.
  ENGINE_CREATE_FUNC(PlatformScene)

  // Base layer, "这是zentor" on standard output, then the bridge's initPlatform().
  bool init() override;

 protected:
  PlatformScene() = default;
};
