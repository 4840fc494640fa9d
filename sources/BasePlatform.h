// BasePlatform: the channel platform interface the scripts see (login, notices, SDK start, ...).
#pragma once

// Abstract; one implementation per channel (FenxPlatform here). Every operation runs on the
// main (GL) thread and returns nothing: results come back later through native callbacks.
class BasePlatform {
 public:
  virtual ~BasePlatform() = default;

  // Keeps the script handler `handler` (an id of the script engine's handler registry) for the
  // login result and asks the channel SDK to log in.
  virtual void loginAndReg(int handler) = 0;
  // Opens the channel's forum.
  virtual void gotoBbs() = 0;
  // Asks the channel SDK for its session / notices.
  virtual void getSession() = 0;
  // Starts the channel SDK.
  virtual void initPlatform() = 0;
  // Asks the channel SDK for the player's friends.
  virtual void getFriends() = 0;
  // Shows or hides the channel's floating button.
  virtual void showFloatBtn(bool show) = 0;
};
