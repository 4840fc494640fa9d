// CCSWFNode: loading, frame control, scales and flips relative to the movie's own size, and the
// draw step that hands the movie the engine's matrix.
#include "CCGameSWF/CCSWFNode.h"

#include "CCGameSWF/CCGameSWF.h"
#include "CCGameSWF/CCSWFNode_imp.h"
#include "CCGameSWF/SwfScript.h"
#include "engine/base/Log.h"
#include "engine/graphics/GpuDraw.h"
#include "engine/render/MatrixStack.h"
#include "engine/scene/Director.h"

CCSWFNode::CCSWFNode() { engine::log("CCSWFNode init ...."); }

// Updates are unscheduled and deleting_ is set before removeListeners(), because dropping script
// handlers may run script code, and update() must do nothing by then. imp_ is released last, so
// such code still finds the movie in place.
CCSWFNode::~CCSWFNode() {
  engine::log("CCSWFNode delete .... %s", fileName_.c_str());
  unscheduleUpdate();
  fileName_.clear();
  deleting_ = true;
  removeListeners();
  running_ = false;
  if (getParent()) removeFromParentAndCleanup(true);
  if (imp_) imp_->release();
}

CCSWFNode* CCSWFNode::create(const char* file) {
  auto* node = new CCSWFNode();
  if (node->initWithSWFFile(file)) {
    node->autorelease();
    return node;
  }
  // Never handed out, so it is disposed of here rather than left in the pool.
  node->release();
  return nullptr;
}

bool CCSWFNode::initWithSWFFile(const char* file) {
  if (!file) file = "";
  fileName_ = file;
  // The old movie goes before the new one loads, so a failed reload leaves the node without a
  // movie. imp_ is then null, which the playing, update and draw methods check for.
  if (imp_) imp_->release();
  imp_ = new CCSWFNode_imp();
  if (!imp_->initWithSWFFile(file)) {
    imp_->release();
    imp_ = nullptr;
    return false;
  }
  engine::Node::init();

  const swf::TwipsRect& rect = imp_->definition()->frameRect();
  // Sizes are in twips, 1/20 pixel. A stage 4000 twips and 200 pixels wide gives unitScaleX_ = 200
  // / 4000 = 0.05; a height of 2000 twips and 100 pixels gives unitScaleY_ = -0.05, the minus sign
  // mirroring the y axis.
  frameWidth_ = static_cast<float>(rect.xMax - rect.xMin);
  frameHeight_ = static_cast<float>(rect.yMax - rect.yMin);
  // A zero-sized stage would give infinite scales; such a movie draws nothing anyway.
  unitScaleX_ = frameWidth_ > 0 ? imp_->definition()->widthPixels() / frameWidth_ : 0.05f;
  unitScaleY_ = frameHeight_ > 0 ? -(imp_->definition()->heightPixels() / frameHeight_) : -0.05f;
  appliedScaleX_ = 1.0f;
  appliedScaleY_ = 1.0f;
  setContentSize(engine::Size(frameWidth_, frameHeight_));
  // Needs the unit scales set above, which bring the content size from twips to pixels: 4000 *
  // 0.05 = 200.
  setScale(1.0f);
  setAnchorPoint(engine::Point(0.5f, 0.5f));
  grouped_ = false;
  running_ = false;
  repeat_ = false;
  // translateFrame() turns -1 into frameCount_ - 1, so 9 for a ten-frame movie. Listeners kept
  // from an earlier movie stay under the number worked out then.
  frameCount_ = imp_->movie()->frameCount();
  resetFlash();
  runFlash();
  return true;
}

// --- playing ----------------------------------------------------------------------------

void CCSWFNode::resetFlash() {
  if (!imp_) return;
  imp_->movie()->gotoFrame(0);
  imp_->movie()->setPlayState(swf::PlayState::Playing);
}

bool CCSWFNode::gotoFrame(int frame) {
  if (imp_) {
    imp_->movie()->gotoFrame(frame);
    // Restarts the movie's own timeline only; after stopFlash() the node still needs runFlash() to
    // advance and draw.
    imp_->movie()->setPlayState(swf::PlayState::Playing);
  }
  return true;
}

bool CCSWFNode::gotoLabel(const char* label) {
  if (!label) label = "";
  engine::log("动画切换到 %s", label);
  if (imp_ && imp_->movie()->gotoLabel(label)) {
    imp_->movie()->setPlayState(swf::PlayState::Playing);
    return true;
  }
  engine::log("没有那一帧");
  return false;
}

engine::String* CCSWFNode::movieName() const { return engine::String::create(fileName_); }

void CCSWFNode::setMovieName(const char* name) {
  if (imp_) imp_->movie()->setName(name ? name : "");
}

int CCSWFNode::getCurrentFrame() const { return imp_ ? imp_->movie()->currentFrame() : 0; }

// --- scale and flip -----------------------------------------------------------------------

void CCSWFNode::setScale(float scale) {
  appliedScaleX_ = scale;
  // Must be stored before the setScaleY() call, whose argument reads it; that call then overwrites
  // it with the product. With scale 2 and unit -0.05 it goes from 2 to -0.1.
  appliedScaleY_ = scale;
  setScaleX(scale * unitScaleX_);
  setScaleY(unitScaleY_ * appliedScaleY_);
}

void CCSWFNode::setScaleX(float scale) {
  appliedScaleX_ = scale;
  engine::Sprite::setScaleX(scale);
}

void CCSWFNode::setScaleY(float scale) {
  appliedScaleY_ = scale;
  engine::Sprite::setScaleY(scale);
}

float CCSWFNode::scale() const {
  ENGINE_ASSERT(
      appliedScaleX_ == appliedScaleY_,
      "CCSWFNode::getScale: the x and y scales differ, so there is no single scale; returning x");
  return appliedScaleX_;
}

void CCSWFNode::setFlipX(bool flip) { setScaleX(flip ? -unitScaleX_ : unitScaleX_); }

// unitScaleY_ is normally negative, so the flipped scale is positive. Either value replaces a
// factor set earlier through setScale().
void CCSWFNode::setFlipY(bool flip) { setScaleY(flip ? -unitScaleY_ : unitScaleY_); }

// --- engine callbacks ---------------------------------------------------------------------

void CCSWFNode::onEnterTransitionDidFinish() {
  engine::Sprite::onEnterTransitionDidFinish();
  scheduleUpdate();
  // Set whatever it was before, so a node halted by stopFlash() plays again on entering.
  running_ = true;
}

void CCSWFNode::onExitTransitionDidStart() {
  engine::Sprite::onExitTransitionDidStart();
  unscheduleUpdate();
  running_ = false;
}

void CCSWFNode::draw(const engine::Mat4& worldTransform) {
  if (!running_ || !imp_) return;
  // Must come before display(): after a context change the renderer has to forget its old GL names
  // first.
  CCGameSWF::sharedInstance()->prepareDraw();
  // The world transform is the model-view matrix the engine draws this node with.
  engine::Mat4 matrix = engine::Director::getInstance()->getProjectionMatrix() * worldTransform;
  engine::MatrixStack& stack = engine::MatrixStack::instance();
  stack.push();
  imp_->movie()->display(matrix.m);
  unsigned error = engine::graphics::takeError();
  if (error != 0) {
    engine::log("OpenGL error 0x%04X in %s %s %d\n", error, __FILE__, "draw", __LINE__);
  }
  // The player sets GL state through the shared state cache, so nothing needs putting back.
  stack.pop();
}
