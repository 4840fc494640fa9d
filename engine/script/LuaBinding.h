// The generic wrapper layer over tolua++: one template per script-function shape, driven by
// tables of {name, function} descriptors, producing tolua++'s own checks and error texts.
//
// How to bind a class (the engine's own bindings and the binding module both do it this way):
//
//   ENGINE_SCRIPT_TYPE(engine::Node, "Node")          // C++ type <-> script type name, at
//                                                     // namespace scope, once per type
//   static const engine::script::Function kNode[] = {
//     {"create",  engine::script::classFunction<engine::Node, &engine::Node::create>},
//     {"getTag",  engine::script::method<&engine::Node::getTag>},
//     {"setTag",  engine::script::method<&engine::Node::setTag>},
//     {"addKid",  engine::script::method<&addKidWrapper>},   // free function(Node* self, ...)
//   };
//   engine::script::declareTypes(L, {"Node", ...});         // tolua_usertype for every name
//   engine::script::beginGlobals(L);
//   engine::script::defineClass<engine::Node>(L, "Node", "Ref", kNode);
//   engine::script::endGlobals(L);
//
// Other shapes: overloaded<Method<&f1>, Method<&f2>> (tried in order, like tolua's overload
// chains), methodOf<Derived, &Base::f> (an inherited function checked as Derived), free
// functions taking a lua_State* (no script argument) and returning Pushed (pushed by hand), and
// hand-written lua_CFunctions for variadic shapes that raise through raiseArgumentError /
// raiseSelfError (upvalue 1 of every registered function is its class table, upvalue 2 its
// name). defineClass also records the C++ type's script name, so objects returned through a
// base pointer are pushed under their own type; classes registered with raw tolua calls should
// call registerDynamicType for the same effect. A new argument kind is a specialisation of
// engine::script::detail::Arg<T> (kSlots, check in tolua's terms, a Holder converting in its
// constructor with get()), like those in LuaBindingDetail.h.
//
// What a generated wrapper does, in this order:
//   1. Checks argument 1: for a method, an instance of the class or of a derived class (nil
//      passes; the converted null then gives the self failure); for a class function, exactly
//      that class's table. The instance check first compares the value's metatable with the
//      class's own and with the last derived one that passed (closure upvalues) and only on a
//      mismatch runs tolua_isusertype, so the answer and every text stay tolua's.
//   2. Checks each further argument by the kind its C++ parameter type selects (table below),
//      then tolua_isnoobj after the last one. The first failing check raises tolua_error with
//      "#ferror in function 'NAME'.", which tolua turns into
//      "error in function 'NAME'.\n     argument #N is 'FOUND'; 'EXPECTED' expected.\n" (raised
//      through luaL_error, so the calling chunk's "file:line: " comes first; a missing
//      argument is found as '[no object]').
//   3. Converts the arguments (a handler argument is stored in the handler registry only now).
//   4. For a method whose instance converted to null: raises "invalid 'self' in function 'NAME'"
//      (no position prefix).
//   5. Calls the native function, pushes its result, then the final string of every TextValue
//      argument in argument order, and returns the count.
// No Lua error is raised while a C++ object with a destructor is alive in the wrapper (failures
// found in step 3 to 5 are raised after that scope ends); a C++ exception from the native side
// becomes a Lua error ("NAME: native error: WHAT").
//
// Parameter types and the argument kinds they select:
//   int, unsigned, long, short, char...  number or numeric string; truncated toward zero and
//                                        clamped to the type's range (NaN gives 0)
//   float, double                        number or numeric string
//   bool                                 boolean or nil (nil and false give false)
//   const char*                          string, number (as its text) or nil (null pointer)
//   std::string / const std::string&     as const char*, an owned copy; nil gives ""
//   std::string_view                     as const char*, a view of the script's string (valid
//                                        during the call; no copy); nil gives ""
//   OptionalText                         as const char*, and may be left out (null pointer)
//   TextValue&                           as std::string; the final string is also returned
//   HandlerFunction                      a script function, nil refused ("value"), anything
//                                        else "[not function]"; arrives as the registry id
//   T* (T a declared script type)        a value of type T or derived, or nil (null pointer)
//   T& / const T& / T (declared type)    as T* but nil refused ("value" expected)
//   RawData                              full or light userdata, or nil; its raw address
//   std::vector<std::string>             a table; its array part's strings (others skipped)
//   lua_State*                           the calling state (takes no script argument)
// Result types: void (nothing), arithmetic (number), bool (boolean), const char* (string, nil
// for null), std::string (string), T* with T derived from engine::Ref (tracked push, nil for
// null), other T* (plain push), Owned<T> (owned tracked push of a Ref object), a declared value
// type such as engine::Point returned by value (a garbage-collected copy), std::vector<std::string>
// (an array of strings), Pushed (the function pushed its results itself).
//
// Pointers: a Ref-derived object is stored in its userdata as its engine::Ref* address, any
// other object as its own address; push objects only through pushObject/pushTracked/pushPlain so
// that the conversions here stay right.
#pragma once

#include <tolua++.h>

#include <cmath>
#include <cstddef>
#include <exception>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/base/Ref.h"

