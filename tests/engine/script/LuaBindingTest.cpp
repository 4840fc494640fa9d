// The wrapper layer over tolua++: argument kinds, the exact failure texts, overloads, results.
#include <climits>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ScriptTestSupport.h"
#include "engine/script/EngineScriptTypes.h"
#include "engine/script/ScriptHandlers.h"

namespace {

// Binds two small classes and a few free functions to Lua and checks how the wrappers accept,
// convert and return values. A script call enters through an entry of kWidget or kGadget, whose
// wrapper checks the arguments, converts them, calls the native function and pushes its result.
// The native setters record what they received in the object's fields, and the cases read those
// back through widget_, the same object that scripts know as the global w. Gadget derives from
// Widget in C++ and in Lua alike, which lets the cases try base checks, inherited functions and
// results of a derived type.
class Widget : public engine::Ref {
 public:
  static Widget* create() {
    auto* w = new Widget();
    w->autorelease();
    return w;
  }
  int getValue() const { return value; }
  void setValue(int v) { value = v; }

  int value = 0;
  std::string name = "<unset>";
  // Kept apart from name, because setName turns a null pointer into an empty string and the two
  // would look the same.
  bool nameWasNull = false;
  bool flag = false;
  // Starts as the object itself, so that a nil argument arriving as a null pointer shows up as a
  // change.
  Widget* target = this;
  const Widget* required = nullptr;
  int handler = 0;
  engine::Point point;
};
class Gadget : public Widget {
 public:
  static Gadget* create() {
    auto* g = new Gadget();
    g->autorelease();
    return g;
  }
};

}  // namespace

// These two lines stand outside the unnamed namespace, ahead of the tables whose wrappers use the
// types. The strings are the names that the failure texts and tolua.type show.
ENGINE_SCRIPT_TYPE(Widget, "Widget")
ENGINE_SCRIPT_TYPE(Gadget, "Gadget")

