// Script type names of the engine's own types, for the engine bindings and for any module that
// binds functions taking or returning engine objects (include it next to LuaBinding.h).
#pragma once

#include "engine/base/Geometry.h"
#include "engine/base/Selectors.h"
#include "engine/script/LuaBinding.h"

namespace engine {
// Gives the engine types listed here the names scripts know them by, as TypeName specialisations
// that the LuaBinding templates read when they check arguments and push results. Forward
// declarations are enough for that, so including this header does not pull in the class headers.
// Code that pushes one of these objects does need the full class, because pushObject() asks
// whether it derives from Ref.
class Ref;
class String;
class Node;
class Scene;
class Layer;
class ColorLayer;
class Sprite;
class SpriteFrame;
class Label;
class Texture2D;
class Director;
class Scheduler;
class NotificationCenter;
class FileUtils;
class UserDefault;
class SpriteFrameCache;
class TextureCache;
class MusicAndEffects;
class Action;
class FiniteTimeAction;
class ActionInterval;
class ActionInstant;
class MoveTo;
class MoveBy;
class ScaleTo;
class FadeTo;
class FadeIn;
class FadeOut;
class DelayTime;
class Sequence;
class RepeatForever;
class CallFunc;
}  // namespace engine

// The macro opens the engine and script namespaces itself, so these lines must stay outside any
// namespace, one per type, as a second would redefine the specialisation. The name has to equal
// the one the class is registered under, since values are pushed and looked up by it. It must also
// be a literal, because registerDynamicType() keeps only the pointer.
ENGINE_SCRIPT_TYPE(engine::Ref, "Ref")
ENGINE_SCRIPT_TYPE(engine::Point, "Point")
ENGINE_SCRIPT_TYPE(engine::Size, "Size")
ENGINE_SCRIPT_TYPE(engine::Rect, "Rect")
ENGINE_SCRIPT_TYPE(engine::String, "String")
// The boxed menu-handler selector, void (Ref::*)(Ref*).
ENGINE_SCRIPT_TYPE(engine::SEL_MenuHandler, "MenuHandler")
ENGINE_SCRIPT_TYPE(engine::Node, "Node")
ENGINE_SCRIPT_TYPE(engine::Scene, "Scene")
ENGINE_SCRIPT_TYPE(engine::Layer, "Layer")
ENGINE_SCRIPT_TYPE(engine::ColorLayer, "ColorLayer")
ENGINE_SCRIPT_TYPE(engine::Sprite, "Sprite")
ENGINE_SCRIPT_TYPE(engine::SpriteFrame, "SpriteFrame")
ENGINE_SCRIPT_TYPE(engine::Label, "Label")
ENGINE_SCRIPT_TYPE(engine::Texture2D, "Texture2D")
ENGINE_SCRIPT_TYPE(engine::Director, "Director")
ENGINE_SCRIPT_TYPE(engine::Scheduler, "Scheduler")
ENGINE_SCRIPT_TYPE(engine::NotificationCenter, "NotificationCenter")
ENGINE_SCRIPT_TYPE(engine::FileUtils, "FileUtils")
ENGINE_SCRIPT_TYPE(engine::UserDefault, "UserDefault")
ENGINE_SCRIPT_TYPE(engine::SpriteFrameCache, "SpriteFrameCache")
ENGINE_SCRIPT_TYPE(engine::TextureCache, "TextureCache")
ENGINE_SCRIPT_TYPE(engine::MusicAndEffects, "MusicAndEffects")
ENGINE_SCRIPT_TYPE(engine::Action, "Action")
ENGINE_SCRIPT_TYPE(engine::FiniteTimeAction, "FiniteTimeAction")
ENGINE_SCRIPT_TYPE(engine::ActionInterval, "ActionInterval")
ENGINE_SCRIPT_TYPE(engine::ActionInstant, "ActionInstant")
ENGINE_SCRIPT_TYPE(engine::MoveTo, "MoveTo")
ENGINE_SCRIPT_TYPE(engine::MoveBy, "MoveBy")
ENGINE_SCRIPT_TYPE(engine::ScaleTo, "ScaleTo")
ENGINE_SCRIPT_TYPE(engine::FadeTo, "FadeTo")
ENGINE_SCRIPT_TYPE(engine::FadeIn, "FadeIn")
ENGINE_SCRIPT_TYPE(engine::FadeOut, "FadeOut")
ENGINE_SCRIPT_TYPE(engine::DelayTime, "DelayTime")
ENGINE_SCRIPT_TYPE(engine::Sequence, "Sequence")
ENGINE_SCRIPT_TYPE(engine::RepeatForever, "RepeatForever")
ENGINE_SCRIPT_TYPE(engine::CallFunc, "CallFunc")
