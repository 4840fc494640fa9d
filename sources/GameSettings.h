// The game's deployment settings: one settings file read at start-up, then environment overrides.
//
// File: "key = value" lines; '#' starts a comment line; blank lines are ignored. The file is
// GAME_SETTINGS_FILE when that environment variable is set, otherwise "game.settings" in the
// working directory. A missing file leaves the defaults. Keys (environment override in
// brackets):
//   resource_host        host name or IPv4 address of the resource server (default
//                        "127.0.0.1"); letters, digits, '.', '-' and '_'.  [GAME_RESOURCE_HOST]
//   resource_port        its TCP port, 1..65535 (default 18020).           [GAME_RESOURCE_PORT]
//   package_public_key   Ed25519 public key that resource packages must be signed with, 64 hex
//                        digits; empty (the default) refuses every package.
//                                                                     [GAME_PACKAGE_PUBLIC_KEY]
//   http_timeout         seconds an HTTP request may take in all (default 120). [GAME_HTTP_TIMEOUT]
//   http_low_speed_limit bytes per second under which a transfer counts as stalled (default 256).
//                                                                   [GAME_HTTP_LOW_SPEED_LIMIT]
//   http_low_speed_time  seconds a stalled transfer is given before it is aborted (default 15).
//                                                                    [GAME_HTTP_LOW_SPEED_TIME]
// The scheme of the resource server is http. A bad value is logged and ignored (the previous
// value stays). The HTTP limits become the engine's defaults for every request.
#pragma once

#include <mutex>
#include <string>

#include "engine/network/HttpTransfer.h"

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
  engine::HttpLimits getHttpLimits() const;

  // Re-reads from scratch: defaults, then `path` (when not empty), then the environment.
  // Returns false when a named file could not be read (defaults and environment still apply).
  bool reload(const std::string& path);
  // Applies "key = value" text as a settings file would; returns the number of bad lines.
  int applyText(const std::string& text, const std::string& origin);
  void applyEnvironment();
  // Sets one key as a settings file line would; false (logged) when the key or value is bad.
  bool set(const std::string& key, const std::string& value, const std::string& origin);

 private:
  GameSettings();
  bool setLocked(const std::string& key, const std::string& value, const std::string& origin);
  void resetDefaults();
  void publishHttpLimits() const;

  mutable std::mutex mutex_;  // guards every field below
  std::string resourceHost_;
  int resourcePort_ = kResourcePort;
  std::string packagePublicKey_;  // raw 32 bytes or empty
  engine::HttpLimits httpLimits_;
};