namespace {

using namespace engine::script;

void setName(Widget* w, const char* name) {
  // The null test comes first because a std::string must not be built from a null pointer.
  w->nameWasNull = name == nullptr;
  w->name = name ? name : "";
}
// Copies by length, so a zero byte inside the text survives.
void setNameView(Widget* w, std::string_view name) { w->name.assign(name.data(), name.size()); }
void setFlag(Widget* w, bool flag) { w->flag = flag; }
void setTarget(Widget* w, Widget* target) { w->target = target; }
// A reference has no null form, so the wrapper has to refuse nil before this runs; setTarget,
// which takes a pointer, accepts it.
void setRequired(Widget* w, const Widget& required) { w->required = &required; }
// The Lua function has already been stored when this is called; what arrives is its id.
void setHandler(Widget* w, HandlerFunction f) { w->handler = f.id; }
void setPoint(Widget* w, const engine::Point& p) { w->point = p; }
// TextValue parameters go in and come back out: after the int result, the wrapper returns both
// texts. The first is changed here and the second left alone, so a case can tell the two apart.
int echo(Widget* w, TextValue& first, TextValue&) {
  first.value += "!";
  return w->value;
}
// A null text stands for an argument that was left out and also for an explicit nil.
const char* optional(Widget*, OptionalText text) { return text.text ? text.text : "<left out>"; }
bool raw(Widget*, RawData data) { return data.address != nullptr; }
void throwing(Widget*) { throw std::runtime_error("boom"); }
Widget* self(Widget* w) { return w; }
engine::Point makePoint(Widget*, float x, float y) { return {x, y}; }
int add(int a, int b) { return a + b; }
// pickNumber and pickPoint share the script name "pick"; their different texts reveal which
// overload ran.
std::string pickNumber(Widget*, int n) { return "number " + std::to_string(n); }
std::string pickPoint(Widget*, const engine::Point&) { return "point"; }

// Free functions that take a Widget* first are bound like member functions, with that parameter as
// self. For "pick" the order counts: if no overload fits, the failure of the last one listed is
// what the script sees.
const Function kWidget[] = {
    {"create", classFunction<Widget, &Widget::create>},
    {"getValue", method<&Widget::getValue>},
    {"setValue", method<&Widget::setValue>},
    {"setName", method<&setName>},
    {"setNameView", method<&setNameView>},
    {"setFlag", method<&setFlag>},
    {"setTarget", method<&setTarget>},
    {"setRequired", method<&setRequired>},
    {"setHandler", method<&setHandler>},
    {"setPoint", method<&setPoint>},
    {"echo", method<&echo>},
    {"optional", method<&optional>},
    {"raw", method<&raw>},
    {"throwing", method<&throwing>},
    {"self", method<&self>},
    {"makePoint", method<&makePoint>},
    {"pick", overloaded<Method<&pickNumber>, Method<&pickPoint>>},
};
// &Gadget::getValue would still have a Widget member pointer type in C++, so methodOf names the
// class that self is checked against.
const Function kGadget[] = {
    {"create", classFunction<Gadget, &Gadget::create>},
    {"gadgetValue", methodOf<Gadget, &Widget::getValue>},
};

class BindingTest : public ScriptTest {
 protected:
  // The order matters: the base fixture supplies the Lua state, the type names are declared next,
  // and Widget is defined before Gadget, which names it as its base. Both classes are defined
  // between beginGlobals and endGlobals.
  void SetUp() override {
    ScriptTest::SetUp();
    declareTypes(L, {"Widget", "Gadget"});
    beginGlobals(L);
    defineClass<Widget>(L, "Widget", "Ref", kWidget);
    defineClass<Gadget>(L, "Gadget", "Widget", kGadget);
    endGlobals(L);
    defineGlobalFunction(L, "add", globalFunction<&add>);
    widget_ = Widget::create();
    // With no type name given, the object goes in under its own type. It is left on the stack, and
    // lua_setglobal pops it.
    engine_->pushObject(widget_, nullptr);
    lua_setglobal(L, "w");
  }
  // Not an owning pointer: create() left the object to the autorelease pool.
  Widget* widget_ = nullptr;
};

// tolua_error raises through luaL_error, so the text follows the caller's position.
std::string argumentFailure(const char* function, int position, const char* found,
                            const char* expected) {
  // Lua shows the chunk name inside [string "..."], followed by the line number. The 1 is fixed,
  // so the code of a case must raise its error on the first line.
  return std::string("[string \"[string]\"]:1: error in function '") + function +
         "'.\n     argument #" + std::to_string(position) + " is '" + found + "'; '" + expected +
         "' expected.\n";
}

// Positions count self as argument 1, so the first value in w:setValue('abc') is argument 2. A
// missing argument is reported as found '[no object]'; a surplus one as '[no object]' expected, at
// the first position past the end.
TEST_F(BindingTest, ArgumentFailuresCarryTheRuntimesExactTexts) {
  const struct {
    const char* code;
    std::string expected;
  } cases[] = {
      {"w:setValue('abc')", argumentFailure("setValue", 2, "string", "number")},
      {"w:setValue()", argumentFailure("setValue", 2, "[no object]", "number")},
      {"w:setValue(1, 2)", argumentFailure("setValue", 3, "number", "[no object]")},
      {"w:getValue(w)", argumentFailure("getValue", 2, "Widget", "[no object]")},
      {"w:setFlag(1)", argumentFailure("setFlag", 2, "number", "boolean")},
      {"w:setName({})", argumentFailure("setName", 2, "table", "string")},
      {"w:setTarget(5)", argumentFailure("setTarget", 2, "number", "Widget")},
      {"w:setTarget(Point:new(1, 2))", argumentFailure("setTarget", 2, "Point", "Widget")},
      {"w:setRequired(nil)", argumentFailure("setRequired", 2, "nil", "value")},
      {"w:setPoint(nil)", argumentFailure("setPoint", 2, "nil", "value")},
      {"w:setHandler(nil)", argumentFailure("setHandler", 2, "nil", "value")},
      {"w:setHandler({})", argumentFailure("setHandler", 2, "table", "[not function]")},
      {"w:raw('text')", argumentFailure("raw", 2, "string", "userdata")},
      {"w.getValue(5)", argumentFailure("getValue", 1, "number", "Widget")},
      {"w.getValue(Point:new(0, 0))", argumentFailure("getValue", 1, "Point", "Widget")},
      {"Widget.create()", argumentFailure("create", 1, "[no object]", "Widget")},
      {"Widget.create(1)", argumentFailure("create", 1, "number", "Widget")},
      {"Widget:create(1)", argumentFailure("create", 2, "number", "[no object]")},
      // A class function takes only its own class table, not a derived one.
      {"Gadget.create(Widget)", argumentFailure("create", 1, "class Widget", "Gadget")},
      {"add(1)", argumentFailure("add", 2, "[no object]", "number")},
      {"add(1, 2, 3)", argumentFailure("add", 3, "number", "[no object]")},
      // Overloads: when none matches, the last one's failure is reported.
      {"w:pick('x')", argumentFailure("pick", 2, "string", "Point")},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.code), c.expected) << c.code;
  // A field is set from tolua's __newindex (a C function), so no position comes first.
  EXPECT_EQ(errorOf("local p = Point:new(0, 0) p.x = 'abc'"),
            "invalid type in variable assignment.\n     value is 'string'; 'number' expected.\n");
}

