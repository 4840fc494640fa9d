// Internals of the wrapper layer: argument kinds (check and conversion per C++ parameter type),
// result pushes and the wrapper bodies. Included by LuaBinding.h only, after the declarations it
// builds on; nothing here is meant to be used directly.
#pragma once

#ifndef ENGINE_SCRIPT_LUA_BINDING_INTERNALS
#error "include engine/script/LuaBinding.h instead"
#endif

namespace engine {
namespace script {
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

// A view of the script's own string, valid during the call (the string stays on the stack), so a
// call that only reads its text copies nothing.
template <>
struct Arg<std::string_view> {
  static constexpr int kSlots = 1;
  static bool check(lua_State* L, int i, tolua_Error* e) { return tolua_isstring(L, i, 0, e); }
  struct Holder {
    std::string_view v;
    Holder(lua_State* L, int i) {
      size_t n = 0;
      const char* s = lua_isnil(L, i) ? nullptr : lua_tolstring(L, i, &n);
      if (s) v = std::string_view(s, n);
    }
    std::string_view get() { return v; }
  };
};

template <class P>
struct Arg<
    P, std::enable_if_t<std::is_same_v<Bare<P>, std::string> && !std::is_same_v<P, std::string&>>> {
  static constexpr int kSlots = 1;
  static bool check(lua_State* L, int i, tolua_Error* e) { return tolua_isstring(L, i, 0, e); }
  struct Holder {
    std::string v;
    Holder(lua_State* L, int i) : v(Arg<std::string_view>::Holder(L, i).get()) {}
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
void pushOwnedResult(lua_State* L, Owned<T> p) {
  static_assert(std::is_base_of_v<Ref, T>, "only engine objects are owned by scripts");
  pushOwned(L, p.object, p.object ? dynamicTypeName(p.object, TypeName<T>::value) : nullptr);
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
    pushOwnedResult(L, r);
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

}  // namespace script
}  // namespace engine
