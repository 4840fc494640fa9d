// HostCall: look up a static host method, log the lookup's outcome, call it.
#include "HostCall.h"

#include "engine/base/Log.h"
#include "engine/jni/JniHelper.h"

namespace HostCall {
namespace {

// The lookup step shared by every host call; on success the caller owns info.classID.
bool lookUp(engine::JniMethodInfo& info, const char* method, const char* signature,
            Logging logging) {
  const bool found = engine::JniHelper::getStaticMethodInfo(info, kHostClass, method, signature);
  if (logging == Logging::kLookup) {
    if (found) {
      engine::log("host method %s%s: ok...", method, signature);
    } else {
      engine::log("host method %s%s: lookup failed, error...", method, signature);
    }
  }
  return found;
}

}  // namespace

bool callVoid(const char* method, Logging logging) {
  engine::JniMethodInfo info;
  if (!lookUp(info, method, "()V", logging)) return false;
  info.env->CallStaticVoidMethod(info.classID, info.methodID);
  // A Java exception left pending would make the next JNI call on this thread undefined.
  engine::JniHelper::checkAndClearException(info.env, method);
  info.env->DeleteLocalRef(info.classID);
  return true;
}

int callInt(const char* method, int fallback) {
  engine::JniMethodInfo info;
  if (!lookUp(info, method, "()I", Logging::kLookup)) return fallback;
  int result = info.env->CallStaticIntMethod(info.classID, info.methodID);
  if (engine::JniHelper::checkAndClearException(info.env, method)) result = fallback;
  info.env->DeleteLocalRef(info.classID);
  return result;
}

}  // namespace HostCall
