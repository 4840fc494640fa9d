// The loaded movie behind a CCSWFNode: its player context and the movie root.
#pragma once

#include <string>

#include "engine/scene/Node.h"
#include "swf/player/Player.h"

class CCSWFNode_imp : public engine::Node {
 public:
  CCSWFNode_imp() = default;
  ~CCSWFNode_imp() override;

  // Resolves `file` through the search paths and loads it; false when the path resolves to
  // nothing or the player cannot load the file.
  bool initWithSWFFile(const char* file);

  swf::MovieInstance* movie() const { return movieRoot_.get(); }
  swf::MovieDefinition* definition() const {
    return movieRoot_ ? movieRoot_->definition() : nullptr;
  }

 private:
  swf::RefPtr<swf::PlayerContext> player_;
  swf::RefPtr<swf::MovieInstance> movieRoot_;
};
