// GameSettings: parsing and validation of the deployment settings.
#include "GameSettings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/base/Log.h"

namespace {

// Holds the deployment settings behind a mutex and fills them in layers: built-in defaults, then
// the settings file, then environment variables, so a later layer overrides an earlier one. File
// lines and variables alike go through set(), which validates a value under the lock and leaves
// the old one in place when it is refused. HTTP limits are also pushed to the engine, outside the
// lock, whenever they may have changed. Getters return copies.
const char kDefaultHost[] = "127.0.0.1";

// Strips both ends only: " a b\r" becomes "a b", and text of nothing but blanks becomes empty.
std::string trim(const std::string& text) {
  const char* spaces = " \t\r\n";
  size_t begin = text.find_first_not_of(spaces);
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(spaces);
  return text.substr(begin, end - begin + 1);
}

// Host names go into URLs: anything that could add a user, port or path is refused.
bool isValidHost(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  for (char c : host) {
    // A colon is not in the set, so "host:80" is refused; the port has its own key.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  // Indexing is fine here because an empty host was refused above.
  return host[0] != '-' && host[0] != '.';
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A whole decimal number within [low, high], or -1.
long parseNumber(const std::string& text, long low, long high) {
  // Nine digits at most keeps the value at or below 999999999, which fits even a 32-bit long, so
  // the loop cannot overflow. Signs and inner blanks fail the digit test.
  if (text.empty() || text.size() > 9) return -1;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value >= low && value <= high ? value : -1;
}

// The numeric keys: their environment variable, range and field.
struct NumberKey {
  const char* key;
  const char* environment;
  long low, high;
  // Completes the log message about a refused value, after "wants".
  const char* unit;
};
// A new numeric key needs a row here and an assignment in setLocked. Keep each low bound at 0 or
// above, since parseNumber reports failure as -1.
const NumberKey kNumberKeys[] = {
    {"resource_port", "GAME_RESOURCE_PORT", 1, 65535, "a port (1 to 65535)"},
    {"http_timeout", "GAME_HTTP_TIMEOUT", 1, 3600, "seconds (1 to 3600)"},
    {"http_low_speed_limit", "GAME_HTTP_LOW_SPEED_LIMIT", 1, 1000000,
     "bytes per second (1 to 1000000)"},
    {"http_low_speed_time", "GAME_HTTP_LOW_SPEED_TIME", 1, 600, "seconds (1 to 600)"},
};

// Turns 64 hex digits into 32 raw bytes, two digits to a byte: "a3" is 10 * 16 + 3 = 163. The
// output is written only on success.
bool decodeKey(const std::string& hex, std::string* key) {
  if (hex.size() != 64) return false;
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int high = hexDigit(hex[i]), low = hexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  *key = bytes;
  return true;
}

}  // namespace

GameSettings& GameSettings::shared() {
  // The initialiser of a function-local static runs once, even with several threads calling, so
  // the settings are loaded before the first caller gets the reference.
  static GameSettings* settings = [] {
    auto* created = new GameSettings();
    const char* file = std::getenv("GAME_SETTINGS_FILE");
    // A variable that is set but empty counts as unset.
    created->reload(file && *file ? file : "game.settings");
    return created;
  }();
  return *settings;
}

GameSettings::GameSettings() { resetDefaults(); }

void GameSettings::resetDefaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  resourceHost_ = kDefaultHost;
  resourcePort_ = kResourcePort;
  packagePublicKey_.clear();
  httpLimits_ = engine::HttpLimits();
}

// Must be called without mutex_ held, because getHttpLimits locks it and a std::mutex cannot be
// locked twice by one thread.
void GameSettings::publishHttpLimits() const { engine::setHttpDefaultLimits(getHttpLimits()); }

// Starts from the defaults, so a key dropped from the file does not keep its earlier value. The
// result is false only when a named file cannot be opened; refused lines do not affect it, and the
// environment is applied either way.
bool GameSettings::reload(const std::string& path) {
  resetDefaults();
  bool ok = true;
  if (!path.empty()) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::stringstream text;
      text << in.rdbuf();
      applyText(text.str(), path);
    } else {
      ok = false;
    }
  }
  applyEnvironment();
  publishHttpLimits();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (packagePublicKey_.empty()) {
      engine::log("GameSettings: no package_public_key set; resource packages will be refused");
    }
  }
  return ok;
}

