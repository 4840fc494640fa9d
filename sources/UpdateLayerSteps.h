// UpdateLayerSteps: the update screen's texts and the steps of UpdateLayer that need no drawing
// (download directory, progress text, search order, the shared updater's configuration).
#pragma once

#include <string>
#include <vector>

#include "engine/network/PackageUpdater.h"

class UpdateLayerSteps {
 public:
  UpdateLayerSteps() = delete;

  // --- screen constants -----------------------------------------------------------------------
  static constexpr const char* kFont = "Helvetica-Bold";
  static constexpr int kFontSize = 20;
  static constexpr float kProgressX = 150, kProgressY = 50;
  static constexpr float kLoadingX = 600, kLoadingY = 50;
  static constexpr const char* kLoadingText = "加载中...";
  static constexpr const char* kSheetBorder = "res/graphics/commonAssets/hud_bgborder.plist";
  static constexpr const char* kSheetLoading = "res/loading/mao.plist";
  static constexpr const char* kFirstLoadingFrame = "mao10001.png";
  static constexpr const char* kLoadingFrameFormat = "mao1%04d.png";  // frames 1 to 8
  static constexpr int kLoadingFrameCount = 8;
  static constexpr float kLoadingFrameSeconds = 0.5f;
  static constexpr const char* kBackgroundFrame = "hud_bgborder.png";
  static constexpr int kBackgroundZOrder = -5;
  static constexpr const char* kDownloadOk = "download ok";
  static constexpr const char* kNoNewVersion = "no new version";
  static constexpr const char* kNetworkError = "network error";
  static constexpr const char* kNetworkErrorMessage =
      "网络不给力,洗洗更健康,\n天王盖地虎,小鸡炖蘑菇";
  static constexpr const char* kNetworkErrorTitle = "良心提示:";
  static constexpr const char* kSceneName = "Update Scene";
  // Paths on the resource server (scheme http, the configured host, its fixed port).
  static constexpr const char* kPackagePath = "/fenx/android.zip";
  static constexpr const char* kVersionFilePath = "/fenx/android.html";
  static constexpr unsigned kConnectionTimeoutSeconds = 8;

  // --- after a failure ------------------------------------------------------------------------
  static constexpr const char* kUpdateFailed = "update failed";  // kinds 0 and 3
  static constexpr const char* kCheckingText = "checking for updates";
  static constexpr const char* kVerifyingText = "checking the update";
  static constexpr const char* kInstallingText = "installing the update";
  // Seconds the failure screen waits for a tap before the game starts with what is installed.
  static constexpr int kFailureWaitSeconds = 10;
  static constexpr float kMessageY = 260, kHintY = 220, kDetailY = 20;
  static constexpr int kMessageFontSize = 22, kHintFontSize = 18;

  // --- steps ----------------------------------------------------------------------------------
  // The writable directory (ending in a separator) followed by "tmpdir" and a separator.
  static std::string downloadDirectory(const std::string& writablePath);
  // Creates `directory` (one level, mode 0777) unless it opens as a directory; a failure is
  // ignored (the updater reports it later).
  static void createDownloadedDir(const std::string& directory);
  // "downloading %d%%" cut to what fits a 20-byte buffer (19 characters).
  static std::string progressText(int percent);
  // What a player reads after a failed update: what went wrong, in plain words.
  static const char* failureMessage(engine::PackageUpdater::Failure failure);
  // The line under it: the retry and how long until the game starts anyway.
  static std::string retryHint(int secondsLeft);
  // "12 KB of 300 KB" (or "12 KB" while the size is unknown): the bytes behind the percentage.
  static std::string receivedText(int64_t received, int64_t expected);
  // The progress label's text for a stage report ("" when the stage has none of its own).
  static std::string stageText(int stage);
  // The search order after the update: writable + "res/", writable, download + "res/",
  // download, then `current` as it was.
  static std::vector<std::string> enterSearchPaths(const std::vector<std::string>& current,
                                                   const std::string& writablePath,
                                                   const std::string& downloadDirectory);
  // A new updater (owned by the caller) for the configured resource server, storing into
  // `downloadDirectory`, reporting to `delegate`, with the 8 s connection timeout and the
  // package public key of the settings.
  static engine::PackageUpdater* createUpdater(const std::string& downloadDirectory,
                                               engine::PackageUpdaterDelegate* delegate);
};
