// Bindings of the drawn types: colours, Sprite, Label, ColorLayer, sprite frames and their cache,
// textures and their cache, Animation and Animate.
#include <string>
#include <vector>

#include "engine/actions/Animate.h"
#include "engine/base/Log.h"
#include "engine/graphics/GraphicsTypes.h"
#include "engine/render/Color.h"
#include "engine/render/SpriteFrame.h"
#include "engine/render/SpriteFrameCache.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/ColorLayer.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/script/EngineScriptTypes.h"
#include "engine/script/LuaBindingsInternal.h"

// Gives scripts the types that draw: colours, sprites, labels, colour layers, frames, textures and
// frame animations, with the two caches that supply frames and textures. Adapters pick one
// overload each or convert arguments, tables pair them with script names, and openRenderBindings
// registers the tables with their parent classes. A typical script loads frames into the
// SpriteFrameCache, fetches them by name, builds an Animation from them and wraps that in an
// Animate, which then runs like other interval actions.
ENGINE_SCRIPT_TYPE(engine::Color3B, "Color3B")
ENGINE_SCRIPT_TYPE(engine::Color4B, "Color4B")
ENGINE_SCRIPT_TYPE(engine::Animation, "Animation")
ENGINE_SCRIPT_TYPE(engine::Animate, "Animate")

