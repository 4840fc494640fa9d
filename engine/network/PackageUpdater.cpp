// PackageUpdater: version check, download worker, signature check, staged unpacking and the
// main-thread report queue.
#include "engine/network/PackageUpdater.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "engine/base/Log.h"
#include "engine/core/FileUtils.h"
#include "engine/core/UserDefault.h"
#include "engine/network/HttpTransfer.h"
#include "engine/network/NetworkFrameStep.h"
#include "engine/network/PackageSignature.h"
#include "engine/network/WriteAll.h"
#include "engine/network/ZipUnpacker.h"

namespace fs = std::filesystem;

namespace engine {
namespace {

constexpr size_t kVersionFileMaxBytes = 64 * 1024;
constexpr size_t kSignatureMaxBytes = 4096;

// The version file is fetched on the main thread: besides the connection timeout, a server
// that dribbles its answer may hold the frame loop this many seconds at most.
constexpr long kVersionTransferSeconds = 20;

std::string withoutSlash(const std::string& path) {
  std::string result = path;
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

bool exists(const std::string& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// Copies the tree at `from` into the existing directory `to`, regular files and directories
// only, leaving out the top-level entry named `skip`.
bool copyTree(const std::string& from, const std::string& to, const std::string& skip) {
  std::error_code error;
  for (fs::directory_iterator it(from, error), end; !error && it != end; it.increment(error)) {
    const fs::path& source = it->path();
    if (source.filename() == skip) continue;
    const fs::path target = fs::path(to) / source.filename();
    const fs::file_status status = it->symlink_status(error);
    if (error) return false;
    if (fs::is_directory(status)) {
      fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::skip_symlinks,
               error);
    } else if (fs::is_regular_file(status)) {
      fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
    }
    if (error) return false;
  }
  return !error;
}

}  // namespace

PackageUpdater::PackageUpdater(std::string packageUrl, std::string versionFileUrl,
                               std::string storagePath)
    : packageUrl_(std::move(packageUrl)),
      versionFileUrl_(std::move(versionFileUrl)),
      storagePath_(std::move(storagePath)) {
  if (storagePath_.empty() || storagePath_.back() != '/') storagePath_ += '/';
  frameStep_ = NetworkFrameStep::create([this] { step(); });
}

PackageUpdater::~PackageUpdater() {
  cancelled_ = true;
  if (worker_.joinable()) worker_.join();
  frameStep_->detach();
  frameStep_->release();
}

std::string PackageUpdater::getVersion() {
  return UserDefault::getInstance()->getStringForKey(kCurrentVersionKey);
}

std::string PackageUpdater::siblingPath(const char* suffix) const {
  return withoutSlash(storagePath_) + suffix;
}

void PackageUpdater::post(Message message, int value) {
  std::lock_guard<std::mutex> lock(reportsMutex_);
  reports_.push_back(Report{message, value});
}

void PackageUpdater::update() {
  if (running_) {
    log("PackageUpdater: an update is already running");
    return;
  }
  if (worker_.joinable()) worker_.join();
  frameStep_->attach();
  recoverInterruptedApply();

  HttpTransferOptions options;
  options.connectTimeoutSeconds = static_cast<long>(connectionTimeout_);
  options.timeoutSeconds = static_cast<long>(connectionTimeout_) + kVersionTransferSeconds;
  options.maxBodyBytes = kVersionFileMaxBytes;
  options.failOnHttpError = true;
  HttpResponse response = performHttpTransfer(versionFileUrl_, options);
  if (!response.succeeded()) {
    log("PackageUpdater: cannot fetch the version file %s: %s (HTTP %ld)", versionFileUrl_.c_str(),
        response.errorCode ? response.errorMessage.c_str() : "unexpected status", response.status);
    post(Message::Error, NETWORK);
    return;
  }
  const std::string& version = response.body;
  UserDefault* store = UserDefault::getInstance();
  if (version == store->getStringForKey(kCurrentVersionKey)) {
    putStorageInFront();
    post(Message::Error, NO_NEW_VERSION);
    return;
  }
  const bool haveDownload =
      store->getStringForKey(kDownloadedVersionKey) == version && exists(temporaryPackagePath());
  pendingVersion_ = version;
  cancelled_ = false;
  running_ = true;
  worker_ = std::thread(&PackageUpdater::download, this, version, haveDownload);
}

void PackageUpdater::download(std::string version, bool skipDownload) {
  auto finish = [this] { running_ = false; };
  if (!skipDownload) {
    if (!downloadPackage()) return finish();
    post(Message::Downloaded);
  } else {
    log("PackageUpdater: version %s was downloaded before, checking it", version.c_str());
  }

  HttpTransferOptions options;
  options.connectTimeoutSeconds = static_cast<long>(connectionTimeout_);
  options.maxBodyBytes = kSignatureMaxBytes;
  options.cancelled = &cancelled_;
  HttpResponse signature = performHttpTransfer(packageUrl_ + ".sig", options);
  if (cancelled_) return finish();
  if (signature.errorCode != 0 || signature.status >= 500) {
    // The server could not answer: the package stays, the next start only needs the signature.
    log("PackageUpdater: cannot fetch %s.sig: %s (HTTP %ld)", packageUrl_.c_str(),
        signature.errorCode ? signature.errorMessage.c_str() : "server error", signature.status);
    post(Message::Error, NETWORK);
    return finish();
  }
  std::string why;
  bool ok;
  if (signature.status != 200) {
    why = "no signature at " + packageUrl_ + ".sig (HTTP " + std::to_string(signature.status) + ")";
    ok = false;
  } else {
    ok = PackageSignature::verifyFile(temporaryPackagePath(), signature.body, publicKey_, &why) &&
         applyPackage(&why);
  }
  if (cancelled_) return finish();
  if (!ok) {
    log("PackageUpdater: refusing the package of version %s: %s", version.c_str(), why.c_str());
    ::unlink(temporaryPackagePath().c_str());
    post(Message::ForgetDownload);
    post(Message::Error, UNCOMPRESS);
    return finish();
  }
  post(Message::Success);
  finish();
}

bool PackageUpdater::downloadPackage() {
  const std::string path = temporaryPackagePath();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    log("PackageUpdater: cannot create %s", path.c_str());
    post(Message::Error, CREATE_FILE);
    return false;
  }
  bool writeFailed = false;
  bool tooLarge = false;
  size_t written = 0;
  int lastPercent = -1;
  HttpTransferOptions options;
  options.connectTimeoutSeconds = static_cast<long>(connectionTimeout_);
  options.failOnHttpError = true;
  options.cancelled = &cancelled_;
  options.sink = [&](const char* data, size_t size) {
    if (size > maxPackageBytes_ - written) {
      tooLarge = true;
      return false;
    }
    written += size;
    if (!writeAll(fd, data, size)) writeFailed = true;
    return !writeFailed;
  };
  options.progress = [&](int64_t received, int64_t total) {
    if (total > 0) {
      int percent = static_cast<int>(std::min<int64_t>(received, total) * 100 / total);
      if (percent != lastPercent) {
        lastPercent = percent;
        post(Message::Progress, percent);
      }
    }
    return true;
  };
  HttpResponse response = performHttpTransfer(packageUrl_, options);
  if (::close(fd) != 0) writeFailed = true;
  if (cancelled_) return false;
  if (tooLarge) {
    log("PackageUpdater: %s is larger than %zu bytes; refused", packageUrl_.c_str(),
        maxPackageBytes_);
    post(Message::Error, NETWORK);
    return false;
  }
  if (writeFailed) {
    log("PackageUpdater: cannot write %s", path.c_str());
    post(Message::Error, CREATE_FILE);
    return false;
  }
  if (!response.succeeded()) {
    log("PackageUpdater: cannot download %s: %s (HTTP %ld)", packageUrl_.c_str(),
        response.errorCode ? response.errorMessage.c_str() : "unexpected status", response.status);
    post(Message::Error, NETWORK);
    return false;
  }
  return true;
}

bool PackageUpdater::applyPackage(std::string* why) {
  const std::string staging = siblingPath(".staging/");
  std::error_code error;
  fs::remove_all(staging, error);
  if (!fs::create_directories(staging, error) ||
      !copyTree(storagePath_, staging, kTemporaryPackageName)) {
    *why = "cannot prepare " + staging;
    fs::remove_all(staging, error);
    return false;
  }
  if (!ZipUnpacker::unpack(staging, temporaryPackagePath())) {
    *why = "cannot unpack " + temporaryPackagePath();
    fs::remove_all(staging, error);
    return false;
  }
  if (cancelled_) {
    fs::remove_all(staging, error);
    return false;
  }
  // One atomic exchange puts the new tree in place; the old one lands in the staging path.
  const std::string from = withoutSlash(staging), to = withoutSlash(storagePath_);
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0) {
    // Without exchange support: two renames; recoverInterruptedApply() mends a crash between.
    const std::string old = siblingPath(".old");
    if (::rename(to.c_str(), old.c_str()) != 0 || ::rename(from.c_str(), to.c_str()) != 0) {
      if (!exists(to)) ::rename(old.c_str(), to.c_str());
      *why = "cannot move " + staging + " into place";
      fs::remove_all(staging, error);
      return false;
    }
    fs::remove_all(old, error);
  }
  fs::remove_all(staging, error);
  return true;
}

