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
// call registerDynamicType for the same effect.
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
// null), other T* (plain push), Plain<T> (plain push of a Ref object), a declared value type
// such as engine::Point returned by value (a garbage-collected copy), std::vector<std::string>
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

// Tracked push of an engine object: records its id, address and type name, marks it tracked,
// and pushes the typed reference that is cleared when the object is destroyed (a later method
// call through it raises the self failure). Null pushes nil. `typeName` null: the dynamic name.
void pushTracked(lua_State* L, Ref* object, const char* typeName);
// tolua's plain typed push (no tracking); null pushes nil.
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

// Returned by a wrapped function to push a Ref object plain instead of tracked.
template <class T>
struct Plain {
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

namespace detail {

inline const char* upvalueName(lua_State* L) { return lua_tostring(L, lua_upvalueindex(2)); }

template <class T>
using Bare = std::remove_cv_t<std::remove_reference_t<T>>;

template <class T>
void* toAddress(T* object) {
  if constexpr (std::is_base_of_v<Ref, T>) {
    return static_cast<void*>(static_cast<Ref*>(object));
  } else {
    return static_cast<void*>(const_cast<std::remove_cv_t<T>*>(object));
  }
}

template <class T>
T* fromAddress(void* address) {
  if constexpr (std::is_base_of_v<Ref, T>) {
    return address ? static_cast<T*>(static_cast<Ref*>(address)) : nullptr;
  } else {
    return static_cast<T*>(address);
  }
}

template <class I>
I toInteger(lua_Number n) {
  if (std::isnan(n)) return 0;
  constexpr auto lo = static_cast<lua_Number>(std::numeric_limits<I>::min());
  constexpr auto hi = static_cast<lua_Number>(std::numeric_limits<I>::max());
  if (n <= lo) return std::numeric_limits<I>::min();
  if (n >= hi) return std::numeric_limits<I>::max();
  return static_cast<I>(n);
}

// Arg<P>: check(L, i, err) in tolua's terms; Holder(L, i) converts; get() hands the parameter;
// kSlots is the number of script arguments it takes; kReturns marks TextValue.
template <class P, class = void>
struct Arg;

template <class P>
struct Arg<P, std::enable_if_t<std::is_integral_v<P> && !std::is_same_v<P, bool>>> {
  static constexpr int kSlots = 1;
  static bool check(lua_State* L, int i, tolua_Error* e) { return tolua_isnumber(L, i, 0, e); }
  struct Holder {
    P v;
    Holder(lua_State* L, int i) : v(toInteger<P>(tolua_tonumber(L, i, 0))) {}
    P get() { return v; }
  };
};

template <class P>
struct Arg<P, std::enable_if_t<std::is_floating_point_v<P>>> {
  static constexpr int kSlots = 1;
  static bool check(lua_State* L, int i, tolua_Error* e) { return tolua_isnumber(L, i, 0, e); }
  struct Holder {
    P v;
    Holder(lua_State* L, int i) : v(static_cast<P>(tolua_tonumber(L, i, 0))) {}
    P get() { return v; }
  };
};

template <>
struct Arg<bool> {
  static constexpr int kSlots = 1;
  static bool check(lua_State* L, int i, tolua_Error* e) { return tolua_isboolean(L, i, 0, e); }
  struct Holder {
    bool v;
    Holder(lua_State* L, int i) : v(tolua_toboolean(L, i, 0) != 0) {}
    bool get() { return v; }
  };
};

template <>
struct Arg<const char*> {
  static constexpr int kSlots = 1;
  static bool check(lua_State* L, int i, tolua_Error* e) { return tolua_isstring(L, i, 0, e); }
  struct Holder {
    const char* v;
    Holder(lua_State* L, int i) : v(tolua_tostring(L, i, nullptr)) {}
    const char* get() { return v; }
  };
};

template <class P>
struct Arg<
    P, std::enable_if_t<std::is_same_v<Bare<P>, std::string> && !std::is_same_v<P, std::string&>>> {
  static constexpr int kSlots = 1;
  static bool check(lua_State* L, int i, tolua_Error* e) { return tolua_isstring(L, i, 0, e); }
  struct Holder {
    std::string v;
    Holder(lua_State* L, int i) {
      size_t n = 0;
      const char* s = lua_isnil(L, i) ? nullptr : lua_tolstring(L, i, &n);
      if (s) v.assign(s, n);
    }
    const std::string& get() { return v; }
  };
};

template <>
struct Arg<OptionalText> {
  static constexpr int kSlots = 1;
  static bool check(lua_State* L, int i, tolua_Error* e) { return tolua_isstring(L, i, 1, e); }
  struct Holder {
    OptionalText v;
    Holder(lua_State* L, int i) {
      v.text = lua_gettop(L) < i ? nullptr : tolua_tostring(L, i, nullptr);
    }
    OptionalText get() { return v; }
  };
};

template <>
struct Arg<TextValue&> {
  static constexpr int kSlots = 1;
  static constexpr bool kReturns = true;
  static bool check(lua_State* L, int i, tolua_Error* e) { return tolua_isstring(L, i, 0, e); }
  struct Holder {
    TextValue v;
    Holder(lua_State* L, int i) {
      size_t n = 0;
      const char* s = lua_isnil(L, i) ? nullptr : lua_tolstring(L, i, &n);
      if (s) v.value.assign(s, n);
    }
    TextValue& get() { return v; }
    void pushBack(lua_State* L) { lua_pushlstring(L, v.value.data(), v.value.size()); }
  };
};

template <>
struct Arg<HandlerFunction> {
  static constexpr int kSlots = 1;
  static bool check(lua_State* L, int i, tolua_Error* e) {
    // tolua_isvaluenil answers "is nil" (and fills the "value" failure).
    return !tolua_isvaluenil(L, i, e) && isFunction(L, i, e);
  }
  struct Holder {
    HandlerFunction v;
    Holder(lua_State* L, int i) { v.id = storeHandler(L, i); }
    HandlerFunction get() { return v; }
  };
};

template <>
struct Arg<RawData> {
  static constexpr int kSlots = 1;
  static bool check(lua_State* L, int i, tolua_Error* e) { return tolua_isuserdata(L, i, 0, e); }
  struct Holder {
    RawData v;
    Holder(lua_State* L, int i) { v.address = tolua_touserdata(L, i, nullptr); }
    RawData get() { return v; }
  };
};

// A table of strings (array part; entries that are not strings or numbers are skipped).
template <class P>
struct Arg<P, std::enable_if_t<std::is_same_v<Bare<P>, std::vector<std::string>> &&
                               !std::is_same_v<P, std::vector<std::string>&>>> {
  static constexpr int kSlots = 1;
  static bool check(lua_State* L, int i, tolua_Error* e) { return tolua_istable(L, i, 0, e); }
  struct Holder {
    std::vector<std::string> v;
    Holder(lua_State* L, int i) {
      size_t n = lua_objlen(L, i);
      v.reserve(n);
      for (size_t k = 1; k <= n; ++k) {
        lua_rawgeti(L, i, static_cast<int>(k));
        size_t len = 0;
        const char* s = lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER
                            ? lua_tolstring(L, -1, &len)
                            : nullptr;
        if (s) v.emplace_back(s, len);
        lua_pop(L, 1);
      }
    }
    const std::vector<std::string>& get() { return v; }
  };
};

template <>
struct Arg<lua_State*> {
  static constexpr int kSlots = 0;
  static bool check(lua_State*, int, tolua_Error*) { return true; }
  struct Holder {
    lua_State* v;
    Holder(lua_State* L, int) : v(L) {}
    lua_State* get() { return v; }
  };
};

// Object that may be nil.
template <class T>
struct Arg<T*, std::enable_if_t<HasTypeName<std::remove_cv_t<T>>::value>> {
  static constexpr int kSlots = 1;
  static bool check(lua_State* L, int i, tolua_Error* e) {
    return tolua_isusertype(L, i, TypeName<std::remove_cv_t<T>>::value, 0, e);
  }
  struct Holder {
    T* v;
    Holder(lua_State* L, int i)
        : v(fromAddress<std::remove_cv_t<T>>(tolua_tousertype(L, i, nullptr))) {}
    T* get() { return v; }
  };
};

// Object that must not be nil: by reference or by value. A cleared tracked reference converts to
// null here too; it is refused with the "value" text rather than dereferenced.
template <class P>
struct Arg<P, std::enable_if_t<!std::is_pointer_v<Bare<P>> && HasTypeName<Bare<P>>::value>> {
  using T = Bare<P>;
  static constexpr int kSlots = 1;
  static bool check(lua_State* L, int i, tolua_Error* e) {
    if (tolua_isvaluenil(L, i, e) || !tolua_isusertype(L, i, TypeName<T>::value, 0, e))
      return false;
    if (tolua_tousertype(L, i, nullptr) == nullptr) {
      e->index = i;
      e->array = 0;
      e->type = "value";
      return false;
    }
    return true;
  }
  struct Holder {
    T* v;
    Holder(lua_State* L, int i) : v(fromAddress<T>(tolua_tousertype(L, i, nullptr))) {}
    P get() { return *v; }
  };
};

template <class... A>
constexpr int slotCount() {
  return (0 + ... + Arg<A>::kSlots);
}

template <class A, class = void>
struct ReturnsText : std::false_type {};
template <class A>
struct ReturnsText<A, std::void_t<decltype(Arg<A>::kReturns)>> : std::true_type {};

// Checks arguments first..first+N in order; on failure `e` holds the failing position.
template <class... A>
bool checkArgs(lua_State* L, int first, tolua_Error* e) {
  int i = first;
  bool ok = true;
  ((ok = ok && Arg<A>::check(L, i, e), i += Arg<A>::kSlots), ...);
  return ok && tolua_isnoobj(L, i, e);
}

// Results
template <class T>
void pushPlainResult(lua_State* L, Plain<T> p) {
  pushPlain(L, p.object ? toAddress(p.object) : nullptr,
            p.object ? dynamicTypeName(p.object, TypeName<T>::value) : nullptr);
}

template <class R>
int pushResult(lua_State* L, R&& r) {
  using B = Bare<R>;
  if constexpr (std::is_same_v<B, Pushed>) {
    return r.count;
  } else if constexpr (std::is_same_v<B, bool>) {
    lua_pushboolean(L, r ? 1 : 0);
  } else if constexpr (std::is_arithmetic_v<B> || std::is_enum_v<B>) {
    lua_pushnumber(L, static_cast<lua_Number>(r));
  } else if constexpr (std::is_same_v<B, const char*> || std::is_same_v<B, char*>) {
    if (r)
      lua_pushstring(L, r);
    else
      lua_pushnil(L);
  } else if constexpr (std::is_same_v<B, std::string>) {
    lua_pushlstring(L, r.data(), r.size());
  } else if constexpr (std::is_same_v<B, std::vector<std::string>>) {
    lua_createtable(L, static_cast<int>(r.size()), 0);
    for (size_t k = 0; k < r.size(); ++k) {
      lua_pushlstring(L, r[k].data(), r[k].size());
      lua_rawseti(L, -2, static_cast<int>(k + 1));
    }
  } else if constexpr (std::is_pointer_v<B>) {
    pushObject(L, r);
  } else if constexpr (HasTypeName<B>::value) {
    pushValue<B>(L, r);
  } else {
    pushPlainResult(L, r);
  }
  return 1;
}

// Outcome of the part of a wrapper that holds C++ objects; errors are raised after it returns.
enum : int { kSelfFailure = -1, kNativeFailure = -2 };

template <class... A>
struct ArgHolders {
  std::tuple<typename Arg<A>::Holder...> holders;
  template <size_t... I>
  ArgHolders([[maybe_unused]] lua_State* L, [[maybe_unused]] int first, std::index_sequence<I...>)
      : holders(makeHolder<A>(L, first, I)...) {}
  template <class X>
  static typename Arg<X>::Holder makeHolder(lua_State* L, int first, size_t index) {
    return typename Arg<X>::Holder(L, first + slotOffset(index));
  }
  static int slotOffset(size_t index) {
    constexpr int slots[] = {Arg<A>::kSlots..., 0};
    int off = 0;
    for (size_t k = 0; k < index; ++k) off += slots[k];
    return off;
  }
  template <size_t... I>
  int pushBacks([[maybe_unused]] lua_State* L, std::index_sequence<I...>) {
    int n = 0;
    (pushBackOne<A>(L, std::get<I>(holders), n), ...);
    return n;
  }
  template <class X>
  static void pushBackOne(lua_State* L, typename Arg<X>::Holder& h, int& n) {
    if constexpr (ReturnsText<X>::value) {
      h.pushBack(L);
      ++n;
    }
  }
};

// Calls `call(holders...)` and pushes; returns the result count or a failure code.
template <class R, class... A, class Call>
int invokeAndPush(lua_State* L, int first, const Call& call, const void* selfIfMethod,
                  bool isMethod) {
  try {
    ArgHolders<A...> args(L, first, std::index_sequence_for<A...>{});
    if (isMethod && selfIfMethod == nullptr) return kSelfFailure;
    int n = 0;
    if constexpr (std::is_void_v<R>) {
      std::apply([&](auto&... h) { call(h.get()...); }, args.holders);
    } else {
      n = std::apply([&](auto&... h) { return pushResult(L, call(h.get()...)); }, args.holders);
    }
    return n + args.pushBacks(L, std::index_sequence_for<A...>{});
  } catch (const std::exception& ex) {
    lua_pushstring(L, ex.what());
    return kNativeFailure;
  } catch (...) {
    lua_pushstring(L, "unknown exception");
    return kNativeFailure;
  }
}

[[noreturn]] void raiseNativeError(lua_State* L, const char* functionName);

inline int finish(lua_State* L, int n) {
  if (n == kSelfFailure) raiseSelfError(L, upvalueName(L));
  if (n == kNativeFailure) raiseNativeError(L, upvalueName(L));
  return n;
}

// Self check with metatable identity fast paths: upvalue 1 is the class's own metatable, upvalue
// 3 the last metatable of a derived class that passed the full check. Whether a userdata passes
// depends only on its metatable (the type tree never changes), so both answers are tolua's.
inline bool isSelf(lua_State* L, const char* typeName, tolua_Error* e) {
  if (lua_type(L, 1) != LUA_TUSERDATA || !lua_getmetatable(L, 1))
    return tolua_isusertype(L, 1, typeName, 0, e);
  if (lua_rawequal(L, -1, lua_upvalueindex(1)) || lua_rawequal(L, -1, lua_upvalueindex(3))) {
    lua_pop(L, 1);
    return true;
  }
  if (!tolua_isusertype(L, 1, typeName, 0, e)) {
    lua_pop(L, 1);
    return false;
  }
  lua_replace(L, lua_upvalueindex(3));
  return true;
}

inline void* selfAddress(lua_State* L) {
  void* u = lua_touserdata(L, 1);
  return u ? *static_cast<void**>(u) : nullptr;
}

// Signature traits of a bound method: a member function (const or not) or a free function
// taking the instance first.
template <class Sig>
struct MethodTraits;
template <class R, class C, class... A>
struct MethodTraits<R (C::*)(A...)> {
  using Class = C;
  using Self = C;
  using Result = R;
  using Args = std::tuple<A...>;
};
template <class R, class C, class... A>
struct MethodTraits<R (C::*)(A...) const> {
  using Class = C;
  using Self = const C;
  using Result = R;
  using Args = std::tuple<A...>;
};
template <class R, class C, class... A>
struct MethodTraits<R (*)(C*, A...)> {
  using Class = C;
  using Self = C;
  using Result = R;
  using Args = std::tuple<A...>;
};

template <auto Fn, class Self, class... X>
decltype(auto) callMethod(Self* self, X&&... x) {
  if constexpr (std::is_member_function_pointer_v<decltype(Fn)>) {
    return (self->*Fn)(std::forward<X>(x)...);
  } else {
    return Fn(self, std::forward<X>(x)...);
  }
}

// The traits of Fn with the instance checked (and converted) as class D, a class derived from
// the one that declares Fn.
template <class D, class Traits>
struct AsClass : Traits {
  static_assert(std::is_base_of_v<typename Traits::Class, D>,
                "the instance class must derive from Fn's");
  using Class = D;
  using Self = std::conditional_t<std::is_const_v<typename Traits::Self>, const D, D>;
};

// Each wrapper kind has check (argument checks only, nothing converted) and call (the rest of
// the wrapper, after the checks passed), so that overloads can be tried in turn.
template <auto Fn, class Traits = MethodTraits<decltype(Fn)>, class Args = typename Traits::Args>
struct MethodImpl;
template <auto Fn, class Traits, class... A>
struct MethodImpl<Fn, Traits, std::tuple<A...>> {
  using C = typename Traits::Class;
  using R = typename Traits::Result;
  static bool check(lua_State* L, tolua_Error* e) {
    return isSelf(L, TypeName<C>::value, e) && checkArgs<A...>(L, 2, e);
  }
  static int call(lua_State* L) {
    typename Traits::Self* self = fromAddress<C>(selfAddress(L));
    return finish(L, invokeAndPush<R, A...>(
                         L, 2,
                         [self](auto&&... a) -> R {
                           return callMethod<Fn>(self, std::forward<decltype(a)>(a)...);
                         },
                         self, true));
  }
};

template <class C, auto Fn, class Sig = decltype(Fn)>
struct ClassFunctionImpl;
template <class C, auto Fn, class R, class... A>
struct ClassFunctionImpl<C, Fn, R (*)(A...)> {
  static bool check(lua_State* L, tolua_Error* e) {
    bool isClass = lua_rawequal(L, 1, lua_upvalueindex(1)) ||
                   tolua_isusertable(L, 1, TypeName<C>::value, 0, e);
    return isClass && checkArgs<A...>(L, 2, e);
  }
  static int call(lua_State* L) {
    return finish(L, invokeAndPush<R, A...>(
                         L, 2, [](auto&&... a) -> R { return Fn(std::forward<decltype(a)>(a)...); },
                         nullptr, false));
  }
};

template <auto Fn, class Sig = decltype(Fn)>
struct GlobalFunctionImpl;
template <auto Fn, class R, class... A>
struct GlobalFunctionImpl<Fn, R (*)(A...)> {
  static bool check(lua_State* L, tolua_Error* e) { return checkArgs<A...>(L, 1, e); }
  static int call(lua_State* L) {
    return finish(L, invokeAndPush<R, A...>(
                         L, 1, [](auto&&... a) -> R { return Fn(std::forward<decltype(a)>(a)...); },
                         nullptr, false));
  }
};

template <class W>
int runChecked(lua_State* L) {
  tolua_Error e;
  if (!W::check(L, &e)) raiseArgumentError(L, upvalueName(L), &e);
  return W::call(L);
}

}  // namespace detail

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
