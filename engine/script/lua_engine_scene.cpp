// Bindings of the scene graph: Node, Scene, Layer and the Director.
#include "engine/actions/Action.h"
#include "engine/core/Scheduler.h"
#include "engine/scene/Director.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"
#include "engine/script/EngineScriptTypes.h"
#include "engine/script/LuaBindingsInternal.h"
#include "engine/script/ScriptCallback.h"
#include "engine/script/ScriptInputListeners.h"

namespace engine {
namespace script {
namespace {

// Node: the overloads and the script-only functions.
void setPositionXY(Node* n, float x, float y) { n->setPosition(x, y); }
// setPosition has an (x, y) and a Point form, and the address of an overloaded name does not say
// which one is meant. One function with a single signature per form gives kNode something definite
// to list, and the bound name "setPosition" covers both.
void setPositionPoint(Node* n, const Point& p) { n->setPosition(p); }
Point getPosition(Node* n) { return n->getPosition(); }
// A function pointer carries neither default arguments nor a choice of overload, so each argument
// count that scripts may use needs its own function. The three are listed together under
// "addChild" in kNode; a new form has to be added in both places.
void addChild1(Node* n, Node* child) { n->addChild(child); }
void addChild2(Node* n, Node* child, int z) { n->addChild(child, z); }
void addChild3(Node* n, Node* child, int z, int tag) { n->addChild(child, z, tag); }
// Without the cleanup argument the call leaves that choice to Node itself; nothing is filled in on
// the script side. The same holds for removeChildByTag1.
void removeChild1(Node* n, Node* child) { n->removeChild(child); }
void removeChild2(Node* n, Node* child, bool cleanup) { n->removeChild(child, cleanup); }
void removeChildByTag1(Node* n, int tag) { n->removeChildByTag(tag); }
void removeChildByTag2(Node* n, int tag, bool cleanup) { n->removeChildByTag(tag, cleanup); }
void removeFromParent(Node* n) { n->removeFromParent(); }
void removeFromParentAndCleanup(Node* n, bool cleanup) { n->removeFromParentAndCleanup(cleanup); }
void removeAllChildren(Node* n) { n->removeAllChildren(); }
void removeAllChildrenWithCleanup(Node* n, bool cleanup) {
  n->removeAllChildrenWithCleanup(cleanup);
}
// The two-argument form of "setScale": it sets each axis through its own setter, while the
// one-argument form goes straight to Node::setScale.
void setScaleXY(Node* n, float sx, float sy) {
  n->setScaleX(sx);
  n->setScaleY(sy);
}

// The children as an array of (tracked) nodes.
Pushed getChildren(Node* n, lua_State* L) {
  const auto& children = n->getChildren();
  // The array part is sized in advance, with no hash slots. A node without children gives an empty
  // table, not nil, so scripts can loop over the result without a check.
  lua_createtable(L, static_cast<int>(children.size()), 0);
  for (size_t i = 0; i < children.size(); ++i) {
    pushObject(L, children[i]);
    // Lua arrays start at 1, so child 0 is stored at index 1 and the last child at index size. The
    // table sits at -2 because the child just pushed is on top of it; lua_rawseti pops that child,
    // which leaves the table on top for the next round.
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  // One value is left on the stack for the script: the table.
  return {1};
}

// The node's script handler receives its events by name ("enter", "exit", ...); the node
// releases it when replaced or when the node dies.
void registerScriptHandler(Node* n, HandlerFunction f) { n->setScriptHandler(f.id); }
// Goes through the same setter as registerScriptHandler, with 0 in place of a function id.
void unregisterScriptHandler(Node* n) { n->setScriptHandler(0); }

// A script function called every frame with dt, instead of the node's update().
void scheduleUpdateWithPriorityLua(Node* n, lua_State* L, HandlerFunction f, int priority) {
  // The function id is wrapped in a shared callback which the lambda below captures by value. The
  // callback therefore outlives this call and lasts as long as some copy of the lambda is held.
  SharedScriptCallback callback = makeScriptCallback(L, f.id);
  // The third argument is worked out once, at the time of this call: it is true for a node that is
  // not running yet and false for a running one. The lambda captures only the callback, not the
  // node.
  n->getScheduler()->scheduleUpdate(n, priority, !n->isRunning(), [callback](float dt) {
    // With no Lua state to call into, the frame is skipped before anything is pushed.
    if (lua_State* S = callback->state()) {
      lua_pushnumber(S, dt);
      // The 1 is the number of arguments pushed just before, here dt alone; the two must change
      // together.
      callback->call(1);
    }
  });
}

// Maps each script name to the C++ code behind it. Names on the left are what scripts call, so
// renaming one breaks them. An entry points straight at a Node member where that has one usable
// signature, and at a free function where an overload has to be picked, Lua values are handled
// directly or arguments are adapted.
const Function kNode[] = {
    {"create", classFunction<Node, &Node::create>},
    {"setPosition", overloaded<Method<&setPositionXY>, Method<&setPositionPoint>>},
    {"getPosition", method<&getPosition>},
    {"getPositionX", method<&Node::getPositionX>},
    {"getPositionY", method<&Node::getPositionY>},
    {"setPositionX", method<&Node::setPositionX>},
    {"setPositionY", method<&Node::setPositionY>},
    {"setScale", overloaded<Method<&Node::setScale>, Method<&setScaleXY>>},
    {"getScale", method<&Node::getScale>},
    {"setScaleX", method<&Node::setScaleX>},
    {"getScaleX", method<&Node::getScaleX>},
    {"setScaleY", method<&Node::setScaleY>},
    {"getScaleY", method<&Node::getScaleY>},
    {"setRotation", method<&Node::setRotation>},
    {"getRotation", method<&Node::getRotation>},
    {"setAnchorPoint", method<&Node::setAnchorPoint>},
    {"getAnchorPoint", method<&Node::getAnchorPoint>},
    {"setContentSize", method<&Node::setContentSize>},
    {"getContentSize", method<&Node::getContentSize>},
    {"boundingBox", method<&Node::boundingBox>},
    {"worldBoundingBox", method<&Node::worldBoundingBox>},
    {"containsWorldPoint",
     overloaded<Method<&Node::containsWorldPoint>, Method<&containsWorldPointXY>>},
    {"convertToNodeSpace", method<&Node::convertToNodeSpace>},
    {"ignoreAnchorPointForPosition", method<&Node::ignoreAnchorPointForPosition>},
    {"setVisible", method<&Node::setVisible>},
    {"isVisible", method<&Node::isVisible>},
    {"setOpacity", method<&Node::setOpacity>},
    {"getOpacity", method<&Node::getOpacity>},
    {"setZOrder", method<&Node::setZOrder>},
    {"getZOrder", method<&Node::getZOrder>},
    {"setTag", method<&Node::setTag>},
    {"getTag", method<&Node::getTag>},
    {"setUserObject", method<&Node::setUserObject>},
    {"getUserObject", method<&Node::getUserObject>},
    {"addChild", overloaded<Method<&addChild1>, Method<&addChild2>, Method<&addChild3>>},
    {"removeChild", overloaded<Method<&removeChild1>, Method<&removeChild2>>},
    {"removeChildByTag", overloaded<Method<&removeChildByTag1>, Method<&removeChildByTag2>>},
    {"removeFromParent", method<&removeFromParent>},
    {"removeFromParentAndCleanup", method<&removeFromParentAndCleanup>},
    {"removeAllChildren", method<&removeAllChildren>},
    {"removeAllChildrenWithCleanup", method<&removeAllChildrenWithCleanup>},
    {"reorderChild", method<&Node::reorderChild>},
    {"getChildByTag", method<&Node::getChildByTag>},
    {"getChildrenCount", method<&Node::getChildrenCount>},
    {"getChildren", method<&getChildren>},
    {"getParent", method<&Node::getParent>},
    {"isRunning", method<&Node::isRunning>},
    {"runAction", method<&Node::runAction>},
    {"stopAllActions", method<&Node::stopAllActions>},
    {"stopAction", method<&Node::stopAction>},
    {"stopActionByTag", method<&Node::stopActionByTag>},
    {"getActionByTag", method<&Node::getActionByTag>},
    {"numberOfRunningActions", method<&Node::numberOfRunningActions>},
    {"pauseSchedulerAndActions", method<&Node::pauseSchedulerAndActions>},
    {"resumeSchedulerAndActions", method<&Node::resumeSchedulerAndActions>},
    {"registerScriptHandler", method<&registerScriptHandler>},
    {"unregisterScriptHandler", method<&unregisterScriptHandler>},
    {"getScriptHandler", method<&Node::getScriptHandler>},
    {"registerTouchHandler", method<&registerTouchHandler>},
    {"unregisterTouchHandler", method<&unregisterTouchHandler>},
    {"registerBackKeyHandler", method<&registerBackKeyHandler>},
    {"unregisterBackKeyHandler", method<&unregisterBackKeyHandler>},
    {"scheduleUpdateWithPriorityLua", method<&scheduleUpdateWithPriorityLua>},
    {"unscheduleUpdate", method<&Node::unscheduleUpdate>},
    {"cleanup", method<&Node::cleanup>},
    {"getScheduler", method<&Node::getScheduler>},
    {"description", method<&Node::description>},
};

// Only create is listed, because openSceneBindings defines Scene with "Node" as its base and the
// common methods are in kNode. The same goes for kLayer.
const Function kScene[] = {
    {"create", classFunction<Scene, &Scene::create>},
};

const Function kLayer[] = {
    {"create", classFunction<Layer, &Layer::create>},
};

// Director: "end" is a Lua keyword, so scripts call endToLua (director["end"] works too).
Director* directorInstance() { return Director::getInstance(); }
void directorEnd(Director* d) { d->end(); }
// The policy reaches C++ as a plain integer and is cast back to the enum here. The kResolution
// globals set in openSceneBindings hold the matching numbers.
void setDesignResolutionSize(Director* d, float w, float h, int policy) {
  d->setDesignResolutionSize(w, h, static_cast<ResolutionPolicy>(policy));
}
Size getVisibleSize(Director* d) { return d->getVisibleSize(); }
Point getVisibleOrigin(Director* d) { return d->getVisibleOrigin(); }

// getInstance is the one class function; the other entries are methods, so a script first fetches
// the director and then calls them on it. "end" and "endToLua" lead to the same function.
const Function kDirector[] = {
    {"getInstance", classFunction<Director, &directorInstance>},
    {"runWithScene", method<&Director::runWithScene>},
    {"replaceScene", method<&Director::replaceScene>},
    {"pushScene", method<&Director::pushScene>},
    {"popScene", method<&Director::popScene>},
    {"endToLua", method<&directorEnd>},
    {"end", method<&directorEnd>},
    {"getRunningScene", method<&Director::getRunningScene>},
    {"getSceneCount", method<&Director::getSceneCount>},
    {"pause", method<&Director::pause>},
    {"resume", method<&Director::resume>},
    {"isPaused", method<&Director::isPaused>},
    {"getVisibleSize", method<&getVisibleSize>},
    {"getVisibleOrigin", method<&getVisibleOrigin>},
    {"getWinSize", method<&Director::getWinSize>},
    {"getWinSizeInPixels", method<&Director::getWinSizeInPixels>},
    {"getFrameSize", method<&Director::getFrameSize>},
    {"setDesignResolutionSize", method<&setDesignResolutionSize>},
    {"getAnimationInterval", method<&Director::getAnimationInterval>},
    {"setAnimationInterval", method<&Director::setAnimationInterval>},
    {"getTotalFrames", method<&Director::getTotalFrames>},
    {"getScheduler", method<&Director::getScheduler>},
};

}  // namespace

// Declares the type names, defines the classes between beginGlobals and endGlobals, then publishes
// the resolution policies. Node is defined before Scene and Layer, which name it as their base.
// Scheduler is declared but gets no method table here; scripts meet it as the result of
// getScheduler on a node or the director.
void openSceneBindings(lua_State* L) {
  declareTypes(L, {"Node", "Scene", "Layer", "Director", "Scheduler"});
  beginGlobals(L);
  defineClass<Node>(L, "Node", "Ref", kNode);
  defineClass<Scene>(L, "Scene", "Node", kScene);
  defineClass<Layer>(L, "Layer", "Node", kLayer);
  defineClass<Director>(L, "Director", "", kDirector);
  endGlobals(L);
  // Resolution policies, as the scripts pass them to setDesignResolutionSize.
  lua_pushinteger(L, static_cast<int>(ResolutionPolicy::SHOW_ALL));
  // lua_setglobal pops the number pushed before it, so each pair leaves the stack as it was. The
  // numbers are taken from the enum itself, so scripts that use these names keep working if its
  // values change.
  lua_setglobal(L, "kResolutionShowAll");
  lua_pushinteger(L, static_cast<int>(ResolutionPolicy::FIXED_HEIGHT));
  lua_setglobal(L, "kResolutionFixedHeight");
  lua_pushinteger(L, static_cast<int>(ResolutionPolicy::FIXED_WIDTH));
  lua_setglobal(L, "kResolutionFixedWidth");
}

}  // namespace script
}  // namespace engine
