// The game's deployment settings: one settings file read at start-up, then environment overrides.
//
// File: "key = value" lines; '#' starts a comment line; blank lines are ignored. The file is
// GAME_SETTINGS_FILE when that environment variable is set, otherwise "game.settings" in the
// working directory. A missing file leaves the defaults. Keys:
//   resource_host       host name or IPv4 address of the resource server (default "127.0.0.1");
//                       letters, digits, '.', '-' and '_' only.  Override: GAME_RESOURCE_HOST
//   package_public_key  Ed25519 public key that resource packages must be signed with, 64 hex
//                       digits; empty (the default) refuses every package.
//                       Override: GAME_PACKAGE_PUBLIC_KEY
// The resource server's scheme (http) and port (18020) are fixed; only tests move the port
// (GAME_TEST_RESOURCE_PORT, or setResourcePortForTests).
// A bad value is logged and ignored (the previous value stays).
#pragma once

#include <mutex>
#include <string>

class GameSettings {
 public:
  static constexpr int kResourcePort = 18020;

  // The settings, read on first use (file, then environment). Safe from any thread.
  static GameSettings& shared();

  std::string getResourceHost() const;
  int getResourcePort() const;
  // "http://HOST:PORT" + path; path starts with '/'.
  std::string resourceUrl(const std::string& path) const;
  // The 32-byte public key, or empty when none is set.
  std::string getPackagePublicKey() const;

  // Re-reads from scratch: defaults, then `path` (when not empty), then the environment.
  // Returns false when a named file could not be read (defaults and environment still apply).
  bool reload(const std::string& path);
  // Applies "key = value" text as a settings file would; returns the number of bad lines.
  int applyText(const std::string& text, const std::string& origin);
  void applyEnvironment();

  // Tests only: points the resource URLs at a local server's port (0 restores 18020).
  void setResourcePortForTests(int port);

 private:
  GameSettings();
  bool set(const std::string& key, const std::string& value, const std::string& origin);
  void resetDefaults();

  mutable std::mutex mutex_;  // guards every field below
  std::string resourceHost_;
  std::string packagePublicKey_;  // raw 32 bytes or empty
  int testPort_ = 0;
};
