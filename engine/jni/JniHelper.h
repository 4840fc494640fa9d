// The engine's JNI support: keeps the Java VM and looks up static methods of host classes.
#pragma once

#include <jni.h>

#include <cstddef>
#include <string>

namespace engine {

// What a successful static-method lookup hands back. `classID` is a local reference owned by
// the caller: release it with env->DeleteLocalRef once the call is made (threads attached by
// the engine have no Java frame that would free it).
struct JniMethodInfo {
  JNIEnv* env = nullptr;
  jclass classID = nullptr;
  jmethodID methodID = nullptr;
};

class JniHelper {
 public:
  // Keeps the VM for every later host call (JNI_OnLoad). A null VM forgets it.
  static void setJavaVM(JavaVM* vm);
  static JavaVM* getJavaVM();

  // The JNI environment of the calling thread, attaching the thread to the VM if it is not yet
  // attached (it is detached again when the thread ends). Null when no VM is kept or attaching
  // fails; the failure is logged.
  static JNIEnv* getEnv();

  // Looks up the static method `name` with JNI signature `signature` on the class `className`
  // (slash-separated, e.g. "cn/quil/zentor/Zentor"). On success fills `info` and returns true.
  // On failure (no VM, no class, no such method) clears the pending Java exception, leaves
  // `info` empty and returns false; the caller logs the outcome it reports.
  static bool getStaticMethodInfo(JniMethodInfo& info, const char* className, const char* name,
                                  const char* signature);

  // Clears and logs a pending Java exception after a call into Java; true if there was one.
  static bool checkAndClearException(JNIEnv* env, const char* what);

  // The text of a Java string as standard UTF-8 (supplementary characters as four-byte
  // sequences, U+0000 as a zero byte; an unpaired surrogate becomes U+FFFD). A null string
  // gives "" and sets *wasNull when given.
  static std::string jstringToString(JNIEnv* env, jstring text, bool* wasNull = nullptr);

  // The same conversion from UTF-16 code units, separate so it can be tested without a VM.
  static std::string utf16ToUtf8(const jchar* units, size_t count);

  // A new local Java string from UTF-8 text (each malformed byte becomes U+FFFD); null when the
  // VM cannot allocate it (the pending exception is cleared).
  static jstring newString(JNIEnv* env, const std::string& utf8);
  static std::u16string utf8ToUtf16(const std::string& utf8);
};

}  // namespace engine
