// The script engine: one embedded Lua 5.1 state with the binding runtime and the engine's own
// bindings, running strings and files and calling script handlers by id.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct lua_State;

namespace engine {

class Node;
class Ref;

// Every call runs on the main thread. Script errors never escape: they are logged (with a
// traceback for handlers) and the call returns a failure code, so the frame loop goes on.
class LuaEngine {
 public:
  // The default engine, created on the first call with the engine's own bindings open. It lives
  // until destroyDefaultEngine() (or the process end).
  static LuaEngine* defaultEngine();
  // Closes the default engine (tests, shutdown); the next defaultEngine() makes a new one.
  static void destroyDefaultEngine();
  // The engine that node events and engine callbacks go to (null until one is set).
  static void setActiveEngine(LuaEngine* engine);
  static LuaEngine* activeEngine();
  // The live engine whose state is L, or null (the state was closed, or is not an engine's).
  // Native callbacks that hold a state and a handler id look their engine up through it, so a
  // callback that outlives its engine does nothing.
  static LuaEngine* forState(lua_State* L);

  // A fresh state: standard libraries, tolua++, the engine's own bindings; package.path holds no
  // entry from the environment (LUA_PATH is ignored) and package.cpath is empty. Installs the
  // node hooks, so node events reach node script handlers and a dying node frees its handler.
  LuaEngine();
  ~LuaEngine();
  LuaEngine(const LuaEngine&) = delete;
  LuaEngine& operator=(const LuaEngine&) = delete;

  lua_State* getLuaState() const { return L_; }

  // Runs a chunk; returns 0 on success, 1 on a compile or run error (logged). `chunkName` names
  // the chunk in error messages.
  int runString(const std::string& code, const char* chunkName = "[string]");
  // Resolves the name through FileUtils' search paths, reads the file and runs it (chunk name
  // "@FULLPATH", so errors name the file). Returns 0 on success, 1 when the file is missing or
  // fails (logged).
  int runFile(const std::string& path);
  // Appends "DIR/?.lua" after the entries already in package.path.
  void addSearchPath(const std::string& directory);

  // Pushes for the next executeFunctionByHandler: a string, a number, a table {s1, s2, ...}
  // (array of strings), an engine object (tracked push; typeName null means its dynamic type).
  void pushString(const std::string& value);
  void pushNumber(double value);
  void pushTableOfStrings(const std::vector<std::string>& values);
  void pushObject(Ref* object, const char* typeName);
  // Pushes a table with one string field per pair ({name = value, ...}), e.g. a login result.
  void pushTableOfNamedStrings(const std::vector<std::pair<std::string, std::string>>& fields);

  // Sets a global to a string value through the API, so no text of the value is ever parsed.
  void setGlobalString(const char* name, const std::string& value);
  // Sets a global to a plain native function (no upvalues).
  void setGlobalFunction(const char* name, int (*function)(lua_State*));

  // Calls the handler `id` with the `nargs` values on top of the stack (which it pops). Returns
  // the handler's first result as an integer (booleans give 1/0), 0 when it returns nothing or
  // fails. An unknown or removed id is logged and the arguments are dropped (an id handed out
  // before this engine existed is logged as one of a closed state, not as a script error). An error
  // inside the handler is logged with its traceback; the call returns 0.
  int executeFunctionByHandler(int id, int nargs);
  // Shorthands of the three common calls: no argument, one string, one table of strings.
  int executeFunctionByHandler(int id) { return executeFunctionByHandler(id, 0); }
  int executeFunctionWithString(int id, const std::string& value);
  int executeFunctionWithTableOfStrings(int id, const std::vector<std::string>& values);
  // Forgets the handler; unknown ids are ignored.
  void removeScriptHandler(int id);
  // Stores the function at stack `index` as a handler; returns its new id, or 0 (nothing stored,
  // no id used) when the value there is not a function.
  int storeHandler(int index);

  // Calls the node's own script handler (node:registerScriptHandler, Node::setScriptHandler)
  // with the event name ("enter", "exit", ...). Returns the handler's result, 0 when the node
  // has none. (Nodes report their own events to their handlers without it, through the node
  // hooks this engine installs.)
  int executeNodeEvent(Node* node, const char* event);

  // Empties the script stack.
  void clean();
  int stackSize() const;

 private:
  int callOnStack(int nargs, int nresults);

  lua_State* L_;
  int firstHandlerId_;  // ids below it were handed out to earlier states
  int tracebackRef_;    // registry reference of the error handler every call runs under
};

}  // namespace engine
