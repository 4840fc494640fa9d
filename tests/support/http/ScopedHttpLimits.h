// Sets the process-wide HTTP low-speed limit for one test and puts the previous limits back.
#pragma once

#include "engine/network/HttpTransfer.h"

namespace testsupport {

class ScopedLowSpeedLimit {
 public:
  // Transfers slower than `bytesPerSecond` for `seconds` are aborted while this lives.
  ScopedLowSpeedLimit(long bytesPerSecond, long seconds) : saved_(engine::httpDefaultLimits()) {
    engine::HttpLimits limits = saved_;
    limits.lowSpeedBytesPerSecond = bytesPerSecond;
    limits.lowSpeedSeconds = seconds;
    engine::setHttpDefaultLimits(limits);
  }
  ~ScopedLowSpeedLimit() { engine::setHttpDefaultLimits(saved_); }
  ScopedLowSpeedLimit(const ScopedLowSpeedLimit&) = delete;
  ScopedLowSpeedLimit& operator=(const ScopedLowSpeedLimit&) = delete;

 private:
  engine::HttpLimits saved_;
};

}  // namespace testsupport