namespace engine {
namespace script {

// ---------------------------------------------------------------------------------------------
// Type names

// Specialised by ENGINE_SCRIPT_TYPE for every C++ type the scripts see.
template <class T>
struct TypeName;

template <class T, class = void>
struct HasTypeName : std::false_type {};
template <class T>
struct HasTypeName<T, std::void_t<decltype(TypeName<T>::value)>> : std::true_type {};

// Maps the dynamic C++ type of a Ref object to its script type name, so an object returned as
// Node* is pushed as "Sprite" when it is one. Names must be string literals (kept by pointer).
void registerDynamicType(const std::type_info& type, const char* scriptName);
// The script type name of the object's dynamic type, or `fallback` when it was not registered.
const char* dynamicTypeName(const Ref* object, const char* fallback);

// ---------------------------------------------------------------------------------------------
// Pushes

// Tracked push of an engine object: pushes the typed reference that the engine clears when the
// object is destroyed (a later method call through it raises the self failure); a second push
// in the same state gives the same value. Null pushes nil. `typeName` null: the dynamic name.
void pushTracked(lua_State* L, Ref* object, const char* typeName);
// A tracked push that takes over one reference of the caller: the script value owns the object,
// and collecting the value (or closing the state) gives the reference back. Null pushes nil.
void pushOwned(lua_State* L, Ref* object, const char* typeName);
// tolua's plain typed push (no tracking), for objects that are not engine objects; null pushes
// nil.
void pushPlain(lua_State* L, void* address, const char* typeName);
// Makes the typed reference at `index` (and so every script value sharing it) point at nothing,
// so the next method call through it raises the self failure. For plain pushes whose object a
// wrapper has just destroyed (tracked ones are cleared by the engine on their own).
void clearReference(lua_State* L, int index);

template <class T>
void pushObject(lua_State* L, T* object) {
  if constexpr (std::is_base_of_v<Ref, T>) {
    pushTracked(L, object, object ? dynamicTypeName(object, TypeName<T>::value) : nullptr);
  } else {
    pushPlain(L, static_cast<void*>(object), TypeName<T>::value);
  }
}

// Pushes a heap copy of a value type (Point, Size, Rect...) that Lua's collector frees; the
// class must have been defined with defineValueClass<T>.
template <class T>
void pushValue(lua_State* L, const T& value) {
  tolua_pushusertype(L, new T(value), TypeName<T>::value);
  tolua_register_gc(L, lua_gettop(L));
}

// Returned by a wrapped function that pushed its results itself (it takes a lua_State*
// parameter): `count` values on top of the stack are the results.
struct Pushed {
  int count = 0;
};

// Returned by a wrapped function that hands the script the one reference it holds to a new
// engine object (a packet made or received): pushed with pushOwned, freed by the collector once
// the script drops it. Native code keeps no pointer to it.
template <class T>
struct Owned {
  T* object;
};

// ---------------------------------------------------------------------------------------------
// Argument kinds that have no plain C++ type

struct OptionalText {
  const char* text = nullptr;
};
struct TextValue {
  std::string value;
};
struct HandlerFunction {
  int id = 0;
};
struct RawData {
  void* address = nullptr;
};

// Stores the function at `index` in the handler registry and returns its new id (> 0).
int storeHandler(lua_State* L, int index);

// ---------------------------------------------------------------------------------------------
// Failures (used by the templates; also by hand-written wrappers)

// Raises tolua's argument failure for `functionName` (never returns).
[[noreturn]] void raiseArgumentError(lua_State* L, const char* functionName, tolua_Error* error);
// Raises "invalid 'self' in function 'NAME'" (never returns).
[[noreturn]] void raiseSelfError(lua_State* L, const char* functionName);
// The "[not function]" check of handler arguments, in tolua's style.
int isFunction(lua_State* L, int index, tolua_Error* error);

}  // namespace script
}  // namespace engine

#define ENGINE_SCRIPT_LUA_BINDING_INTERNALS
#include "engine/script/LuaBindingDetail.h"
#undef ENGINE_SCRIPT_LUA_BINDING_INTERNALS

