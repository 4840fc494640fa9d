// UpdateLayerSteps: directory, text, search-path and updater set-up of the update screen.
#include "UpdateLayerSteps.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>

#include "GameSettings.h"

// Supplies the update screen with its directory path, its texts, the search order and a configured
// updater. The functions keep no state between calls; only createDownloadedDir touches the file
// system, and only createUpdater reads the shared settings. Directory arguments must end in a
// separator, because "tmpdir/" and "res/" are appended directly.
std::string UpdateLayerSteps::downloadDirectory(const std::string& writablePath) {
  return writablePath + "tmpdir/";
}

void UpdateLayerSteps::createDownloadedDir(const std::string& directory) {
  // opendir succeeds only on a directory that can be read, so a plain file of that name falls
  // through to mkdir, which fails and leaves it alone.
  if (DIR* dir = ::opendir(directory.c_str())) {
    ::closedir(dir);
    return;
  }
  ::mkdir(directory.c_str(), 0777);
}

std::string UpdateLayerSteps::progressText(int percent) {
  // "downloading 100%" takes 16 characters plus the terminator; snprintf cuts a longer number
  // instead of overrunning the buffer.
  char text[20];
  std::snprintf(text, sizeof text, "downloading %d%%", percent);
  return text;
}

const char* UpdateLayerSteps::failureMessage(engine::PackageUpdater::Failure failure) {
  using Failure = engine::PackageUpdater::Failure;
  // Every result is a string literal, so the caller never frees it. kNone and values outside the
  // enum reach the general text at the end.
  switch (failure) {
    case Failure::kUnreachable:
      return "Cannot reach the update server.";
    case Failure::kTooSlow:
      return "The connection is too slow for the update.";
    case Failure::kServerError:
    case Failure::kBadVersion:
      return "The update server has a problem.";
    case Failure::kNotSigned:
    case Failure::kOldRelease:
    case Failure::kMismatch:
      return "The update could not be verified.";
    case Failure::kTooLarge:
      return "The update is too large for this device.";
    case Failure::kStorage:
      return "No room on this device for the update.";
    case Failure::kUnpack:
      return "The update could not be installed.";
    case Failure::kNone:
      break;
  }
  return "The update did not complete.";
}

std::string UpdateLayerSteps::retryHint(int secondsLeft) {
  return "Tap to try again. The game starts in " +
         std::to_string(secondsLeft < 0 ? 0 : secondsLeft) + " s.";
}

std::string UpdateLayerSteps::receivedText(int64_t received, int64_t expected) {
  // Rounds up, so 1 byte shows as 1 KB and 1025 bytes as 2 KB; 0 stays 0 KB.
  const auto kb = [](int64_t bytes) { return std::to_string((bytes + 1023) / 1024) + " KB"; };
  return expected > 0 ? kb(received) + " of " + kb(expected) : kb(received);
}

std::string UpdateLayerSteps::stageText(int stage) {
  switch (stage) {
    case engine::PackageUpdater::CHECKING:
      return kCheckingText;
    case engine::PackageUpdater::DOWNLOADING:
      return progressText(0);
    case engine::PackageUpdater::VERIFYING:
      return kVerifyingText;
    case engine::PackageUpdater::UNPACKING:
      return kInstallingText;
  }
  return "";
}

std::vector<std::string> UpdateLayerSteps::enterSearchPaths(const std::vector<std::string>& current,
                                                            const std::string& writablePath,
                                                            const std::string& downloadDirectory) {
  std::vector<std::string> paths = current;
  // Each insertion goes in front of the previous one.
  for (const std::string& path :
       {downloadDirectory, downloadDirectory + "res/", writablePath, writablePath + "res/"}) {
    // With "/w/", "/w/tmpdir/" and current {"a"}, the result is "/w/res/", "/w/",
    // "/w/tmpdir/res/", "/w/tmpdir/", "a". Duplicates are not removed: feeding a result back in
    // adds the four entries again.
    paths.insert(paths.begin(), path);
  }
  return paths;
}

engine::PackageUpdater* UpdateLayerSteps::createUpdater(const std::string& downloadDirectory,
                                                        engine::PackageUpdaterDelegate* delegate) {
  const GameSettings& settings = GameSettings::shared();
  auto* updater =
      new engine::PackageUpdater(settings.resourceUrl(kPackagePath),
                                 settings.resourceUrl(kVersionFilePath), downloadDirectory);
  updater->setDelegate(delegate);
  updater->setConnectionTimeout(kConnectionTimeoutSeconds);
  updater->setPublicKey(settings.getPackagePublicKey());
  return updater;
}
