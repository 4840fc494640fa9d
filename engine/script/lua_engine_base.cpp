// Bindings of the engine base: Ref, Point, Size, Rect, String and the MenuHandler type name.
#include <stdexcept>

#include "engine/base/String.h"
#include "engine/script/EngineScriptTypes.h"
#include "engine/script/LuaBindingsInternal.h"
#include "engine/script/TrackedObjects.h"

namespace engine {
namespace script {
namespace {

// Registers the basic types that scripts share with the engine: the reference-counted Ref and
// String, the geometry values Point, Size and Rect, and the MenuHandler type. Adapters turn
// constructors, operators and fields into functions that the binding templates can wrap, and
// openBaseBindings installs them. The three counting methods of Ref work together through the
// per-state notes in TrackedObjects: a retain adds a note, and a release or autorelease must use
// one up.
Point newPoint(float x, float y) { return {x, y}; }
Size newSize(float w, float h) { return {w, h}; }
Rect newRect(float x, float y, float w, float h) { return {x, y, w, h}; }
bool pointEquals(Point* self, const Point& other) { return *self == other; }
float pointDistance(Point* self, const Point& other) { return self->distance(other); }
bool sizeEquals(Size* self, const Size& other) { return *self == other; }
bool rectEquals(Rect* self, const Rect& other) { return *self == other; }
bool rectContains(Rect* self, const Point& p) { return self->containsPoint(p); }
// Returns a copy, so changing x on the result in a script leaves the rectangle as it was.
Point rectOrigin(Rect* self) { return self->origin; }
Size rectSize(Rect* self) { return self->size; }
String* newString(const std::string& text) { return String::create(text); }
// Counts bytes, not characters: an accented letter stored as two UTF-8 bytes adds 2.
int stringLength(String* self) { return static_cast<int>(self->str().size()); }
bool stringEquals(String* self, const std::string& text) { return self->isEqual(text); }

// Scripts give back only the references they took: a release or autorelease without a matching
// retain from the same state would free an object the engine still uses, so it is refused with
// a script error instead.
void scriptRetain(Ref* self, lua_State* L) {
  // The reference is taken before it is noted, so a note always stands for a reference really
  // held.
  self->retain();
  TrackedObjects::noteScriptRetain(L, self);
}
void scriptRelease(Ref* self, lua_State* L) {
  // The note is taken first because release() may destroy the object. It is used up by this call:
  // after one retain, a second release throws.
  if (!TrackedObjects::takeScriptRetain(L, self))
    throw std::runtime_error("no reference retained by this script is left to release");
  self->release();
}
void scriptAutorelease(Ref* self, lua_State* L) {
  // Uses up the note at once, although the reference itself is given back later; a release after
  // retain and autorelease therefore throws.
  if (!TrackedObjects::takeScriptRetain(L, self))
    throw std::runtime_error("no reference retained by this script is left to autorelease");
  self->autorelease();
}

const Function kRef[] = {
    {"retain", method<&scriptRetain>},
    {"release", method<&scriptRelease>},
    {"autorelease", method<&scriptAutorelease>},
    {"getReferenceCount", method<&Ref::getReferenceCount>},
    {"getObjectId", method<&Ref::getObjectId>},
};

const Function kPoint[] = {
    {"new", classFunction<Point, &newPoint>},
    {"equals", method<&pointEquals>},
    {"distance", method<&pointDistance>},
    {"getLength", method<&Point::length>},
};
// Each row gives a field its reader and writer, so p.x and p.x = 3 both work on the Point itself.
const Variable kPointVars[] = {
    {"x", getField<Point, float, &Point::x>, setField<Point, float, &Point::x>},
    {"y", getField<Point, float, &Point::y>, setField<Point, float, &Point::y>},
};

const Function kSize[] = {
    {"new", classFunction<Size, &newSize>},
    {"equals", method<&sizeEquals>},
};
const Variable kSizeVars[] = {
    {"width", getField<Size, float, &Size::width>, setField<Size, float, &Size::width>},
    {"height", getField<Size, float, &Size::height>, setField<Size, float, &Size::height>},
};

const Function kRect[] = {
    {"new", classFunction<Rect, &newRect>},   {"equals", method<&rectEquals>},
    {"containsPoint", method<&rectContains>}, {"getMinX", method<&Rect::getMinX>},
    {"getMaxX", method<&Rect::getMaxX>},      {"getMinY", method<&Rect::getMinY>},
    {"getMaxY", method<&Rect::getMaxY>},      {"getOrigin", method<&rectOrigin>},
    {"getSize", method<&rectSize>},
};

const Function kString[] = {
    {"create", classFunction<String, &newString>},
    {"getCString", method<&String::getCString>},
    {"length", method<&stringLength>},
    {"isEqual", method<&stringEquals>},
};

}  // namespace

void openBaseBindings(lua_State* L) {
  declareTypes(L, {"Ref", "Point", "Size", "Rect", "String", "MenuHandler"});
  beginGlobals(L);
  defineClass<Ref>(L, "Ref", "", kRef);
  // Value classes are registered apart from Ref classes: they have no parent and so no retain or
  // release. Their fields are added by class name, after the class is defined.
  defineValueClass<Point>(L, "Point", kPoint);
  addVariables(L, "Point", kPointVars);
  defineValueClass<Size>(L, "Size", kSize);
  addVariables(L, "Size", kSizeVars);
  defineValueClass<Rect>(L, "Rect", kRect);
  defineClass<String>(L, "String", "Ref", kString);
  // Boxed selectors are values: a pushed copy is freed by the collector.
  defineClassTable(L, "MenuHandler", "", collectValue<SEL_MenuHandler>, nullptr, 0);
  endGlobals(L);
}

}  // namespace script
}  // namespace engine