// Returns the number of refused lines; the good ones still take effect, and a repeated key ends
// with its last valid value. The stream is read as binary, so trim also removes the '\r' of
// Windows line ends.
int GameSettings::applyText(const std::string& text, const std::string& origin) {
  std::istringstream in(text);
  std::string line;
  int bad = 0, number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string content = trim(line);
    // '#' starts a comment only at the beginning of a line; further on it belongs to the value.
    if (content.empty() || content[0] == '#') continue;
    // Splits at the first '=', so any later one stays in the value.
    size_t equals = content.find('=');
    const std::string where = origin + ":" + std::to_string(number);
    if (equals == std::string::npos) {
      engine::log("GameSettings: %s: expected key = value", where.c_str());
      ++bad;
      continue;
    }
    if (!set(trim(content.substr(0, equals)), trim(content.substr(equals + 1)), where)) ++bad;
  }
  return bad;
}

void GameSettings::applyEnvironment() {
  if (const char* host = std::getenv("GAME_RESOURCE_HOST")) {
    set("resource_host", trim(host), "GAME_RESOURCE_HOST");
  }
  // Set but empty, this variable clears a key given by the file, whereas an empty host or number
  // is refused and changes nothing.
  if (const char* key = std::getenv("GAME_PACKAGE_PUBLIC_KEY")) {
    set("package_public_key", trim(key), "GAME_PACKAGE_PUBLIC_KEY");
  }
  for (const NumberKey& number : kNumberKeys) {
    if (const char* value = std::getenv(number.environment)) {
      set(number.key, trim(value), number.environment);
    }
  }
  publishHttpLimits();
}

bool GameSettings::set(const std::string& key, const std::string& value,
                       const std::string& origin) {
  bool ok;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ok = setLocked(key, value, origin);
  }
  // Placed after the locked block because publishing takes the mutex again.
  if (ok && key.compare(0, 5, "http_") == 0) publishHttpLimits();
  return ok;
}

// The caller must hold mutex_. A field is assigned only after its value has passed the check, so a
// false return means nothing changed.
bool GameSettings::setLocked(const std::string& key, const std::string& value,
                             const std::string& origin) {
  if (key == "resource_host") {
    if (!isValidHost(value)) {
      engine::log("GameSettings: %s: resource_host is not a host name: %s", origin.c_str(),
                  value.c_str());
      return false;
    }
    resourceHost_ = value;
    return true;
  }
  if (key == "package_public_key") {
    std::string decoded;
    // An empty value skips decoding and stores an empty key, the state reload() warns about.
    if (!value.empty() && !decodeKey(value, &decoded)) {
      engine::log("GameSettings: %s: package_public_key must be 64 hex digits", origin.c_str());
      return false;
    }
    packagePublicKey_ = decoded;
    return true;
  }
  for (const NumberKey& number : kNumberKeys) {
    if (key != number.key) continue;
    const long parsed = parseNumber(value, number.low, number.high);
    // With resource_port = 70000 parseNumber gives -1, and the port keeps its previous value.
    if (parsed < 0) {
      engine::log("GameSettings: %s: %s wants %s, not \"%s\"", origin.c_str(), number.key,
                  number.unit, value.c_str());
      return false;
    }
    if (key == "resource_port") resourcePort_ = static_cast<int>(parsed);
    if (key == "http_timeout") httpLimits_.timeoutSeconds = parsed;
    if (key == "http_low_speed_limit") httpLimits_.lowSpeedBytesPerSecond = parsed;
    if (key == "http_low_speed_time") httpLimits_.lowSpeedSeconds = parsed;
    return true;
  }
  engine::log("GameSettings: %s: unknown setting %s", origin.c_str(), key.c_str());
  return false;
}

std::string GameSettings::getResourceHost() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return resourceHost_;
}

int GameSettings::getResourcePort() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return resourcePort_;
}

std::string GameSettings::resourceUrl(const std::string& path) const {
  return "http://" + getResourceHost() + ":" + std::to_string(getResourcePort()) + path;
}

// Raw bytes, not hex: 32 of them, or an empty string when no key is set.
std::string GameSettings::getPackagePublicKey() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return packagePublicKey_;
}

engine::HttpLimits GameSettings::getHttpLimits() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return httpLimits_;
}
