// What the extra bindings ask of the device beyond the engine: its language, platform name and
// TCP reachability. (The message box is the engine's, engine/render/MessageBox.h.)
#pragma once

#include <string>

namespace engine {

// The device language as a lower-case ISO 639-1 code ("zh", "en", ...). Default: taken from
// LC_ALL / LC_MESSAGES / LANG ("zh_CN.UTF-8" gives "zh"), "en" when none is set or it is "C".
void setDeviceLanguage(const std::string& code);
std::string deviceLanguage();

// "android" on Android builds, "linux" otherwise.
const char* devicePlatform();

// The longest a reachability probe blocks its (main) thread, name lookup included.
constexpr double kReachabilityMaxSeconds = 0.5;

// True when a TCP connection to host:port opens within `timeoutSeconds`, clamped to
// 0..kReachabilityMaxSeconds for the name lookup and the connection together (a lookup still
// running then is left to finish on its own thread); the connection is closed at once. Ports
// outside 1..65535 and empty hosts give false.
bool isHostReachable(const std::string& host, int port, double timeoutSeconds);

}  // namespace engine
