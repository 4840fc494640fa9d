// Shared pieces of the start-up tests (see the header).
#include "StartupTestSupport.h"

#include <lua.hpp>

#include "engine/jni/JniHelper.h"
#include "engine/script/LuaEngine.h"

namespace startup_test {

// Supplies the start-up tests with a Java VM, call counts from a recording host class, a log
// capture and handlers made from Lua source. The VM is created on the first call and kept for the
// process; the host helpers reach it through JniHelper, so sharedVm() has to come first. Without
// an environment or the class, hostCalls gives -1 and resetHost does nothing. The Lua helpers work
// on the one default engine and put its stack top back on every path.
JavaVM* sharedVm() {
  static JavaVM* vm = [] {
    // Static because options[1] points into its characters, which must outlive this lambda's
    // locals.
    static std::string classPath = std::string("-Djava.class.path=") + STARTUP_RECORDER_CLASSPATH;
    JavaVM* created = nullptr;
    JNIEnv* env = nullptr;
    JavaVMOption options[2];
    options[0].optionString = const_cast<char*>("-Xrs");  // leave the signals to the test
    options[1].optionString = const_cast<char*>(classPath.c_str());
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_8;
    args.nOptions = 2;
    args.options = options;
    args.ignoreUnrecognized = JNI_FALSE;
    if (JNI_CreateJavaVM(&created, reinterpret_cast<void**>(&env), &args) != JNI_OK) {
      // A failure is kept as well: later calls return null without trying again.
      return static_cast<JavaVM*>(nullptr);
    }
    return created;
  }();
  // Runs on every call, not just the first, so the engine gets this VM back even if something else
  // was set in between.
  engine::JniHelper::setJavaVM(vm);
  return vm;
}

namespace {

jclass hostClass(JNIEnv* env) { return env->FindClass("cn/quil/zentor/Zentor"); }

}  // namespace

int hostCalls(const char* name) {
  JNIEnv* env = engine::JniHelper::getEnv();
  if (!env) return -1;
  jclass cls = hostClass(env);
  if (!cls) return -1;
  jmethodID calls = env->GetStaticMethodID(cls, "calls", "(Ljava/lang/String;)I");
  jstring text = env->NewStringUTF(name);
  int count = env->CallStaticIntMethod(cls, calls, text);
  // A native thread does not return to Java after each call, so local references would pile up if
  // they were not deleted.
  env->DeleteLocalRef(text);
  env->DeleteLocalRef(cls);
  return count;
}

void resetHost(int version, bool versionThrows) {
  JNIEnv* env = engine::JniHelper::getEnv();
  if (!env) return;
  jclass cls = hostClass(env);
  if (!cls) return;
  // Comes before the two field writes, so that reset cannot undo them.
  env->CallStaticVoidMethod(cls, env->GetStaticMethodID(cls, "reset", "()V"));
  env->SetStaticIntField(cls, env->GetStaticFieldID(cls, "version", "I"), version);
  env->SetStaticBooleanField(cls, env->GetStaticFieldID(cls, "versionThrows", "Z"),
                             versionThrows ? JNI_TRUE : JNI_FALSE);
  env->DeleteLocalRef(cls);
}

jstring javaString(const std::string& text) {
  return engine::JniHelper::newString(engine::JniHelper::getEnv(), text);
}

CapturedLog::CapturedLog() {
  // The sink holds this object's address, so the object must stay in place until its destructor
  // runs.
  previous_ = engine::setLogSink([this](const std::string& line) { lines_.push_back(line); });
}

// Restores the sink found at construction, so nested captures must end in reverse order.
CapturedLog::~CapturedLog() { engine::setLogSink(previous_); }

int CapturedLog::count(const std::string& line) const {
  int n = 0;
  for (const auto& l : lines_) n += l == line ? 1 : 0;
  return n;
}

int CapturedLog::countContaining(const std::string& part) const {
  int n = 0;
  for (const auto& l : lines_) n += l.find(part) != std::string::npos ? 1 : 0;
  return n;
}

int makeHandler(const std::string& source) {
  engine::LuaEngine* script = engine::LuaEngine::defaultEngine();
  engine::LuaEngine::setActiveEngine(script);
  lua_State* L = script->getLuaState();
  const int top = lua_gettop(L);
  // Each step runs only if the one before it succeeded. On failure the stack holds an error
  // message or a result that is no function, and settop drops it.
  if (luaL_loadstring(L, source.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0 ||
      !lua_isfunction(L, -1)) {
    lua_settop(L, top);
    return 0;
  }
  // The function must still be on the stack here; it is popped only after it has been stored.
  const int id = script->storeHandler(-1);
  lua_settop(L, top);
  return id;
}

std::string evalString(const std::string& expression) {
  lua_State* L = engine::LuaEngine::defaultEngine()->getLuaState();
  const int top = lua_gettop(L);
  std::string chunk = "return " + expression;
  std::string out;
  if (luaL_loadstring(L, chunk.c_str()) == 0 && lua_pcall(L, 0, 1, 0) == 0 && !lua_isnil(L, -1)) {
    size_t n = 0;
    // The length keeps embedded zero bytes. The copy is made before settop, after which Lua may
    // collect the string.
    const char* s = lua_tolstring(L, -1, &n);
    if (s) out.assign(s, n);
  }
  lua_settop(L, top);
  return out;
}

}  // namespace startup_test