TEST_F(BindingTest, InheritedClassFunctionRefusesTheDerivedTable) {
  // Widget's create reached with the Gadget table in front: the check wants Widget's own table.
  EXPECT_EQ(errorOf("local f = Widget.create; f(Gadget)"),
            argumentFailure("create", 1, "class Gadget", "Widget"));
}

TEST_F(BindingTest, SelfFailureOnNilInstance) {
  // nil passes the type check of an object argument and is caught later, as a null self. That is
  // why this text differs from an argument failure and has no source position in front.
  EXPECT_EQ(errorOf("Widget.getValue(nil)"), "invalid 'self' in function 'getValue'");
  EXPECT_EQ(errorOf("w.setValue(nil, 3)"), "invalid 'self' in function 'setValue'");
}

TEST_F(BindingTest, SelfFailureComesAfterConversionSoAHandlerIsStored) {
  int before = ScriptHandlers::lastId();
  EXPECT_EQ(errorOf("w.setHandler(nil, function() end)"),
            "invalid 'self' in function 'setHandler'");
  // The function argument was converted, and so stored, before the null self was noticed: the
  // failed call used up one id.
  EXPECT_EQ(ScriptHandlers::lastId(), before + 1);
  // An argument failure stores nothing.
  errorOf("w:setHandler({})");
  EXPECT_EQ(ScriptHandlers::lastId(), before + 1);
  run("w:setHandler(function() return 5 end)");
  // The id is before + 2: one went to the failed call above and one to this call, while the
  // refused table took none.
  EXPECT_EQ(widget_->handler, before + 2);
  EXPECT_EQ(engine_->executeFunctionByHandler(widget_->handler, 0), 5);
}

// The fraction is dropped, so 3.9 gives 3 and -3.9 gives -3. Values beyond int stop at its limits
// and NaN gives 0; a plain C++ cast would be undefined for those.
TEST_F(BindingTest, NumbersAcceptNumericStringsAndTruncateTowardZero) {
  const struct {
    const char* arg;
    int expected;
  } cases[] = {
      {"12", 12},   {"'12'", 12},      {"3.9", 3},         {"-3.9", -3},
      {"' 7 '", 7}, {"1e20", INT_MAX}, {"-1e20", INT_MIN}, {"0/0", 0},
  };
  for (const auto& c : cases) {
    run(std::string("w:setValue(") + c.arg + ")");
    EXPECT_EQ(widget_->value, c.expected) << c.arg;
  }
}

