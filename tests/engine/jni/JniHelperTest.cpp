// Tests the engine's JNI support against a real in-process Java VM.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/base/Log.h"
#include "engine/jni/JniHelper.h"

namespace {

using engine::JniHelper;
using engine::JniMethodInfo;

// One VM per test process (a process can create only one).
JavaVM* sharedVm() {
  // The lambda runs on the first call only, and later calls return the stored pointer. A failed
  // creation is stored as null and not tried again.
  static JavaVM* vm = [] {
    JavaVM* created = nullptr;
    JNIEnv* env = nullptr;
    JavaVMOption options[1];
    options[0].optionString = const_cast<char*>("-Xrs");  // leave the signals to the test
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_8;
    args.nOptions = 1;
    args.options = options;
    // With JNI_FALSE an option the VM does not know makes the creation fail instead of being
    // skipped.
    args.ignoreUnrecognized = JNI_FALSE;
    if (JNI_CreateJavaVM(&created, reinterpret_cast<void**>(&env), &args) != JNI_OK)
      return static_cast<JavaVM*>(nullptr);
    return created;
  }();
  return vm;
}

// Collects log lines while it lives and puts the earlier sink back in its destructor, which also
// runs when a failed ASSERT leaves the test early. The sink holds this, so the object must stay
// where it was constructed.
class CapturedLog {
 public:
  CapturedLog() {
    previous_ = engine::setLogSink([this](const std::string& line) { lines_.push_back(line); });
  }
  ~CapturedLog() { engine::setLogSink(previous_); }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  engine::LogSink previous_;
  std::vector<std::string> lines_;
};

// A valid surrogate pair becomes one code point: D83D DE00 is 0x10000 + 0x3D * 0x400 + 0x200 =
// U+1F600, four bytes in UTF-8. A surrogate without its partner becomes U+FFFD (EF BF BD), and the
// text around it is kept, as the x in two of the rows shows.
TEST(JniHelperUtf16, ConvertsToStandardUtf8) {
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"\u52a0\u8f7d", "\xe5\x8a\xa0\xe8\xbd\xbd"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},  // surrogate pair → one four-byte sequence
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},  // U+0000 stays one zero byte
      {u"\xD800x", "\xef\xbf\xbdx"},                         // unpaired high surrogate
      {u"x\xDC00", "x\xef\xbf\xbd"},                         // unpaired low surrogate
      {u"\xD800", "\xef\xbf\xbd"},                           // high surrogate at the end
  };
  for (const Case& c : cases) {
    // jchar and char16_t are different types, so the units are copied instead of casting the
    // pointer. The length is passed separately, which lets the row with U+0000 through whole.
    std::vector<jchar> units(c.in.begin(), c.in.end());
    EXPECT_EQ(JniHelper::utf16ToUtf8(units.data(), units.size()), c.out);
  }
}

// In the malformed rows every byte gets its own U+FFFD: the cut E5 8A gives two, the encoded
// surrogate ED A0 80 three, and F4 90 80 80 four. An embedded zero byte is ordinary text and does
// not end the conversion.
TEST(JniHelperUtf8, ConvertsToUtf16) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"\xe5\x8a\xa0\xe8\xbd\xbd", u"\u52a0\u8f7d"},
      {"\xf0\x9f\x98\x80", u"\U0001F600"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"\xff", u"\xFFFD"},                                // never a UTF-8 byte
      {"\xe5\x8a", u"\xFFFD\xFFFD"},                      // cut short
      {"\xc0\xaf", u"\xFFFD\xFFFD"},                      // overlong '/'
      {"\xed\xa0\x80", u"\xFFFD\xFFFD\xFFFD"},            // an encoded surrogate
      {"\xf4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},  // past U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(JniHelper::utf8ToUtf16(c.in), c.out) << c.in;
}