void PackageUpdater::recoverInterruptedApply() {
  std::error_code error;
  const std::string old = siblingPath(".old");
  if (exists(old)) {
    const std::string storage = withoutSlash(storagePath_);
    if (!exists(storage) || fs::is_empty(storage, error)) {
      fs::remove(storage, error);
      ::rename(old.c_str(), storage.c_str());
      log("PackageUpdater: restored the previous package after an interrupted update");
    }
    fs::remove_all(old, error);
  }
  fs::remove_all(siblingPath(".staging"), error);
}

void PackageUpdater::putStorageInFront() {
  FileUtils* files = FileUtils::getInstance();
  std::vector<std::string> paths = files->getSearchPaths();
  paths.erase(std::remove(paths.begin(), paths.end(), storagePath_), paths.end());
  paths.insert(paths.begin(), storagePath_);
  files->setSearchPaths(paths);
}

void PackageUpdater::step() {
  for (;;) {
    Report report;
    {
      std::lock_guard<std::mutex> lock(reportsMutex_);
      if (reports_.empty()) return;
      report = reports_.front();
      reports_.pop_front();
    }
    UserDefault* store = UserDefault::getInstance();
    switch (report.message) {
      case Message::Downloaded:
        store->setStringForKey(kDownloadedVersionKey, pendingVersion_);
        continue;
      case Message::ForgetDownload:
        store->setStringForKey(kDownloadedVersionKey, "");
        continue;
      case Message::Success:
        store->setStringForKey(kCurrentVersionKey, pendingVersion_);
        store->setStringForKey(kDownloadedVersionKey, "");
        putStorageInFront();
        ::unlink(temporaryPackagePath().c_str());
        log("PackageUpdater: version %s is installed", pendingVersion_.c_str());
        if (delegate_) delegate_->onSuccess();
        return;
      case Message::Progress:
        if (delegate_) delegate_->onProgress(report.value);
        return;
      case Message::Error:
        if (delegate_) delegate_->onError(report.value);
        return;
    }
  }
}

}  // namespace engine
