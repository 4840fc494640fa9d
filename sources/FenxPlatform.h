// FenxPlatform: the platform bridge of this channel; each operation is a call of a host method.
#pragma once

#include "BasePlatform.h"

// A process-wide singleton (reached through AppUtils::getPlatform()); created on first use and
// never destroyed. Main (GL) thread only. Its only state is the login handler.
class FenxPlatform : public BasePlatform {
 public:
  // The singleton, created (and "初始化 FenxPlatform" logged) on the first call.
  static FenxPlatform* getInstance();

  ~FenxPlatform() override;

  // Replaces the login handler with `handler` (an earlier, different handler is removed from the
  // script engine's registry) and calls the host's "login".
  void loginAndReg(int handler) override;
  // Nothing in this channel.
  void gotoBbs() override {}
  // Calls the host's "notice".
  void getSession() override;
  // Calls the host's "initPlatform".
  void initPlatform() override;
  // Nothing in this channel.
  void getFriends() override {}
  // Nothing in this channel.
  void showFloatBtn(bool show) override { (void)show; }

  // The handler given to the last loginAndReg, 0 before any.
  int getLoginHandler() const { return loginHandler_; }

 private:
  FenxPlatform();
  FenxPlatform(const FenxPlatform&) = delete;
  FenxPlatform& operator=(const FenxPlatform&) = delete;

  int loginHandler_ = 0;
};