TEST(JniHelperNoVm, LookupFailsWithoutAVm) {
  // Clears the VM explicitly, so the result does not depend on which tests ran before.
  JniHelper::setJavaVM(nullptr);
  EXPECT_EQ(JniHelper::getEnv(), nullptr);
  JniMethodInfo info;
  EXPECT_FALSE(JniHelper::getStaticMethodInfo(info, "java/lang/System", "nanoTime", "()J"));
  EXPECT_EQ(info.env, nullptr);
  EXPECT_EQ(info.methodID, nullptr);
  // A null env is accepted together with a null string and gives an empty result.
  EXPECT_EQ(JniHelper::jstringToString(nullptr, nullptr), "");
}

// Lends the shared VM to JniHelper for one test and takes it away again afterwards. If the VM
// could not be created, the ASSERT in SetUp keeps the test body from running, while TearDown still
// does.
class JniHelperVm : public ::testing::Test {
 protected:
  void SetUp() override {
    vm_ = sharedVm();
    ASSERT_NE(vm_, nullptr);
    JniHelper::setJavaVM(vm_);
  }
  void TearDown() override { JniHelper::setJavaVM(nullptr); }
  JavaVM* vm_ = nullptr;
};

TEST_F(JniHelperVm, KeepsTheVm) { EXPECT_EQ(JniHelper::getJavaVM(), vm_); }

TEST_F(JniHelperVm, LookupTable) {
  struct Case {
    const char* cls;
    const char* name;
    const char* sig;
    bool found;
  } cases[] = {
      {"java/lang/System", "nanoTime", "()J", true},
      {"java/lang/Integer", "parseInt", "(Ljava/lang/String;)I", true},
      {"java/lang/System", "nanoTime", "()I", false},      // wrong signature
      {"java/lang/System", "noSuchMethod", "()V", false},  // no such method
      {"cn/quil/missing/Nothing", "login", "()V", false},  // no such class
      {"java/lang/String", "length", "()I", false},        // instance method, not static
  };
  for (const Case& c : cases) {
    // A fresh info for each row, so the null checks after a failed lookup cannot be upset by
    // values from the row before.
    JniMethodInfo info;
    bool found = JniHelper::getStaticMethodInfo(info, c.cls, c.name, c.sig);
    EXPECT_EQ(found, c.found) << c.cls << "." << c.name << c.sig;
    JNIEnv* env = JniHelper::getEnv();
    ASSERT_NE(env, nullptr);
    // A failed lookup must not leave an exception pending for the next JNI call.
    EXPECT_FALSE(env->ExceptionCheck()) << c.name;
    if (found) {
      EXPECT_EQ(info.env, env);
      EXPECT_NE(info.classID, nullptr);
      EXPECT_NE(info.methodID, nullptr);
      // The class reference belongs to the caller. No native method returns to Java here, which
      // would free local references, so each one found is deleted by hand.
      env->DeleteLocalRef(info.classID);
    } else {
      EXPECT_EQ(info.classID, nullptr);
      EXPECT_EQ(info.methodID, nullptr);
    }
  }
}

TEST_F(JniHelperVm, FoundMethodCanBeCalled) {
  JniMethodInfo info;
  ASSERT_TRUE(JniHelper::getStaticMethodInfo(info, "java/lang/Integer", "parseInt",
                                             "(Ljava/lang/String;)I"));
  jstring text = info.env->NewStringUTF("1234");
  EXPECT_EQ(info.env->CallStaticIntMethod(info.classID, info.methodID, text), 1234);
  info.env->DeleteLocalRef(text);
  info.env->DeleteLocalRef(info.classID);
}

