// The engine's JNI support: one VM, per-thread environments, static-method lookup.
#include "engine/jni/JniHelper.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "engine/base/Log.h"

namespace engine {
namespace {

// Gives native code a usable JNI environment on whatever thread it runs, and converts text between
// Java's UTF-16 and standard UTF-8. The VM pointer is stored once and read by getEnv, which the
// method lookup relies on; setJavaVM has to come first, or both report failure. A thread attached
// by getEnv is marked through a thread-specific key whose destructor detaches it. Failed lookups
// and string calls clear their pending Java exception, so the caller can go on using JNI.
std::atomic<JavaVM*> g_vm{nullptr};
pthread_key_t g_detachKey;
pthread_once_t g_keyOnce = PTHREAD_ONCE_INIT;

// Runs when a thread that the engine attached ends: a thread that dies attached keeps the VM
// from shutting down.
void detachCurrentThread(void*) {
  // Runs only on threads where getEnv set the key, so threads that Java attached itself are not
  // detached here.
  if (JavaVM* vm = g_vm.load()) vm->DetachCurrentThread();
}

void makeKey() { pthread_key_create(&g_detachKey, detachCurrentThread); }

// Expects a code point up to U+10FFFF. The lead byte carries the top bits and each following byte
// six more: U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

void JniHelper::setJavaVM(JavaVM* vm) {
  // The key is created before the VM is published, so a thread that sees the VM in getEnv also
  // finds a valid key. Later calls replace the VM but keep the key.
  pthread_once(&g_keyOnce, makeKey);
  g_vm.store(vm);
}

JavaVM* JniHelper::getJavaVM() { return g_vm.load(); }

JNIEnv* JniHelper::getEnv() {
  JavaVM* vm = g_vm.load();
  if (!vm) return nullptr;
  JNIEnv* env = nullptr;
  jint rc = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4);
  // A thread that was already attached returns here without the key being set, leaving its
  // detaching to whoever attached it.
  if (rc == JNI_OK) return env;
  if (rc != JNI_EDETACHED) {
    log("JniHelper: GetEnv failed (%d)", static_cast<int>(rc));
    return nullptr;
  }
  if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) {
    log("JniHelper: failed to attach the current thread to the Java VM");
    return nullptr;
  }
  // Any non-null value makes the destructor run at thread exit.
  pthread_setspecific(g_detachKey, env);
  return env;
}

bool JniHelper::getStaticMethodInfo(JniMethodInfo& info, const char* className, const char* name,
                                    const char* signature) {
  // Cleared before the first check, so every failing return leaves no stale handles from an
  // earlier lookup.
  info = JniMethodInfo{};
  if (!className || !name || !signature) return false;
  JNIEnv* env = getEnv();
  if (!env) return false;
  jclass cls = env->FindClass(className);
  if (!cls) {
    env->ExceptionClear();
    return false;
  }
  jmethodID method = env->GetStaticMethodID(cls, name, signature);
  if (!method) {
    env->ExceptionClear();
    // The caller gets nothing to release on failure, so the class reference is dropped here.
    env->DeleteLocalRef(cls);
    return false;
  }
  info.env = env;
  info.classID = cls;
  info.methodID = method;
  return true;
}

bool JniHelper::checkAndClearException(JNIEnv* env, const char* what) {
  if (!env || !env->ExceptionCheck()) return false;
  jthrowable error = env->ExceptionOccurred();
  // The exception has to be cleared before the lookups below, since most JNI calls are not allowed
  // while one is pending. The local reference keeps the object usable.
  env->ExceptionClear();
  std::string text = "(no description)";
  if (error) {
    jclass throwable = env->FindClass("java/lang/Throwable");
    jmethodID toString =
        throwable ? env->GetMethodID(throwable, "toString", "()Ljava/lang/String;") : nullptr;
    if (toString) {
      auto description = static_cast<jstring>(env->CallObjectMethod(error, toString));
      // toString can itself throw or return null; the placeholder text is then logged instead.
      if (env->ExceptionCheck()) {
        env->ExceptionClear();
      } else if (description) {
        text = jstringToString(env, description);
        env->DeleteLocalRef(description);
      }
    } else {
      // Reached when the class or method lookup failed, which leaves a new exception pending.
      env->ExceptionClear();
    }
    if (throwable) env->DeleteLocalRef(throwable);
    env->DeleteLocalRef(error);
  }
  log("JniHelper: %s raised %s", what ? what : "a Java call", text.c_str());
  return true;
}

std::string JniHelper::jstringToString(JNIEnv* env, jstring text, bool* wasNull) {
  if (wasNull) *wasNull = (text == nullptr);
  if (!env || !text) return std::string();
  // GetStringUTFChars hands out modified UTF-8 (U+0000 as two bytes, supplementary characters
  // as two three-byte surrogates); go through UTF-16 to produce the standard form.
  jsize length = env->GetStringLength(text);
  const jchar* units = env->GetStringChars(text, nullptr);
  if (!units) {
    env->ExceptionClear();
    return std::string();
  }
  // The characters from GetStringChars need not end in a zero, so the length goes along; it counts
  // UTF-16 units, not characters.
  std::string out = utf16ToUtf8(units, static_cast<size_t>(length));
  env->ReleaseStringChars(text, units);
  return out;
}

std::string JniHelper::utf16ToUtf8(const jchar* units, size_t count) {
  std::string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    uint32_t u = units[i];
    // A high surrogate counts as half of a pair only if a low one follows within the input. D83D
    // DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600, and the extra step of the index consumes the
    // second unit.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      uint32_t low = units[++i];
      appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      appendUtf8(out, 0xFFFD);
    } else {
      appendUtf8(out, u);
    }
  }
  return out;
}

jstring JniHelper::newString(JNIEnv* env, const std::string& utf8) {
  if (!env) return nullptr;
  // NewStringUTF would read modified UTF-8 and reject four-byte sequences; build UTF-16.
  std::u16string units = utf8ToUtf16(utf8);
  // The explicit size lets zero characters inside the text survive.
  jstring text = env->NewString(reinterpret_cast<const jchar*>(units.data()),
                                static_cast<jsize>(units.size()));
  if (!text) env->ExceptionClear();
  return text;
}

std::u16string JniHelper::utf8ToUtf16(const std::string& utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t n = utf8.size();
  size_t i = 0;
  while (i < n) {
    unsigned char b = s[i];
    uint32_t cp = 0;
    size_t len = 0;
    // The smallest code point that needs this length; a lower result is an overlong form, such as
    // C0 80 for zero.
    uint32_t min = 0;
    if (b < 0x80) {
      cp = b, len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F, len = 2, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F, len = 3, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07, len = 4, min = 0x10000;
    }
    // The length stays 0 for a stray continuation byte or a lead byte from F8 up. The second test
    // rejects a sequence cut off by the end of the text before its bytes are read.
    bool ok = len != 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are malformed too.
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      out.push_back(u'\xFFFD');
      // Only one byte is skipped, so decoding can resume at a valid character right behind it. A
      // text ending in the cut-off E2 82 yields two replacement characters.
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // The remaining 20 bits are split in halves: U+1F600 leaves 0xF600, giving D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

}  // namespace engine
