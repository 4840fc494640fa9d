// Frame listeners, script frame handlers and the per-frame dispatch of CCSWFNode.
#include <cstdio>

#include "CCGameSWF/CCSWFNode.h"
#include "CCGameSWF/CCSWFNode_imp.h"
#include "CCGameSWF/SwfScript.h"
#include "engine/base/Log.h"

void CCSWFNode::addFrameListener(int frame, engine::Ref* target, engine::SEL_MenuHandler callback) {
  ENGINE_ASSERT(target != nullptr, "swf action should not be NULL");
  frame = translateFrame(frame);
  removeFrameListener(frame);
  // A listener without a target could never be called; it is reported and not stored.
  if (!target || !callback) return;
  listeners_[frame] = SwfNodeEvent{target, callback};
}

void CCSWFNode::addLabelListener(const char* label, engine::Ref* target,
                                 engine::SEL_MenuHandler callback) {
  int frame = -1;
  bool found = imp_ && label && imp_->definition()->labelFrame(label, frame);
  if (!found) frame = -1;
  ENGINE_ASSERT(found, "动画出错啦！！！！！！！！根本就没有这么个label");
  addFrameListener(frame, target, callback);
}

void CCSWFNode::removeFrameListener(int frame) {
  auto it = listeners_.find(frame);
  if (it == listeners_.end()) return;
  engine::log("已经有事件，删除原有事件");
  listeners_.erase(it);
}

void CCSWFNode::regLuaHandler(int frame, int handler) {
  engine::log("在%d帧，新增事件%d", frame, handler);
  frame = translateFrame(frame);
  unRegHandler(frame);
  scriptHandlers_[frame] = handler;
}

void CCSWFNode::unRegHandler(int frame) {
  engine::log("删除%d帧事件", frame);
  auto it = scriptHandlers_.find(frame);
  if (it == scriptHandlers_.end()) return;
  int handler = it->second;
  scriptHandlers_.erase(it);
  swfscript::removeHandler(handler);
}

int CCSWFNode::scriptHandlerAt(int frame) const {
  auto it = scriptHandlers_.find(frame);
  return it == scriptHandlers_.end() ? 0 : it->second;
}

void CCSWFNode::removeListeners() {
  engine::log("移除所有的事件监听(包括lua)");
  listeners_.clear();
  // Taken out first: removing a handler may run script code that registers new ones.
  std::map<int, int> handlers;
  handlers.swap(scriptHandlers_);
  for (const auto& entry : handlers) swfscript::removeHandler(entry.second);
}

void CCSWFNode::fireFrameListener(int frame) {
  auto it = listeners_.find(frame);
  if (it == listeners_.end()) return;
  // Taken out of the table before the call, so whatever the callback does to the table the
  // record is dropped exactly once; a listener the callback adds for this frame is kept.
  SwfNodeEvent event = it->second;
  listeners_.erase(it);
  std::printf("%d\n", frame);
  std::fflush(stdout);
  engine::log("开始第%d帧的事件", frame);
  (event.target->*event.callback)(this);
}

void CCSWFNode::fireScriptHandler(int frame) {
  auto it = scriptHandlers_.find(frame);
  if (it == scriptHandlers_.end()) return;
  // Taken out before the call, as listeners are: a handler that updates its own node would
  // otherwise find itself still stored and fire again, without end.
  const int handler = it->second;
  scriptHandlers_.erase(it);
  engine::log("开始第%d帧的LUA事件", frame);
  swfscript::callHandler(handler, "CCSWFNode");
  // Drops what the handler registered for its own frame meanwhile, then the handler itself.
  unRegHandler(frame);
  swfscript::removeHandler(handler);
}

void CCSWFNode::update(float dt) {
  if (deleting_ || !running_ || !imp_) return;
  // A callback may drop the last reference (removing the node from its parent): keep the node
  // alive until this update returns; the pool lets it go at the end of the frame.
  retain();
  int frame = imp_->movie()->currentFrame();
  fireFrameListener(frame);
  fireScriptHandler(frame);
  bool lastFrame = frame == frameCount_ - 1;
  bool atEnd = !repeat_ && lastFrame;
  if (imp_) imp_->movie()->advance(dt);
  if (playOnce_ && lastFrame) {
    stopFlash();
    removeFromParentAndCleanup(true);
  }
  if (atEnd) {
    stopFlash();
    swfscript::sendNodeEvent(this, "battle");
  }
  autorelease();
}
