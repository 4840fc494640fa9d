// PackageUpdater: version check, manifest check, download worker, staged unpacking and the
// main-thread report queue.
#include "engine/network/PackageUpdater.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "engine/base/Log.h"
#include "engine/core/FileUtils.h"
#include "engine/core/UserDefault.h"
#include "engine/network/DirectorySwap.h"
#include "engine/network/HttpTransfer.h"
#include "engine/network/NetworkFrameStep.h"
#include "engine/network/PackageManifest.h"
#include "engine/network/WriteAll.h"
#include "engine/network/ZipUnpacker.h"

namespace fs = std::filesystem;

namespace engine {
namespace {

// Brings a storage directory up to the version a server announces. update() runs on the main
// thread: it clears leftovers, fetches the version file and, if the version differs, starts a
// worker in download(). The worker checks the manifest, obtains the package, compares it with the
// manifest and has applyPackage() build and swap in a new directory. It does not write the
// settings store or call the delegate; it queues reports through post(), and step() handles them
// on the main thread. Queue order matters, because records such as the downloaded version are set
// and cleared by reports.
constexpr size_t kVersionFileMaxBytes = 64 * 1024;

// The version file is fetched on the main thread: besides the connection timeout, a server
// that dribbles its answer may hold the frame loop this many seconds at most.
constexpr long kVersionTransferSeconds = 4;
// A package download has no deadline of its own beyond this; the low-speed limit ends a
// stalled one long before.
constexpr long kPackageTransferSeconds = 6 * 3600;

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
    // In applyPackage() this keeps the downloaded archive out of the new storage directory.
    if (source.filename() == skip) continue;
    const fs::path target = fs::path(to) / source.filename();
    // symlink_status looks at the entry itself, so a top-level link counts as neither directory
    // nor regular file and is left out; skip_symlinks does the same further down.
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
  // An error while opening or advancing the iterator ends the loop early, so it must be checked
  // here or a partial copy would pass as complete.
  return !error;
}

// Why a transfer that got no usable answer failed.
PackageUpdater::Failure transferFailure(const HttpResponse& response) {
  if (response.timedOut()) return PackageUpdater::Failure::kTooSlow;
  // An HTTP error status can come with or without a transfer error code, so both forms count as
  // the server's answer. An error code with a status below 400 means the exchange itself broke.
  if (response.errorCode == 0 || response.status >= 400) {
    return PackageUpdater::Failure::kServerError;
  }
  return PackageUpdater::Failure::kUnreachable;
}

std::string describe(const HttpResponse& response) {
  if (response.errorCode != 0 && response.status < 400) return response.errorMessage;
  return "HTTP " + std::to_string(response.status);
}

// The version file's body without trailing white space (an editor's newline is not part of it).
std::string versionOf(const std::string& body) {
  // "2.0.1\r\n" becomes "2.0.1". A body of nothing but white space becomes empty, which
  // isValidVersion() then refuses.
  size_t end = body.size();
  while (end > 0 && (body[end - 1] == '\n' || body[end - 1] == '\r' || body[end - 1] == ' ' ||
                     body[end - 1] == '\t')) {
    --end;
  }
  return body.substr(0, end);
}

uint64_t parseRelease(const std::string& text) {
  uint64_t value = 0;
  for (char c : text) {
    // The bound is checked before multiplying: the largest value let through is
    // 1844674407370955152, and ten times that plus 9 still fits in uint64_t. Empty, non-numeric or
    // too large text yields 0, the same as no release recorded.
    if (c < '0' || c > '9' || value > UINT64_MAX / 10 - 9) return 0;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

PackageUpdater::PackageUpdater(std::string packageUrl, std::string versionFileUrl,
                               std::string storagePath)
    : packageUrl_(std::move(packageUrl)),
      versionFileUrl_(std::move(versionFileUrl)),
      storagePath_(std::move(storagePath)) {
  // temporaryPackagePath() appends a file name directly, so the path must end in a slash.
  if (storagePath_.empty() || storagePath_.back() != '/') storagePath_ += '/';
  frameStep_ = NetworkFrameStep::create([this] { step(); });
}

PackageUpdater::~PackageUpdater() {
  // The order matters: the flag asks a running transfer to stop, the join waits until the worker
  // no longer uses the members, and the frame step, whose callback holds this, is detached before
  // the object goes. Reports still queued are dropped.
  cancelled_ = true;
  if (worker_.joinable()) worker_.join();
  frameStep_->detach();
  frameStep_->release();
}

std::string PackageUpdater::getVersion() {
  return UserDefault::getInstance()->getStringForKey(kCurrentVersionKey);
}

uint64_t PackageUpdater::getRelease() {
  return parseRelease(UserDefault::getInstance()->getStringForKey(kCurrentReleaseKey));
}

// Drops the trailing slash first, so "/data/pack/" with ".old" gives "/data/pack.old", a neighbour
// of the storage directory and not an entry inside it.
std::string PackageUpdater::siblingPath(const char* suffix) const {
  return withoutSlash(storagePath_) + suffix;
}

// Called from the main thread and the worker alike. The lock also publishes what the worker wrote
// before posting, which pendingRelease_ relies on.
void PackageUpdater::post(Message message, int value, Failure failure) {
  std::lock_guard<std::mutex> lock(reportsMutex_);
  reports_.push_back(Report{message, value, failure});
}

void PackageUpdater::fail(int kind, Failure failure) { post(Message::Error, kind, failure); }

void PackageUpdater::update() {
  if (running_) {
    log("PackageUpdater: an update is already running");
    return;
  }
  // A finished worker still has to be joined, since assigning to a joinable std::thread terminates
  // the program. The join also ensures that the old worker's finish() cannot clear running_ after
  // a new download has set it.
  if (worker_.joinable()) worker_.join();
  frameStep_->attach();
  if (DirectorySwap::recover(withoutSlash(storagePath_), siblingPath(".old"))) {
    log("PackageUpdater: restored the previous package after an interrupted update");
  }
  std::error_code error;
  fs::remove_all(siblingPath(".staging"), error);

  HttpTransferOptions options;
  options.connectTimeoutSeconds = static_cast<long>(connectionTimeout_);
  // With the default connection timeout of 8 seconds the whole transfer may take 12.
  options.timeoutSeconds = static_cast<long>(connectionTimeout_) + kVersionTransferSeconds;
  options.maxBodyBytes = kVersionFileMaxBytes;
  options.failOnHttpError = true;
  HttpResponse response = performHttpTransfer(versionFileUrl_, options);
  if (!response.succeeded()) {
    log("PackageUpdater: cannot fetch the version file %s: %s", versionFileUrl_.c_str(),
        describe(response).c_str());
    fail(NETWORK, transferFailure(response));
    return;
  }
  const std::string version = versionOf(response.body);
  if (!PackageManifest::isValidVersion(version)) {
    log("PackageUpdater: the version file %s holds no version (%zu bytes); nothing is downloaded",
        versionFileUrl_.c_str(), response.body.size());
    fail(NETWORK, Failure::kBadVersion);
    return;
  }
  UserDefault* store = UserDefault::getInstance();
  if (version == store->getStringForKey(kCurrentVersionKey)) {
    // The search paths are set here too, so an already installed package takes effect when there
    // is nothing to download.
    putStorageInFront();
    post(Message::Error, NO_NEW_VERSION);
    return;
  }
  // The record and the file must both be there. This is just a hint: the worker still compares the
  // file with the signed manifest before using it.
  const bool haveDownload =
      store->getStringForKey(kDownloadedVersionKey) == version && exists(temporaryPackagePath());
  pendingVersion_ = version;
  cancelled_ = false;
  running_ = true;
  received_ = 0;
  expected_ = 0;
  // The installed release is read here and passed by value, so the worker need not read the
  // settings store.
  worker_ = std::thread(&PackageUpdater::download, this, version, getRelease(), haveDownload);
}

void PackageUpdater::download(std::string version, uint64_t installedRelease, bool haveDownload) {
  auto finish = [this] { running_ = false; };
  post(Message::Stage, CHECKING);
  PackageManifest manifest;
  if (!fetchManifest(version, installedRelease, &manifest)) return finish();
  // Set once the manifest has been accepted, so expectedBytes() stays 0 until then.
  expected_ = static_cast<int64_t>(manifest.size);

  std::string why;
  if (haveDownload && !manifest.matchesFile(temporaryPackagePath(), &why)) {
    log("PackageUpdater: the package downloaded before does not match: %s", why.c_str());
    haveDownload = false;
  }
  if (haveDownload) {
    log("PackageUpdater: version %s was downloaded before", version.c_str());
  } else {
    post(Message::Stage, DOWNLOADING);
    if (!downloadPackage(manifest.size)) return finish();
    // Recorded before the check, so a package whose verification is cut short can be reused. If
    // the check fails, the ForgetDownload report queued later clears the record again.
    post(Message::Downloaded);
    post(Message::Stage, VERIFYING);
    if (!manifest.matchesFile(temporaryPackagePath(), &why)) {
      log("PackageUpdater: refusing the package of version %s: %s", version.c_str(), why.c_str());
      discardDownload();
      fail(UNCOMPRESS, Failure::kMismatch);
      return finish();
    }
  }
  if (cancelled_) return finish();
  post(Message::Stage, UNPACKING);
  if (!applyPackage(&why)) {
    // Cancelling also makes applyPackage() return false. That is not the package's fault, so the
    // download is kept and no error is reported.
    if (cancelled_) return finish();
    log("PackageUpdater: cannot apply the package of version %s: %s", version.c_str(), why.c_str());
    discardDownload();
    fail(UNCOMPRESS, Failure::kUnpack);
    return finish();
  }
  // Must come before the Success report, because step() reads the value when it handles that
  // report.
  pendingRelease_ = manifest.release;
  post(Message::Success);
  finish();
}

bool PackageUpdater::fetchManifest(const std::string& version, uint64_t installedRelease,
                                   PackageManifest* manifest) {
  HttpTransferOptions options;
  options.connectTimeoutSeconds = static_cast<long>(connectionTimeout_);
  options.maxBodyBytes = PackageManifest::kMaxTextBytes;
  options.cancelled = &cancelled_;
  const std::string url = packageUrl_ + ".manifest";
  HttpResponse text = performHttpTransfer(url, options);
  HttpResponse signature;
  // Without a manifest there is nothing to sign, so signature then keeps its default values and
  // the loop below stops before looking at it.
  if (text.status == 200) signature = performHttpTransfer(url + ".sig", options);
  if (cancelled_) return false;
  for (const HttpResponse* response : {&text, &signature}) {
    // failOnHttpError is not set for these transfers, so the status can be judged here: a 5xx is a
    // network error, while a 404 goes on to be refused as not signed.
    if (response->errorCode != 0 || response->status >= 500) {
      // The server could not answer: nothing is lost, the next start asks again.
      log("PackageUpdater: cannot fetch the manifest %s: %s", url.c_str(),
          describe(*response).c_str());
      fail(NETWORK, transferFailure(*response));
      return false;
    }
    if (response == &text && text.status != 200) break;
  }
  std::string why;
  Failure failure = Failure::kNotSigned;
  if (text.status != 200 || signature.status != 200) {
    why = "no signed manifest at " + url + " (HTTP " +
          std::to_string(text.status != 200 ? text.status : signature.status) + ")";
  } else if (!PackageManifest::verify(text.body, signature.body, publicKey_, manifest, &why)) {
    // why says it
  } else if (manifest->version != version) {
    failure = Failure::kMismatch;
    why = "the manifest is for version \"" + manifest->version + "\", not the announced one";
  } else if (manifest->release <= installedRelease) {
    failure = Failure::kOldRelease;
    why = "release " + std::to_string(manifest->release) + " is not newer than the installed " +
          std::to_string(installedRelease);
  } else if (manifest->size > maxPackageBytes_) {
    log("PackageUpdater: %s is larger than %zu bytes; refused", packageUrl_.c_str(),
        maxPackageBytes_);
    fail(NETWORK, Failure::kTooLarge);
    return false;
  } else {
    return true;
  }
  log("PackageUpdater: refusing version %s: %s", version.c_str(), why.c_str());
  fail(UNCOMPRESS, failure);
  return false;
}

bool PackageUpdater::downloadPackage(uint64_t expectedSize) {
  const std::string path = temporaryPackagePath();
  // The partial file goes before the failure is reported: whoever hears of it may look.
  auto refuse = [this](int kind, Failure failure) {
    discardDownload();
    fail(kind, failure);
    return false;
  };
  // O_TRUNC drops whatever an earlier attempt left, so the download starts from the first byte.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    log("PackageUpdater: cannot create %s", path.c_str());
    return refuse(CREATE_FILE, Failure::kStorage);
  }
  bool writeFailed = false;
  bool tooLarge = false;
  uint64_t written = 0;
  int lastPercent = -1;
  HttpTransferOptions options;
  options.connectTimeoutSeconds = static_cast<long>(connectionTimeout_);
  options.timeoutSeconds = kPackageTransferSeconds;
  options.failOnHttpError = true;
  options.cancelled = &cancelled_;
  options.sink = [&](const char* data, size_t size) {
    // More than the manifest announces can only be a wrong package.
    if (size > expectedSize - written) {
      tooLarge = true;
      return false;
    }
    written += size;
    received_ = static_cast<int64_t>(written);
    if (!writeAll(fd, data, size)) writeFailed = true;
    return !writeFailed;
  };
  options.progress = [&](int64_t received, int64_t total) {
    // If the transfer gives no total, the manifest's size stands in; if that is 0 too, nothing is
    // reported and no division by zero occurs.
    if (total <= 0) total = static_cast<int64_t>(expectedSize);
    if (total > 0) {
      // Rounds down and caps at 100: 199 of 1000 bytes gives 19. Starting lastPercent at -1 lets 0
      // be reported once.
      int percent = static_cast<int>(std::min<int64_t>(received, total) * 100 / total);
      if (percent != lastPercent) {
        lastPercent = percent;
        post(Message::Progress, percent);
      }
    }
    return true;
  };
  HttpResponse response = performHttpTransfer(packageUrl_, options);
  // Some file systems report a failed write only at close, so its result counts as well.
  if (::close(fd) != 0) writeFailed = true;
  if (cancelled_) {
    discardDownload();
    return false;
  }
  // The two flags set by the sink are examined before the response, so that a transfer the sink
  // stopped is reported by its real cause and not as a network failure.
  if (tooLarge) {
    log("PackageUpdater: %s is larger than its manifest says (%llu bytes); refused",
        packageUrl_.c_str(), static_cast<unsigned long long>(expectedSize));
    return refuse(UNCOMPRESS, Failure::kMismatch);
  }
  if (writeFailed) {
    log("PackageUpdater: cannot write %s", path.c_str());
    return refuse(CREATE_FILE, Failure::kStorage);
  }
  if (!response.succeeded()) {
    log("PackageUpdater: cannot download %s: %s", packageUrl_.c_str(), describe(response).c_str());
    return refuse(NETWORK, transferFailure(response));
  }
  return true;
}

// The file goes at once, on the calling thread, while the record is cleared through the queue,
// behind a Downloaded report that may still be waiting there.
void PackageUpdater::discardDownload() {
  ::unlink(temporaryPackagePath().c_str());
  post(Message::ForgetDownload);
}

bool PackageUpdater::applyPackage(std::string* why) {
  const std::string staging = siblingPath(".staging/");
  std::error_code error;
  // create_directories returns false for a directory that already exists, so a leftover must be
  // removed first.
  fs::remove_all(staging, error);
  if (!fs::create_directories(staging, error) ||
      !copyTree(storagePath_, staging, kTemporaryPackageName)) {
    *why = "cannot prepare " + staging;
    fs::remove_all(staging, error);
    return false;
  }
  // Unpacking on top of the copy keeps stored files that the package does not contain. The archive
  // is read from the storage directory, which is still in place.
  if (!ZipUnpacker::unpack(staging, temporaryPackagePath())) {
    *why = "cannot unpack " + temporaryPackagePath();
    fs::remove_all(staging, error);
    return false;
  }
  // This is the last look at the flag; once the swap has succeeded, the update is reported as a
  // success even if it is cancelled meanwhile.
  if (cancelled_) {
    fs::remove_all(staging, error);
    return false;
  }
  const bool swapped = DirectorySwap::replace(withoutSlash(staging), withoutSlash(storagePath_),
                                              siblingPath(".old"), why);
  fs::remove_all(staging, error);
  return swapped;
}

void PackageUpdater::putStorageInFront() {
  FileUtils* files = FileUtils::getInstance();
  std::vector<std::string> paths = files->getSearchPaths();
  // Erasing before inserting leaves exactly one entry, at the front, and keeps the order of the
  // rest: {a, storage, b} becomes {storage, a, b}.
  paths.erase(std::remove(paths.begin(), paths.end(), storagePath_), paths.end());
  paths.insert(paths.begin(), storagePath_);
  files->setSearchPaths(paths);
}

// Handles the queue up to and including the first report meant for the delegate. Bookkeeping
// reports use continue, which moves on to the next report in the same frame, while the others
// return. The report is copied out under the lock, so the worker can post while it is being
// handled.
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
        running_ = false;  // the outcome ends the download, whether or not the worker has left
        store->setStringForKey(kCurrentVersionKey, pendingVersion_);
        store->setStringForKey(kCurrentReleaseKey, std::to_string(pendingRelease_));
        store->setStringForKey(kDownloadedVersionKey, "");
        putStorageInFront();
        ::unlink(temporaryPackagePath().c_str());
        lastFailure_ = Failure::kNone;
        log("PackageUpdater: version %s (release %llu) is installed", pendingVersion_.c_str(),
            static_cast<unsigned long long>(pendingRelease_));
        // Called last, with the records written and running_ cleared, so a delegate that calls
        // update() from here is not turned away as already running.
        if (delegate_) delegate_->onSuccess();
        return;
      case Message::Stage:
        if (delegate_) delegate_->onStage(report.value);
        return;
      case Message::Progress:
        if (delegate_) delegate_->onProgress(report.value);
        return;
      case Message::Error:
        running_ = false;  // every error a worker reports is its last report
        lastFailure_ = report.failure;
        if (delegate_) delegate_->onError(report.value);
        return;
    }
  }
}

}  // namespace engine
