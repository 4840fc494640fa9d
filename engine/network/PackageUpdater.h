// Checks the resource server for a newer resource package, downloads, verifies and unpacks it.
//
// update(): the version file is fetched at once on the calling (main) thread, bounded to the
// connection timeout plus a few seconds; its body, less trailing white space, is the version
// string, and an empty or unreadable one is a server error (nothing downloaded or recorded).
// Equal to the installed version: the storage directory goes in front of the search paths and
// kind NO_NEW_VERSION is reported. Otherwise one worker thread fetches the signed manifest
// (package URL + ".manifest" and ".manifest.sig", see PackageManifest.h) and refuses it unless
// it is signed by the public key, names the announced version and carries a release number
// above the installed one; downloads the package into a temporary file in the storage
// directory (skipped when that very version was downloaded before and still matches),
// reporting whole percentages as they change; checks its size and SHA-256 against the
// manifest; unpacks it into a staging directory that starts as a copy of the storage
// directory; and swaps the staging directory into place. Then, on the main thread, the version
// and release are recorded as installed, the download record is cleared, the storage directory
// goes in front of the search paths, the temporary file is removed and success is reported.
// A failed download removes its partial file; slow transfers end at the low-speed limit.
//
// Every report reaches the delegate on the main thread from the updater's per-frame step, one
// per frame, in order; never inside update(). A crash at any point leaves the previous version
// in force; the next update() cleans up and tries again.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace engine {

class NetworkFrameStep;
struct PackageManifest;

// The three reports, in this slot order, and an optional fourth: what the updater does now.
class PackageUpdaterDelegate {
 public:
  virtual ~PackageUpdaterDelegate() = default;
  virtual void onError(int errorCode) = 0;
  virtual void onProgress(int percent) = 0;
  virtual void onSuccess() = 0;
  // A PackageUpdater::Stage, reported as the work moves on (before its first progress report).
  virtual void onStage(int /*stage*/) {}
};

class PackageUpdater {
 public:
  enum ErrorCode {
    CREATE_FILE = 0,     // the temporary package file cannot be created
    NETWORK = 1,         // the version file, the package or its signature could not be fetched
                         // (no answer, or a server error 5xx for the signature)
    NO_NEW_VERSION = 2,  // the server's version is the installed one
    UNCOMPRESS = 3,      // the package is unsigned, wrongly signed or cannot be unpacked
  };

  // Why the last update failed, in more detail than the error kind (see lastFailure()).
  enum class Failure {
    kNone,
    kUnreachable,  // no answer: refused, reset, cut short, name not found
    kTooSlow,      // the server answered too slowly (deadline or low-speed limit)
    kServerError,  // an HTTP error status
    kBadVersion,   // the version file is empty or not a version
    kNotSigned,    // no manifest, no key, or a signature that does not match
    kOldRelease,   // a validly signed release that is not newer than the installed one
    kMismatch,     // the package or the announced version differs from the manifest
    kTooLarge,     // the package is over the size limit
    kStorage,      // the device cannot store the package
    kUnpack,       // the package cannot be unpacked or put in place
  };

  // What the worker is doing, as onStage reports it.
  enum Stage { CHECKING = 0, DOWNLOADING = 1, VERIFYING = 2, UNPACKING = 3 };

  // Keys of the engine's settings store.
  static constexpr const char* kCurrentVersionKey = "current-version-code";
  static constexpr const char* kDownloadedVersionKey = "downloaded-version-code";
  // The release number of the installed package's manifest; none (0) before the first signed
  // release, so any release upgrades a device that has only a version recorded.
  static constexpr const char* kCurrentReleaseKey = "current-release";
  // Name of the temporary package file inside the storage directory.
  static constexpr const char* kTemporaryPackageName = "package.zip.part";

  // storagePath: the directory the package unpacks into, ending in '/'; it should exist.
  PackageUpdater(std::string packageUrl, std::string versionFileUrl, std::string storagePath);
  // Stops a running download (the worker is joined) and the per-frame step. Main thread.
  ~PackageUpdater();
  PackageUpdater(const PackageUpdater&) = delete;
  PackageUpdater& operator=(const PackageUpdater&) = delete;

  // Not owned; must outlive the updater or be replaced by null first.
  void setDelegate(PackageUpdaterDelegate* delegate) { delegate_ = delegate; }
  void setConnectionTimeout(unsigned seconds) { connectionTimeout_ = seconds; }
  unsigned getConnectionTimeout() const { return connectionTimeout_; }
  // A package that grows past this while it downloads is refused as a network error, so a
  // misbehaving server cannot fill the device's storage (1 GiB by default).
  void setMaxPackageBytes(size_t bytes) { maxPackageBytes_ = bytes; }
  // The 32-byte Ed25519 key packages must be signed with; empty refuses every package.
  void setPublicKey(const std::string& publicKey) { publicKey_ = publicKey; }

  // Starts a check (see above). Ignored, with a log line, while a download is running.
  // Main thread.
  void update();

  // Main thread: the reason behind the error kind last reported (kNone after a success).
  Failure lastFailure() const { return lastFailure_; }
  // Bytes of the package received so far in this download, and its expected size (from the
  // manifest; 0 while unknown). Any thread.
  int64_t receivedBytes() const { return received_; }
  int64_t expectedBytes() const { return expected_; }

  const std::string& getPackageUrl() const { return packageUrl_; }
  const std::string& getVersionFileUrl() const { return versionFileUrl_; }
  const std::string& getStoragePath() const { return storagePath_; }
  // The installed version (empty when none) and release number (0 when none).
  static std::string getVersion();
  static uint64_t getRelease();

 private:
  enum class Message { Error, Progress, Stage, Downloaded, Success, ForgetDownload };
  struct Report {
    Message message;
    int value;
    Failure failure;
  };

  void post(Message message, int value = 0, Failure failure = Failure::kNone);
  void fail(int kind, Failure failure);
  void step();
  void download(std::string version, uint64_t installedRelease, bool haveDownload);
  bool fetchManifest(const std::string& version, uint64_t installedRelease,
                     PackageManifest* manifest);
  bool downloadPackage(uint64_t expectedSize);
  bool applyPackage(std::string* why);
  void discardDownload();
  void putStorageInFront();
  std::string temporaryPackagePath() const { return storagePath_ + kTemporaryPackageName; }
  std::string siblingPath(const char* suffix) const;

  std::string packageUrl_;
  std::string versionFileUrl_;
  std::string storagePath_;
  PackageUpdaterDelegate* delegate_ = nullptr;
  unsigned connectionTimeout_ = 8;
  size_t maxPackageBytes_ = size_t{1} << 30;
  std::string publicKey_;

  std::string pendingVersion_;            // main thread: the version being downloaded
  uint64_t pendingRelease_ = 0;           // written by the worker before it posts Success
  Failure lastFailure_ = Failure::kNone;  // main thread
  std::atomic<int64_t> received_{0};
  std::atomic<int64_t> expected_{0};
  std::thread worker_;  // main thread starts and joins it
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> running_{false};

  std::mutex reportsMutex_;  // guards reports_ only; never held while calling the delegate
  std::deque<Report> reports_;

  NetworkFrameStep* frameStep_ = nullptr;  // one reference, ours
};

}  // namespace engine
