// MovieLayer: the logo splash, the first scene of the game; after five seconds it hands over to
// the resource update scene.
#pragma once

#include "engine/scene/ColorLayer.h"

namespace engine {
class Scene;
}

class MovieLayer : public engine::ColorLayer {
 public:
  // A new scene named "Movie Scene" holding one MovieLayer; autoreleased. Null when the scene
  // cannot be created (a failed layer leaves the scene empty).
  static engine::Scene* scene();
  // Autoreleased on success, null (the layer deleted) when init() fails.
  ENGINE_CREATE_FUNC(MovieLayer)

  // Opaque white layer, the logo centred and faded in (2 s), held (1 s) and faded out (2 s),
  // then gotoNext(); the splash sound once. Touches are not enabled: the splash cannot be
  // skipped.
  bool init() override;

  // Replaces the running scene with the resource update scene (no transition).
  void gotoNext();

 protected:
  MovieLayer() = default;
};