namespace engine {
namespace script {
namespace {

// Colours: value types with r, g, b (, a) fields, channels clamped to 0..255.
Color3B newColor3B(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b}; }
// Alpha is required here; no form with three channels is bound for Color4B.
Color4B newColor4B(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return {r, g, b, a}; }
const Function kColor3B[] = {{"new", classFunction<Color3B, &newColor3B>}};
const Function kColor4B[] = {{"new", classFunction<Color4B, &newColor4B>}};
// A write through these fields changes the colour value the script holds, not a sprite the colour
// was read from.
const Variable kColor3BVars[] = {
    {"r", getField<Color3B, uint8_t, &Color3B::r>, setField<Color3B, uint8_t, &Color3B::r>},
    {"g", getField<Color3B, uint8_t, &Color3B::g>, setField<Color3B, uint8_t, &Color3B::g>},
    {"b", getField<Color3B, uint8_t, &Color3B::b>, setField<Color3B, uint8_t, &Color3B::b>},
};
const Variable kColor4BVars[] = {
    {"r", getField<Color4B, uint8_t, &Color4B::r>, setField<Color4B, uint8_t, &Color4B::r>},
    {"g", getField<Color4B, uint8_t, &Color4B::g>, setField<Color4B, uint8_t, &Color4B::g>},
    {"b", getField<Color4B, uint8_t, &Color4B::b>, setField<Color4B, uint8_t, &Color4B::b>},
    {"a", getField<Color4B, uint8_t, &Color4B::a>, setField<Color4B, uint8_t, &Color4B::a>},
};

// Sprite
Sprite* spriteEmpty() { return Sprite::create(); }
// Leaves the choice of texture rectangle to Sprite::create; spriteFileRect passes one given by the
// script.
Sprite* spriteFile(const std::string& file) { return Sprite::create(file); }
Sprite* spriteFileRect(const std::string& file, const Rect& rect) {
  return Sprite::create(file, rect);
}
Sprite* spriteTexture(Texture2D* texture) { return Sprite::createWithTexture(texture); }
Sprite* spriteTextureRect(Texture2D* texture, const Rect& rect) {
  return Sprite::createWithTexture(texture, rect);
}
void setTextureRect1(Sprite* s, const Rect& rect) { s->setTextureRect(rect); }
// The size goes with the rotated flag: scripts may pass the rectangle alone or all three
// arguments, but there is no form with two.
void setTextureRect3(Sprite* s, const Rect& rect, bool rotated, const Size& size) {
  s->setTextureRect(rect, rotated, size);
}
// By name through the SpriteFrameCache; an unknown name changes nothing (the cache logs).
void setDisplayFrameWithName(Sprite* s, const std::string& name) {
  if (SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(name))
    s->setDisplayFrame(frame);
}
// Returned by value, so a script that edits the result has to hand it back with setColor to change
// the sprite.
Color3B spriteColor(Sprite* s) { return s->getColor(); }

// The create forms differ in their arguments: none, a file, or a file and a rectangle. Making a
// sprite from a texture has its own name, so a texture is never matched against a file name.
const Function kSprite[] = {
    {"create", overloaded<ClassFn<Sprite, &spriteEmpty>, ClassFn<Sprite, &spriteFile>,
                          ClassFn<Sprite, &spriteFileRect>>},
    {"createWithTexture",
     overloaded<ClassFn<Sprite, &spriteTexture>, ClassFn<Sprite, &spriteTextureRect>>},
    {"createWithSpriteFrame", classFunction<Sprite, &Sprite::createWithSpriteFrame>},
    {"createWithSpriteFrameName", classFunction<Sprite, &Sprite::createWithSpriteFrameName>},
    {"setTexture", method<&Sprite::setTexture>},
    {"getTexture", method<&Sprite::getTexture>},
    {"setTextureRect", overloaded<Method<&setTextureRect1>, Method<&setTextureRect3>>},
    {"getTextureRect", method<&Sprite::getTextureRect>},
    {"isTextureRectRotated", method<&Sprite::isTextureRectRotated>},
    {"setDisplayFrame", method<&Sprite::setDisplayFrame>},
    {"setDisplayFrameWithName", method<&setDisplayFrameWithName>},
    {"displayFrame", method<&Sprite::displayFrame>},
    {"isFrameDisplayed", method<&Sprite::isFrameDisplayed>},
    {"setColor", method<&Sprite::setColor>},
    {"getColor", method<&spriteColor>},
    {"setFlipX", method<&Sprite::setFlipX>},
    {"setFlipY", method<&Sprite::setFlipY>},
    {"isFlipX", method<&Sprite::isFlipX>},
    {"isFlipY", method<&Sprite::isFlipY>},
};

// Only what Label adds or replaces is listed. Its create takes the place of the inherited Sprite
// one, while calls such as setColor and setFlipX come from Sprite.
const Function kLabel[] = {
    {"create", classFunction<Label, &Label::create>}, {"setString", method<&Label::setString>},
    {"getString", method<&Label::getString>},         {"getFontName", method<&Label::getFontName>},
    {"getFontSize", method<&Label::getFontSize>},     {"setFontName", method<&Label::setFontName>},
    {"setFontSize", method<&Label::setFontSize>},
};

// ColorLayer
ColorLayer* colorLayerEmpty() { return ColorLayer::create(); }
ColorLayer* colorLayerColor(const Color4B& color) { return ColorLayer::create(color); }
ColorLayer* colorLayerSized(const Color4B& color, float w, float h) {
  return ColorLayer::create(color, w, h);
}
// The layer is created from a Color4B, but this returns a Color3B: a layer made with (255, 0, 0,
// 128) is read back without its alpha.
Color3B colorLayerColorOf(ColorLayer* l) { return l->getColor(); }

const Function kColorLayer[] = {
    {"create",
     overloaded<ClassFn<ColorLayer, &colorLayerEmpty>, ClassFn<ColorLayer, &colorLayerColor>,
                ClassFn<ColorLayer, &colorLayerSized>>},
    {"setColor", method<&ColorLayer::setColor>},
    {"getColor", method<&colorLayerColorOf>},
    {"changeWidth", method<&ColorLayer::changeWidth>},
    {"changeHeight", method<&ColorLayer::changeHeight>},
    {"changeWidthAndHeight", method<&ColorLayer::changeWidthAndHeight>},
};

// SpriteFrame
SpriteFrame* frame2(Texture2D* t, const Rect& r) { return SpriteFrame::create(t, r); }
// The short form frame2 leaves rotation, offset and size to SpriteFrame::create; here the script
// must give all of them, in this order.
SpriteFrame* frame5(Texture2D* t, const Rect& r, bool rotated, const Point& offset,
                    const Size& size) {
  return SpriteFrame::create(t, r, rotated, offset, size);
}
const Function kSpriteFrame[] = {
    {"create", overloaded<ClassFn<SpriteFrame, &frame2>, ClassFn<SpriteFrame, &frame5>>},
    {"getTexture", method<&SpriteFrame::getTexture>},
    {"getRect", method<&SpriteFrame::getRect>},
    {"isRotated", method<&SpriteFrame::isRotated>},
    {"getOffset", method<&SpriteFrame::getOffset>},
    {"getOriginalSize", method<&SpriteFrame::getOriginalSize>},
};

// SpriteFrameCache
SpriteFrameCache* frameCache() { return SpriteFrameCache::getInstance(); }
int addFrames1(SpriteFrameCache* c, const std::string& plist) {
  return c->addSpriteFramesWithFile(plist);
}
// Uses the texture handed in by the script along with the plist, where addFrames1 names only the
// plist.
int addFrames2(SpriteFrameCache* c, const std::string& plist, Texture2D* texture) {
  return c->addSpriteFramesWithFile(plist, texture);
}
// Frames are owned by the cache: pushed tracked, so a removed frame's reference dies with it.
SpriteFrame* frameByName(SpriteFrameCache* c, const std::string& name) {
  // An unknown name gives null, and a null object is pushed as nil, so scripts can test the result
  // before using it.
  return c->getSpriteFrameByName(name);
}
bool hasFrame(SpriteFrameCache* c, const std::string& name) { return c->hasSpriteFrame(name); }
void removeFrame(SpriteFrameCache* c, const std::string& name) { c->removeSpriteFrameByName(name); }
unsigned frameCount(SpriteFrameCache* c) { return static_cast<unsigned>(c->count()); }

// getSpriteFrameByName and spriteFrameByName are two names for the same function; a change to
// frameByName affects both.
const Function kSpriteFrameCache[] = {
    {"getInstance", classFunction<SpriteFrameCache, &frameCache>},
    {"addSpriteFramesWithFile", overloaded<Method<&addFrames1>, Method<&addFrames2>>},
    {"getSpriteFrameByName", method<&frameByName>},
    {"spriteFrameByName", method<&frameByName>},
    {"hasSpriteFrame", method<&hasFrame>},
    {"removeSpriteFrameByName", method<&removeFrame>},
    {"removeSpriteFrames", method<&SpriteFrameCache::removeSpriteFrames>},
    {"count", method<&frameCount>},
};

// Texture2D and TextureCache
// GL enum values as numbers (GL_LINEAR = 0x2601, GL_REPEAT = 0x2901, ...); refused
// combinations return false (the texture logs).
bool setTexParameters(Texture2D* t, unsigned minFilter, unsigned magFilter, unsigned wrapS,
                      unsigned wrapT) {
  // Collects the converted values first, so that nothing reaches the texture until all four
  // numbers are known to be valid.
  Texture2D::TexParams p;
  // Stops at the first number that has no engine equivalent. With three good values and an unknown
  // wrapT, p is already partly filled, but it is dropped and the texture keeps its settings.
  if (!graphics::textureFilterFromGlNumber(minFilter, &p.minFilter) ||
      !graphics::textureFilterFromGlNumber(magFilter, &p.magFilter) ||
      !graphics::textureWrapFromGlNumber(wrapS, &p.wrapS) ||
      !graphics::textureWrapFromGlNumber(wrapT, &p.wrapT)) {
    // Printed in hexadecimal, the way GL headers write these values, so GL_LINEAR shows up as
    // 0x2601.
    log("Texture2D: invalid parameters min 0x%04X mag 0x%04X wrap 0x%04X/0x%04X", minFilter,
        magFilter, wrapS, wrapT);
    return false;
  }
  // Can still return false: each value may be valid alone while the texture refuses the
  // combination.
  return t->setTexParameters(p);
}
const Function kTexture2D[] = {
    {"getPixelsWide", method<&Texture2D::getPixelsWide>},
    {"getPixelsHigh", method<&Texture2D::getPixelsHigh>},
    {"getContentSize", method<&Texture2D::getContentSize>},
    {"hasAlpha", method<&Texture2D::hasAlpha>},
    {"isPowerOfTwo", method<&Texture2D::isPowerOfTwo>},
    {"setTexParameters", method<&setTexParameters>},
    {"setAntiAliasTexParameters", method<&Texture2D::setAntiAliasTexParameters>},
    {"setAliasTexParameters", method<&Texture2D::setAliasTexParameters>},
};

TextureCache* textureCache() { return TextureCache::getInstance(); }
Texture2D* addImage(TextureCache* c, const std::string& path) { return c->addImage(path); }
Texture2D* textureForKey(TextureCache* c, const std::string& key) { return c->textureForKey(key); }
void removeTextureForKey(TextureCache* c, const std::string& key) { c->removeTextureForKey(key); }
// A texture can be removed by object or by key. A script that needs one beyond its removal from
// the cache can call retain on it, which Texture2D inherits from Ref, and must release it later.
const Function kTextureCache[] = {
    {"getInstance", classFunction<TextureCache, &textureCache>},
    {"addImage", method<&addImage>},
    {"textureForKey", method<&textureForKey>},
    {"removeTexture", method<&TextureCache::removeTexture>},
    {"removeTextureForKey", method<&removeTextureForKey>},
    {"removeUnusedTextures", method<&TextureCache::removeUnusedTextures>},
    {"removeAllTextures", method<&TextureCache::removeAllTextures>},
};

// Animation:createWithSpriteFrames({frame, ...}, delay [, loops]): hand-written for the table
// of objects, in the terms of the other wrappers (same checks and texts).
int animationWithFrames(lua_State* L) {
  const char* name = lua_tostring(L, lua_upvalueindex(2));
  tolua_Error e;
  // A call with the colon passes the class table itself, which the raw comparison accepts at once;
  // any other value has to pass the tolua type check.
  if (!lua_rawequal(L, 1, lua_upvalueindex(1)) && !tolua_isusertable(L, 1, "Animation", 0, &e))
    raiseArgumentError(L, name, &e);
  // A value that is not a table counts as 0 here, so its length is not asked for; the check that
  // follows then raises the argument error.
  int count = lua_istable(L, 2) ? static_cast<int>(lua_objlen(L, 2)) : 0;
  // The order matters, as the array check needs slot 2 to be a table. Slot 3 (delay) is required,
  // slot 4 (loops) may be left out, and anything in slot 5 is an error.
  if (!tolua_istable(L, 2, 0, &e) || !tolua_isusertypearray(L, 2, "SpriteFrame", count, 0, &e) ||
      !tolua_isnumber(L, 3, 0, &e) || !tolua_isnumber(L, 4, 1, &e) || !tolua_isnoobj(L, 5, &e))
    raiseArgumentError(L, name, &e);
  // Created after the last check, because a Lua error raised with a longjmp would skip the
  // vector's destructor and leak its memory.
  std::vector<SpriteFrame*> frames;
  frames.reserve(static_cast<size_t>(count));
  // Lua arrays start at 1. A nil entry gives a null address and is left out, so the animation can
  // have fewer frames than count.
  for (int k = 1; k <= count; ++k)
    if (void* address = tolua_tofieldusertype(L, 2, k, nullptr))
      frames.push_back(static_cast<SpriteFrame*>(static_cast<Ref*>(address)));
  // An omitted loops argument becomes 1, so the animation plays once.
  lua_Number loops = tolua_tonumber(L, 4, 1);
  // The range is tested before the cast, since converting a negative or too large double to
  // unsigned is undefined. So 2.7 becomes 2, while 0, -3, NaN and 1e9 all become 1.
  Animation* animation =
      Animation::create(frames, static_cast<float>(tolua_tonumber(L, 3, 0)),
                        loops >= 1 && loops < 1e9 ? static_cast<unsigned>(loops) : 1u);
  frames = {};
  pushObject(L, animation);
  return 1;
}
Animation* animationNames2(const std::vector<std::string>& names, float delay) {
  return Animation::createWithFrameNames(names, delay);
}
// As loops is unsigned, the test catches exactly 0, which becomes 1.
Animation* animationNames3(const std::vector<std::string>& names, float delay, unsigned loops) {
  return Animation::createWithFrameNames(names, delay, loops < 1 ? 1 : loops);
}
unsigned animationFrameCount(Animation* a) { return static_cast<unsigned>(a->getFrames().size()); }

// createWithSpriteFrames is entered as a raw Lua function because it reads a table of objects; the
// frame name forms take a table of strings, which the templates convert to a vector.
const Function kAnimation[] = {
    {"createWithSpriteFrames", animationWithFrames},
    {"createWithFrameNames",
     overloaded<ClassFn<Animation, &animationNames2>, ClassFn<Animation, &animationNames3>>},
    {"addSpriteFrame", method<&Animation::addSpriteFrame>},
    {"getFrameCount", method<&animationFrameCount>},
    {"getDelayPerUnit", method<&Animation::getDelayPerUnit>},
    {"getLoops", method<&Animation::getLoops>},
    {"getDuration", method<&Animation::getDuration>},
    {"setRestoreOriginalFrame", method<&Animation::setRestoreOriginalFrame>},
    {"getRestoreOriginalFrame", method<&Animation::getRestoreOriginalFrame>},
};
const Function kAnimate[] = {
    {"create", classFunction<Animate, &Animate::create>},
    {"getAnimation", method<&Animate::getAnimation>},
};

}  // namespace

void openRenderBindings(lua_State* L) {
  // Holds the same names as the definitions that follow, so a new class has to be added in both
  // places.
  declareTypes(L, {"Color3B", "Color4B", "Sprite", "Label", "ColorLayer", "SpriteFrame",
                   "SpriteFrameCache", "Texture2D", "TextureCache", "Animation", "Animate"});
  beginGlobals(L);
  defineValueClass<Color3B>(L, "Color3B", kColor3B);
  addVariables(L, "Color3B", kColor3BVars);
  defineValueClass<Color4B>(L, "Color4B", kColor4B);
  addVariables(L, "Color4B", kColor4BVars);
  defineClass<Sprite>(L, "Sprite", "Node", kSprite);
  // Label names Sprite as its parent, so it is defined after it.
  defineClass<Label>(L, "Label", "Sprite", kLabel);
  defineClass<ColorLayer>(L, "ColorLayer", "Layer", kColorLayer);
  defineClass<SpriteFrame>(L, "SpriteFrame", "Ref", kSpriteFrame);
  // Both caches have an empty parent, so scripts cannot retain or release them; the frames and
  // textures they hand out are Ref classes and can be retained.
  defineClass<SpriteFrameCache>(L, "SpriteFrameCache", "", kSpriteFrameCache);
  defineClass<Texture2D>(L, "Texture2D", "Ref", kTexture2D);
  defineClass<TextureCache>(L, "TextureCache", "", kTextureCache);
  defineClass<Animation>(L, "Animation", "Ref", kAnimation);
  // Through ActionInterval an Animate counts as a FiniteTimeAction, so it can be a step in
  // Sequence:create. That parent is defined in openActionBindings.
  defineClass<Animate>(L, "Animate", "ActionInterval", kAnimate);
  endGlobals(L);
}

}  // namespace script
}  // namespace engine