namespace engine {
namespace script {

// ---------------------------------------------------------------------------------------------
// Wrapper templates (each is a lua_CFunction; register them through the tables below)

// A method: Fn is a member function of the class, or a free function taking the instance first.
template <auto Fn>
int method(lua_State* L) {
  return detail::runChecked<detail::MethodImpl<Fn>>(L);
}
// The same with the instance checked as class C: for a function C inherits (&Node::setTag bound
// on a derived class), so that only C's instances pass and the failure names C.
template <class C, auto Fn>
int methodOf(lua_State* L) {
  return detail::runChecked<
      detail::MethodImpl<Fn, detail::AsClass<C, detail::MethodTraits<decltype(Fn)>>>>(L);
}
// A class function (script writes Class:name(...)): argument 1 must be exactly C's class table.
template <class C, auto Fn>
int classFunction(lua_State* L) {
  return detail::runChecked<detail::ClassFunctionImpl<C, Fn>>(L);
}
// A plain global function (no class table in front).
template <auto Fn>
int globalFunction(lua_State* L) {
  return detail::runChecked<detail::GlobalFunctionImpl<Fn>>(L);
}

// Overloads, tried in order; the first whose checks pass runs. When none matches, the failure
// is the last overload's (as in tolua's generated overload chains). List the overloads with
// Method / ClassFn / GlobalFn, e.g. overloaded<Method<&setPos>, Method<&setPosXY>>.
template <auto Fn>
using Method = detail::MethodImpl<Fn>;
template <class C, auto Fn>
using MethodOf = detail::MethodImpl<Fn, detail::AsClass<C, detail::MethodTraits<decltype(Fn)>>>;
template <class C, auto Fn>
using ClassFn = detail::ClassFunctionImpl<C, Fn>;
template <auto Fn>
using GlobalFn = detail::GlobalFunctionImpl<Fn>;

template <class... W>
int overloaded(lua_State* L) {
  tolua_Error e;
  int results = 0;
  bool matched = ((W::check(L, &e) ? (results = W::call(L), true) : false) || ...);
  if (!matched) raiseArgumentError(L, detail::upvalueName(L), &e);
  return results;
}

// ---------------------------------------------------------------------------------------------
// Registration

struct Function {
  const char* name;
  lua_CFunction function;
};

// tolua_open plus this layer's own tables; safe to call again on the same state.
void openRuntime(lua_State* L);
// tolua_usertype for each name, in order.
void declareTypes(lua_State* L, std::initializer_list<const char*> names);
// Opens / closes the global table for registration (tolua_module + tolua_beginmodule(NULL)).
void beginGlobals(lua_State* L);
void endGlobals(lua_State* L);

// Registers a class table `name` with base `base` ("" for none) and the optional collector, and
// its functions; each function becomes a closure with upvalues (class metatable, name, a slot
// for the self check's cache). Must be
// called between beginGlobals and endGlobals. A function already present is replaced.
void defineClassTable(lua_State* L, const char* name, const char* base, lua_CFunction collector,
                      const Function* functions, size_t count);

template <class C, size_t N>
void defineClass(lua_State* L, const char* name, const char* base, const Function (&functions)[N]) {
  if constexpr (std::is_base_of_v<Ref, C>) registerDynamicType(typeid(C), TypeName<C>::value);
  defineClassTable(L, name, base, nullptr, functions, N);
}

template <class T>
int collectValue(lua_State* L) {
  delete static_cast<T*>(tolua_tousertype(L, 1, nullptr));
  return 0;
}

// A value class: copies pushed with pushValue are deleted by the collector.
template <class T, size_t N>
void defineValueClass(lua_State* L, const char* name, const Function (&functions)[N]) {
  defineClassTable(L, name, "", collectValue<T>, functions, N);
}

// Adds (or replaces) functions of an already defined class, e.g. from a later module.
void addFunctions(lua_State* L, const char* className, const Function* functions, size_t count);

// A global function with this layer's closure layout (upvalue 2 is its name).
void defineGlobalFunction(lua_State* L, const char* name, lua_CFunction function);

// Fields: tolua variables (obj.x reads, obj.x = v writes) over a data member. A wrong value type
// fails with tolua's "invalid type in variable assignment.\n     value is 'FOUND'; 'EXPECTED'
// expected.\n"; a null instance with "invalid 'self' in accessing variable" (tolua hands the
// accessors no field name).
struct Variable {
  const char* name;
  lua_CFunction get;
  lua_CFunction set;  // null: read-only
};
void addVariables(lua_State* L, const char* className, const Variable* variables, size_t count);
template <size_t N>
void addVariables(lua_State* L, const char* className, const Variable (&variables)[N]) {
  addVariables(L, className, variables, N);
}

template <class T, class F, F T::*Member>
int getField(lua_State* L) {
  T* self = detail::fromAddress<T>(tolua_tousertype(L, 1, nullptr));
  if (!self) {
    lua_pushstring(L, "invalid 'self' in accessing variable");
    lua_error(L);
  }
  return detail::pushResult(L, self->*Member);
}

template <class T, class F, F T::*Member>
int setField(lua_State* L) {
  tolua_Error e;
  if (!detail::Arg<F>::check(L, 2, &e))
    tolua_error(L, "#vinvalid type in variable assignment.", &e);
  T* self = detail::fromAddress<T>(tolua_tousertype(L, 1, nullptr));
  if (!self) {
    lua_pushstring(L, "invalid 'self' in accessing variable");
    lua_error(L);
  }
  static_assert(std::is_trivially_destructible_v<typename detail::Arg<F>::Holder>,
                "field setters take plain values only");
  self->*Member = typename detail::Arg<F>::Holder(L, 2).get();
  return 0;
}

}  // namespace script
}  // namespace engine

// Declares the script type name of a C++ type; use at global namespace scope.
#define ENGINE_SCRIPT_TYPE(CXX, NAME)          \
  namespace engine {                           \
  namespace script {                           \
  template <>                                  \
  struct TypeName<CXX> {                       \
    static constexpr const char* value = NAME; \
  };                                           \
  }                                            \
  }
