// The application object: registration of the one delegate and the host-facing run call.
#include "engine/jni/Application.h"

#include <cstdlib>
#include <cstring>

#include "engine/base/Log.h"
#include "engine/scene/Director.h"

namespace engine {
namespace {
// Holds the pointer to the registered application, which the constructor sets, the destructor
// clears and getInstance returns. Around it, run turns the launch handler's result into an
// exit-style code, the frame interval passes straight to the director, and the language is worked
// out afresh from the environment on each call.
Application* g_application = nullptr;
}

Application::Application() {
  ENGINE_ASSERT(g_application == nullptr, "a second Application replaces the first");
  g_application = this;
}

Application::~Application() {
  // Destroying an object that is no longer the registered one must leave the current registration
  // alone.
  if (g_application == this) g_application = nullptr;
}

Application* Application::getInstance() { return g_application; }

int Application::run() {
  if (!applicationDidFinishLaunching()) {
    log("Application: the launch handler failed");
    return 1;
  }
  return 0;
}

void Application::setAnimationInterval(double seconds) {
  Director::getInstance()->setAnimationInterval(seconds);
}

Application::LanguageType Application::getCurrentLanguage() {
  const char* locale = nullptr;
  // The first variable that is set and not empty decides alone: an empty LC_ALL with LANG
  // "de_DE.UTF-8" gives GERMAN.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      locale = value;
      break;
    }
  }
  if (!locale) return LanguageType::ENGLISH;
  static const struct {
    const char* prefix;
    LanguageType language;
  } kLanguages[] = {
      {"en", LanguageType::ENGLISH}, {"zh", LanguageType::CHINESE}, {"fr", LanguageType::FRENCH},
      {"it", LanguageType::ITALIAN}, {"de", LanguageType::GERMAN},  {"es", LanguageType::SPANISH},
      {"ru", LanguageType::RUSSIAN}, {"ko", LanguageType::KOREAN},  {"ja", LanguageType::JAPANESE},
  };
  for (const auto& entry : kLanguages) {
    // Two letters are compared, so "zh_TW" and "zh_CN" both give CHINESE, while "pt_BR" matches no
    // entry and ends as OTHER.
    if (std::strncmp(locale, entry.prefix, 2) == 0) return entry.language;
  }
  // "C" and "POSIX" are the untranslated defaults.
  if (std::strcmp(locale, "C") == 0 || std::strncmp(locale, "C.", 2) == 0 ||
      std::strcmp(locale, "POSIX") == 0)
    return LanguageType::ENGLISH;
  return LanguageType::OTHER;
}

Application::Platform Application::getTargetPlatform() { return Platform::LINUX; }

}  // namespace engine