TEST_F(JniHelperVm, AttachesOtherThreads) {
  // The worker only sets these flags; they are read after join(), so the two threads never touch
  // them at the same time.
  bool wasDetached = false, attached = false, lookedUp = false;
  std::thread worker([&] {
    JNIEnv* probe = nullptr;
    // A new native thread is unknown to the VM, so GetEnv answers JNI_EDETACHED. This has to be
    // probed before getEnv(), which attaches the thread.
    wasDetached = vm_->GetEnv(reinterpret_cast<void**>(&probe), JNI_VERSION_1_4) == JNI_EDETACHED;
    JNIEnv* env = JniHelper::getEnv();
    attached = env != nullptr &&
               vm_->GetEnv(reinterpret_cast<void**>(&probe), JNI_VERSION_1_4) == JNI_OK &&
               probe == env;
    // A second request reuses the attachment.
    attached = attached && JniHelper::getEnv() == env;
    JniMethodInfo info;
    lookedUp = JniHelper::getStaticMethodInfo(info, "java/lang/System", "nanoTime", "()J");
    if (lookedUp) info.env->DeleteLocalRef(info.classID);
  });
  worker.join();
  EXPECT_TRUE(wasDetached);
  EXPECT_TRUE(attached);
  EXPECT_TRUE(lookedUp);
}

TEST_F(JniHelperVm, StringConversion) {
  JNIEnv* env = JniHelper::getEnv();
  ASSERT_NE(env, nullptr);
  // One ASCII unit, a zero, a surrogate pair and a CJK unit: 1 + 1 + 4 + 3 = 9 bytes of UTF-8.
  // Both NewString and the expected std::string are given a length, because the zero would
  // otherwise end the text.
  const jchar units[] = {u'a', 0, 0xD83D, 0xDE00, 0x6D4B};
  jstring text = env->NewString(units, 5);
  // Starts as the opposite of the expected answer, so the check below passes only if the call
  // really writes the flag.
  bool wasNull = true;
  EXPECT_EQ(JniHelper::jstringToString(env, text, &wasNull),
            std::string("a\0\xf0\x9f\x98\x80\xe6\xb5\x8b", 9));
  EXPECT_FALSE(wasNull);
  env->DeleteLocalRef(text);
  // The result is "" for a null string as for an empty one; wasNull is what tells them apart.
  EXPECT_EQ(JniHelper::jstringToString(env, nullptr, &wasNull), "");
  EXPECT_TRUE(wasNull);
}

TEST_F(JniHelperVm, NewStringRoundTrips) {
  JNIEnv* env = JniHelper::getEnv();
  ASSERT_NE(env, nullptr);
  const std::string text = "\xe8\xbf\x99\xe6\x98\xaf zentor \xf0\x9f\x98\x80";
  // The text is standard UTF-8 with a four-byte character. JNI's own NewStringUTF expects modified
  // UTF-8, which has no four-byte form, so newString() is tested with just the input where the two
  // differ.
  jstring java = JniHelper::newString(env, text);
  ASSERT_NE(java, nullptr);
  EXPECT_EQ(env->GetStringLength(java), 12);  // 2 CJK + 8 ASCII + one surrogate pair
  EXPECT_EQ(JniHelper::jstringToString(env, java), text);
  env->DeleteLocalRef(java);
}

TEST_F(JniHelperVm, ClearsAndLogsExceptions) {
  CapturedLog log;
  JniMethodInfo info;
  ASSERT_TRUE(JniHelper::getStaticMethodInfo(info, "java/lang/Integer", "parseInt",
                                             "(Ljava/lang/String;)I"));
  jstring text = info.env->NewStringUTF("not a number");
  // The return value is ignored because it means nothing while an exception is pending. The
  // exception must be cleared before ordinary JNI calls are made again.
  info.env->CallStaticIntMethod(info.classID, info.methodID, text);
  EXPECT_TRUE(JniHelper::checkAndClearException(info.env, "parseInt"));
  EXPECT_FALSE(info.env->ExceptionCheck());
  // With nothing pending the check returns false and logs nothing, so exactly one line is expected
  // below.
  EXPECT_FALSE(JniHelper::checkAndClearException(info.env, "parseInt"));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("parseInt"), std::string::npos);
  EXPECT_NE(log.lines()[0].find("NumberFormatException"), std::string::npos);
  info.env->DeleteLocalRef(text);
  info.env->DeleteLocalRef(info.classID);
}

}  // namespace
