// Plays the intro movie in a scene of its own over the running one, with the music paused,
// and returns when the movie reaches frame 2000.
#pragma once

#include "engine/base/Ref.h"

namespace engine {
class Node;
class Scene;
}  // namespace engine
class CCSWFNode;

class VedioHelper : public engine::Ref {
 public:
  static constexpr int kEndFrame = 2000;
  static constexpr int kMovieZOrder = 1000;

  // A new helper with one reference, not autoreleased: it must live until the movie ends,
  // because the movie's listener calls it.
  static VedioHelper* create();

  // `node` is not used: the movie always plays in a new scene.
  void playCreatePlayer(engine::Node* node);
  // Resumes the music and pops the movie scene.
  void doEnd(engine::Ref* sender);

  engine::Scene* scene() const { return scene_; }
  CCSWFNode* movie() const { return movie_; }

 private:
  VedioHelper() = default;
  engine::Scene* scene_ = nullptr;  // held by the director
  CCSWFNode* movie_ = nullptr;      // held by the scene
};
