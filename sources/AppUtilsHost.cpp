// AppUtils: the platform bridge and the plain host calls (version, exit).
#include "AppUtils.h"
#include "FenxPlatform.h"
#include "HostCall.h"

BasePlatform* AppUtils::getPlatform() { return FenxPlatform::getInstance(); }

int AppUtils::getVersion() {
  // 0 when the host has no such method: no version of the game is numbered 0.
  return HostCall::callInt("getVersion", 0);
}

void AppUtils::exitGame() { HostCall::callVoid("exitGame", HostCall::Logging::kQuiet); }
