// Fuzzes the settings text format both ways: arbitrary bytes as a file, and arbitrary keys and
// values (NUL-separated pairs of the input) through writing and reading back. A difference
// between what was stored and what is read traps.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "engine/base/Log.h"
#include "engine/core/SettingsText.h"

namespace {

void expectRoundTrip(const std::map<std::string, std::string>& values) {
  if (engine::parseSettingsText(engine::formatSettingsText(values), "fuzz") != values)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static engine::LogSink quiet = engine::silenceLog();
  (void)quiet;
  const std::string input(reinterpret_cast<const char*>(data), size);

  // As a file: what it yields must itself survive a save and a reload.
  expectRoundTrip(engine::parseSettingsText(input, "fuzz"));

  // As stored entries: key, value, key, value... separated by NUL bytes (empty keys cannot be
  // stored and are left out).
  std::map<std::string, std::string> values;
  size_t pos = 0;
  while (pos <= input.size()) {
    size_t keyEnd = input.find('\0', pos);
    if (keyEnd == std::string::npos) keyEnd = input.size();
    const std::string key = input.substr(pos, keyEnd - pos);
    pos = keyEnd + 1;
    size_t valueEnd = pos <= input.size() ? input.find('\0', pos) : std::string::npos;
    if (valueEnd == std::string::npos) valueEnd = input.size();
    const std::string value = pos <= input.size() ? input.substr(pos, valueEnd - pos) : "";
    pos = valueEnd + 1;
    if (!key.empty()) values[key] = value;
  }
  expectRoundTrip(values);
  return 0;
}
