// UpdateLayerSteps: directory, text, search-path and updater set-up of the update screen.
#include "UpdateLayerSteps.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>

#include "GameSettings.h"
#include "engine/network/PackageUpdater.h"

std::string UpdateLayerSteps::downloadDirectory(const std::string& writablePath) {
  return writablePath + "tmpdir/";
}

void UpdateLayerSteps::createDownloadedDir(const std::string& directory) {
  if (DIR* dir = ::opendir(directory.c_str())) {
    ::closedir(dir);
    return;
  }
  ::mkdir(directory.c_str(), 0777);
}

std::string UpdateLayerSteps::progressText(int percent) {
  char text[20];
  std::snprintf(text, sizeof text, "downloading %d%%", percent);
  return text;
}

std::vector<std::string> UpdateLayerSteps::enterSearchPaths(const std::vector<std::string>& current,
                                                            const std::string& writablePath,
                                                            const std::string& downloadDirectory) {
  std::vector<std::string> paths = current;
  // Each insertion goes in front of the previous one.
  for (const std::string& path :
       {downloadDirectory, downloadDirectory + "res/", writablePath, writablePath + "res/"}) {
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
