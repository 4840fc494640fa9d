// Script classes Battle, CCSWFNode, VedioHelper and BattleHero.
#include "CCGameSWF/CCSWFNode.h"
#include "bindings/BindingTypes.h"
#include "engine/scene/Sprite.h"
#include "sources/Battle.h"
#include "sources/BattleHero.h"
#include "sources/VedioHelper.h"

using engine::script::classFunction;
using engine::script::Function;
using engine::script::HandlerFunction;
using engine::script::method;
using engine::script::OptionalText;

namespace bindings {
namespace {

// --- Battle -----------------------------------------------------------------------------------
Battle* sharedBattle() { return Battle::sharedBattle(); }
// Tracked: the land is an autoreleased sprite that the engine frees with its scene.
engine::Sprite* createLand(Battle* self, const char* file, float width, float height, float x,
                           float y) {
  // The wrapper's return type decides what the script sees: an engine::Sprite, even if the land is
  // of a more derived class.
  return self->createLand(file, width, height, x, y);
}

// sharedBattle is called on the class and gives the object that the other three entries take as
// self.
const Function kBattle[] = {
    {"sharedBattle", classFunction<Battle, &sharedBattle>},
    {"createLand", method<&createLand>},
    {"createSwf", method<&Battle::createSwf>},
    {"createOnceAni", method<&Battle::createOnceAni>},
};

// --- CCSWFNode --------------------------------------------------------------------------------
CCSWFNode* createNode(const char* file) { return CCSWFNode::create(file); }
// Tracked: the node replaces (and frees) its name string when the movie changes.
engine::String* movieName(CCSWFNode* self) { return self->movieName(); }
// The node's result goes back to the script as a boolean, and the file name is passed on
// unchecked.
bool initWithSWFFile(CCSWFNode* self, const char* file) { return self->initWithSWFFile(file); }
// The setter wrappers fix one exact signature, a single float, so the compiler picks the matching
// member here even where the class or its bases offer several under the same name.
void setScale(CCSWFNode* self, float s) { self->setScale(s); }
void setScaleX(CCSWFNode* self, float s) { self->setScaleX(s); }
void setScaleY(CCSWFNode* self, float s) { self->setScaleY(s); }
// A script call runs the hook at once, on top of any call the engine makes itself.
void onEnterTransitionDidFinish(CCSWFNode* self) { self->onEnterTransitionDidFinish(); }
void onExit(CCSWFNode* self) { self->onExit(); }
// dt is used as the script gives it, with no lower or upper limit applied here.
void update(CCSWFNode* self, float dt) { self->update(dt); }
// Outside the frame's drawing pass the node draws with its own world transform.
void draw(CCSWFNode* self) { self->draw(self->nodeToWorldTransform()); }
// The target is handed on as it comes: this wrapper does not retain it, so how long the target
// must live depends on the node and the caller.
void addFrameListener(CCSWFNode* self, int frame, engine::Ref* target,
                      const engine::SEL_MenuHandler& selector) {
  self->addFrameListener(frame, target, selector);
}
// Works like addFrameListener, but the place in the movie is given by a label instead of a frame
// number.
void addLabelListener(CCSWFNode* self, const char* label, engine::Ref* target,
                      const engine::SEL_MenuHandler& selector) {
  self->addLabelListener(label, target, selector);
}
// Only the id of the script's function goes to the node; the wrapper itself neither keeps nor
// frees it.
void regLuaHandler(CCSWFNode* self, int frame, HandlerFunction handler) {
  self->regLuaHandler(frame, handler.id);
}

// Members whose signature suits the binding are listed directly. The others go through a wrapper
// above, for example to supply the transform for draw or to take the id out of a handler. The
// strings are the names scripts call, Runing included, so changing one breaks the scripts that use
// it.
const Function kSWFNode[] = {
    {"setGrouped", method<&CCSWFNode::setGrouped>},
    {"getGrouped", method<&CCSWFNode::getGrouped>},
    {"gotoLabel", method<&CCSWFNode::gotoLabel>},
    {"gotoFrame", method<&CCSWFNode::gotoFrame>},
    {"movieName", method<&movieName>},
    {"setMovieName", method<&CCSWFNode::setMovieName>},
    {"create", classFunction<CCSWFNode, &createNode>},
    {"initWithSWFFile", method<&initWithSWFFile>},
    {"setFlipX", method<&CCSWFNode::setFlipX>},
    {"setFlipY", method<&CCSWFNode::setFlipY>},
    {"scale", method<&CCSWFNode::scale>},
    {"setScale", method<&setScale>},
    {"scaleX", method<&CCSWFNode::scaleX>},
    {"setScaleX", method<&setScaleX>},
    {"scaleY", method<&CCSWFNode::scaleY>},
    {"setScaleY", method<&setScaleY>},
    {"onEnterTransitionDidFinish", method<&onEnterTransitionDidFinish>},
    {"onExit", method<&onExit>},
    {"update", method<&update>},
    {"draw", method<&draw>},
    {"playOnce", method<&CCSWFNode::playOnce>},
    {"stopFlash", method<&CCSWFNode::stopFlash>},
    {"runFlash", method<&CCSWFNode::runFlash>},
    {"Runing", method<&CCSWFNode::Runing>},
    {"addFrameListener", method<&addFrameListener>},
    {"addLabelListener", method<&addLabelListener>},
    {"removeListeners", method<&CCSWFNode::removeListeners>},
    {"removeFrameListener", method<&CCSWFNode::removeFrameListener>},
    {"setRepeat", method<&CCSWFNode::setRepeat>},
    {"getRepeat", method<&CCSWFNode::getRepeat>},
    {"regLuaHandler", method<&regLuaHandler>},
    {"unRegHandler", method<&CCSWFNode::unRegHandler>},
};

// --- VedioHelper ------------------------------------------------------------------------------
VedioHelper* createVedioHelper() { return VedioHelper::create(); }
void playCarton(VedioHelper* /*self*/) {}

// create is called on the class, while the other entries need an object as self.
const Function kVedioHelper[] = {
    {"create", classFunction<VedioHelper, &createVedioHelper>},
    {"playCreatePlayer", method<&VedioHelper::playCreatePlayer>},
    {"playCarton", method<&playCarton>},
};

// --- BattleHero -------------------------------------------------------------------------------
void setBattlePos(BattleHero* self, int index, const engine::Point& point) {
  self->setBattlePos(index, point);
}
// The target is a pointer, unlike the reference in setBattlePos, so that nil can be told apart
// from a point. For a hero whose battle position is (200, 80), a nil target is passed on as (200,
// 80). The kind is not range-checked here, and skillFile.text is handed on as it is.
void doAtk(BattleHero* self, engine::Point* target, int kind, OptionalText skillFile) {
  // A nil target attacks the hero's own battle position (a run of zero length).
  self->doAtk(target ? *target : self->getBattlePos(), kind, skillFile.text);
}
// Bound under the name createHero, so it stays distinct from the create that CCSWFNode registers
// for plain nodes.
BattleHero* createHero(const char* file) { return BattleHero::create(file); }

// Only the hero's own operations are listed; movie calls such as gotoFrame are in the table of its
// base, CCSWFNode.
const Function kBattleHero[] = {
    {"setCamp", method<&BattleHero::setCamp>},
    {"getCamp", method<&BattleHero::getCamp>},
    {"setBattlePos", method<&setBattlePos>},
    {"doAtk", method<&doAtk>},
    {"doBlood", method<&BattleHero::doBlood>},
    {"doAoyi", method<&BattleHero::doAoyi>},
    {"doSkill", method<&BattleHero::doSkill>},
    {"doMana", method<&BattleHero::doMana>},
    {"doDead", method<&BattleHero::doDead>},
    {"doRun", method<&BattleHero::doRun>},
    {"doStand", method<&BattleHero::doStand>},
    {"doBlock", method<&BattleHero::doBlock>},
    {"doMiss", method<&BattleHero::doMiss>},
    {"doCrit", method<&BattleHero::doCrit>},
    // Not among the hero's operations above: how scripts make a hero.
    {"createHero", classFunction<BattleHero, &createHero>},
};

}  // namespace

void defineBattle(lua_State* L) { engine::script::defineClass<Battle>(L, "Battle", "", kBattle); }
// Sprite is among the type names declared at the start of the module, but it is not defined by
// this module.
void defineSWFNode(lua_State* L) {
  engine::script::defineClass<CCSWFNode>(L, "CCSWFNode", "Sprite", kSWFNode);
}
void defineVedioHelper(lua_State* L) {
  engine::script::defineClass<VedioHelper>(L, "VedioHelper", "Ref", kVedioHelper);
}
// The base name must stay equal to the one defineSWFNode registers, and the module runs that step
// first.
void defineBattleHero(lua_State* L) {
  engine::script::defineClass<BattleHero>(L, "BattleHero", "CCSWFNode", kBattleHero);
}

}  // namespace bindings