// nil means something different for each kind: a null pointer for C text, an empty view for
// string_view, false for bool and a null pointer for an object.
TEST_F(BindingTest, TextBoolAndObjectKindsConvertNilAsDocumented) {
  run("w:setName(nil)");
  EXPECT_TRUE(widget_->nameWasNull);
  run("w:setName(42)");
  EXPECT_EQ(widget_->name, "42");
  EXPECT_FALSE(widget_->nameWasNull);
  // A view sees the whole string (a zero byte included), a number's text, and "" for nil.
  const struct {
    const char* arg;
    std::string expected;
  } views[] = {{"'a\\0b'", std::string("a\0b", 3)}, {"42", "42"}, {"nil", ""}};
  // Each arg is Lua source, so the doubled backslash reaches Lua as the escape \0. The expected
  // text is built with a length of 3, because a bare literal would end at its zero byte.
  for (const auto& c : views) {
    run(std::string("w:setNameView(") + c.arg + ")");
    EXPECT_EQ(widget_->name, c.expected) << c.arg;
  }

  // Set to true first, so that the false from nil below is a visible change.
  run("w:setFlag(true)");
  EXPECT_TRUE(widget_->flag);
  run("w:setFlag(nil)");
  EXPECT_FALSE(widget_->flag);

  run("w:setTarget(nil)");
  EXPECT_EQ(widget_->target, nullptr);
  run("g = Gadget:create() w:setTarget(g)");  // a derived value passes the base's check
  ASSERT_NE(widget_->target, nullptr);
  EXPECT_NE(dynamic_cast<Gadget*>(widget_->target), nullptr);
  run("w:setRequired(w)");
  EXPECT_EQ(widget_->required, widget_);

  run("w:setPoint(Point:new(3, -4))");
  EXPECT_EQ(widget_->point, engine::Point(3, -4));
}

TEST_F(BindingTest, TextValuesComeBackAfterTheResult) {
  // Three values come back: the int 9, then the first text, where nil became "" and gained "!",
  // then the second text "b" as it went in.
  run("w:setValue(9) r = {w:echo(nil, 'b')}");
  EXPECT_EQ(eval("#r"), "3");
  EXPECT_EQ(eval("r[1] .. '|' .. r[2] .. '|' .. r[3]"), "9|!|b");
}

TEST_F(BindingTest, OptionalTextRawDataAndValueResults) {
  EXPECT_EQ(eval("w:optional()"), "<left out>");
  EXPECT_EQ(eval("w:optional('given')"), "given");
  EXPECT_EQ(eval("w:optional(nil)"), "<left out>");
  EXPECT_EQ(errorOf("w:optional('a', 'b')"),
            argumentFailure("optional", 3, "string", "[no object]"));

  EXPECT_EQ(eval("w:raw(nil)"), "false");
  EXPECT_EQ(eval("w:raw(w)"), "true");

  // The Point is returned by value and reaches the script as a Point object with its fields
  // readable: 1.5 + 2 = 3.5.
  EXPECT_EQ(eval("w:makePoint(1.5, 2).x + w:makePoint(1.5, 2).y"), "3.5");
  EXPECT_EQ(eval("tolua.type(w:makePoint(0, 0))"), "Point");
  EXPECT_EQ(eval("w:pick(4)"), "number 4");
  EXPECT_EQ(eval("w:pick(Point:new(0, 0))"), "point");
  EXPECT_EQ(eval("add('2', 3)"), "5");
}

TEST_F(BindingTest, DerivedObjectsFindBaseFunctionsAndKeepTheirType) {
  run("g = Gadget:create() g:setValue(4)");
  EXPECT_EQ(eval("g:getValue()"), "4");
  EXPECT_EQ(eval("tolua.type(g)"), "Gadget");
  // A Gadget returned as Widget* is pushed under its own type, as the same userdata.
  EXPECT_EQ(eval("tolua.type(g:self())"), "Gadget");
  // rawequal bypasses metamethods, so true means one and the same userdata and not two wrappers
  // that compare equal.
  EXPECT_EQ(eval("rawequal(g:self(), g)"), "true");
  EXPECT_EQ(eval("rawequal(w:self(), w)"), "true");
}

TEST_F(BindingTest, InheritedFunctionBoundOnADerivedClassChecksThatClass) {
  run("g = Gadget:create() g:setValue(6)");
  EXPECT_EQ(eval("g:gadgetValue()"), "6");
  // The function comes from Widget, yet a plain Widget is refused, because it was bound through
  // methodOf for Gadget.
  EXPECT_EQ(errorOf("Gadget.gadgetValue(w)"),
            argumentFailure("gadgetValue", 1, "Widget", "Gadget"));
}

TEST_F(BindingTest, NativeExceptionsBecomeScriptErrors) {
  // The wrapper catches the C++ exception and raises a Lua error from the function's script name
  // and what(), so no C++ exception has to unwind through Lua's frames.
  EXPECT_EQ(errorOf("w:throwing()"), "throwing: native error: boom");
  EXPECT_EQ(eval("w:getValue()"), "0") << "the state is still usable";
}

}  // namespace
