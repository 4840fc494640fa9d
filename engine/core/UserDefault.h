// The key-value settings store (strings and integers), kept in the writable directory.
//
// File: <writable path>UserDefault.txt, UTF-8 text in the format of SettingsText.h (a header
// line, then one escaped "key=value" line per entry, sorted by key). Integers are stored as
// decimal text. Unreadable lines are skipped with a log line.
//
// Every set writes the whole file: to "UserDefault.txt.tmp", fsync, rename over the old file,
// fsync the directory; so a crash at any moment leaves either the old or the new file whole.
// Main thread (the store is also behind a mutex, so a stray call from elsewhere is harmless).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace engine {

class UserDefault {
 public:
  static UserDefault* getInstance();
  static void destroyInstance();

  // The stored string, or `defaultValue` when the key is absent.
  std::string getStringForKey(const char* key, const std::string& defaultValue = "");
  // The stored integer, or `defaultValue` when absent or not an integer.
  int getIntegerForKey(const char* key, int defaultValue = 0);
  // Store and save at once; a failed save is logged and the value stays in memory.
  void setStringForKey(const char* key, const std::string& value);
  void setIntegerForKey(const char* key, int value);
  // Saves the current state; returns false (logged) when the file could not be replaced.
  bool flush();

  // Full path of the file, in FileUtils' writable directory at the time of the call. When the
  // writable directory changes, the store reloads from the new place on next use.
  static std::string getFilePath();

  // Called after the new file is written and synced, just before it is renamed into place.
  // For crash tests only.
  static void setBeforeRenameHook(std::function<void()> hook);

 private:
  UserDefault() = default;
  void ensureLoaded();
  void load(const std::string& path);
  bool save();

  std::mutex mutex_;
  std::string loadedPath_;
  bool loaded_ = false;
  std::map<std::string, std::string> values_;
};

}  // namespace engine
