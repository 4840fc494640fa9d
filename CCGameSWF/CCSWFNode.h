// An SWF movie as a scene node: a texture-less sprite whose transform places the movie, with
// frame listeners, script frame handlers and the end-of-movie event.
#pragma once

#include <map>
#include <string>

#include "CCGameSWF/SwfNodeEvent.h"
#include "engine/base/String.h"
#include "engine/scene/Sprite.h"

class CCSWFNode_imp;

class CCSWFNode : public engine::Sprite {
 public:
  // An autoreleased node playing `file` from frame 0, or null when it cannot be loaded.
  static CCSWFNode* create(const char* file);

  // Loads (or replaces) the movie and resets geometry and flags; event tables and the play-once
  // flag are kept. False when the movie cannot be loaded.
  virtual bool initWithSWFFile(const char* file);

  // --- playing ----------------------------------------------------------------------------
  void runFlash() { running_ = true; }
  // The movie stops advancing and is not drawn.
  void stopFlash() { running_ = false; }
  bool Runing() const { return running_; }
  // At its last frame the node stops and leaves its parent.
  void playOnce() { playOnce_ = true; }
  void setRepeat(bool repeat) { repeat_ = repeat; }
  bool getRepeat() const { return repeat_; }
  void setGrouped(bool grouped) { grouped_ = grouped; }
  bool getGrouped() const { return grouped_; }
  void resetFlash();
  // Goes to frame n and plays; true whatever n is.
  bool gotoFrame(int frame);
  // Goes to the frame carrying `label` and plays; false (movie unchanged) when there is none.
  bool gotoLabel(const char* label);
  engine::String* movieName() const;
  void setMovieName(const char* name);
  int getFrameCount() const { return frameCount_; }
  // The frame the playhead is on (0-based), 0 without a movie.
  int getCurrentFrame() const;

  // --- scale and flip: setScale is relative to the movie's pixel size, the rest are raw ------
  void setScale(float scale) override;
  void setScaleX(float scale) override;
  void setScaleY(float scale) override;
  float scaleX() const { return appliedScaleX_; }
  float scaleY() const { return appliedScaleY_; }
  // Applied scale X; asserts first when the two applied scales differ.
  float scale() const;
  void setFlipX(bool flip);
  void setFlipY(bool flip);
  float unitScaleX() const { return unitScaleX_; }
  float unitScaleY() const { return unitScaleY_; }

  // --- frame events -------------------------------------------------------------------------
  // Calls (target->*callback)(this) at the first update that finds the movie on `frame`
  // (-1: the last frame), once. Replaces a listener already stored at that frame.
  void addFrameListener(int frame, engine::Ref* target, engine::SEL_MenuHandler callback);
  // The same at the frame carrying `label`; a missing label asserts and uses the last frame.
  void addLabelListener(const char* label, engine::Ref* target, engine::SEL_MenuHandler callback);
  void removeFrameListener(int frame);
  // Calls script handler `handler` with "CCSWFNode" at `frame` (-1: the last frame), once.
  void regLuaHandler(int frame, int handler);
  void unRegHandler(int frame);
  // Drops every frame listener and script frame handler.
  void removeListeners();
  bool hasFrameListener(int frame) const { return listeners_.count(frame) != 0; }
  int scriptHandlerAt(int frame) const;
  size_t frameListenerCount() const { return listeners_.size(); }
  size_t scriptHandlerCount() const { return scriptHandlers_.size(); }

  // Fires the events of the current frame, then advances the movie by dt.
  void update(float dt) override;

  // --- engine callbacks ---------------------------------------------------------------------
  void onEnterTransitionDidFinish() override;
  void onExitTransitionDidStart() override;
  void draw(const engine::Mat4& worldTransform) override;

 protected:
  CCSWFNode();
  ~CCSWFNode() override;

 private:
  int translateFrame(int frame) const { return frame == -1 ? frameCount_ - 1 : frame; }
  void fireFrameListener(int frame);
  void fireScriptHandler(int frame);

  std::string fileName_;
  bool deleting_ = false;
  bool playOnce_ = false;
  bool grouped_ = false;
  bool running_ = false;
  CCSWFNode_imp* imp_ = nullptr;  // owned: one reference, released in the destructor
  float frameWidth_ = 0;
  float frameHeight_ = 0;
  float unitScaleX_ = 1;
  float unitScaleY_ = 1;
  float appliedScaleX_ = 1;
  float appliedScaleY_ = 1;
  std::map<int, SwfNodeEvent> listeners_;
  std::map<int, int> scriptHandlers_;
  bool repeat_ = false;
  int frameCount_ = 0;
};
