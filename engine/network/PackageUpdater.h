// Checks the resource server for a newer resource package, downloads, verifies and unpacks it.
//
// update(): the version file is fetched at once on the calling (main) thread; its whole body is
// the version string. Equal to the installed version: the storage directory goes in front of
// the search paths and kind NO_NEW_VERSION is reported. Otherwise one worker thread downloads
// the package into a temporary file in the storage directory (skipped when that very version
// was downloaded before and its file is still there), reporting whole percentages as they
// change; fetches the detached Ed25519 signature at package URL + ".sig" and verifies the
// package against the public key; unpacks it into a staging directory that starts as a copy of
// the storage directory; and swaps the staging directory into place. Then, on the main thread,
// the version is recorded as installed, the download record is cleared, the storage directory
// goes in front of the search paths, the temporary file is removed and success is reported.
//
// Every report reaches the delegate on the main thread from the updater's per-frame step, one
// per frame, in order; never inside update(). A crash at any point leaves the previous version
// in force; the next update() cleans up and tries again.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace engine {

class NetworkFrameStep;

// The three reports, in this slot order.
class PackageUpdaterDelegate {
 public:
  virtual ~PackageUpdaterDelegate() = default;
  virtual void onError(int errorCode) = 0;
  virtual void onProgress(int percent) = 0;
  virtual void onSuccess() = 0;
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

  // Keys of the engine's settings store.
  static constexpr const char* kCurrentVersionKey = "current-version-code";
  static constexpr const char* kDownloadedVersionKey = "downloaded-version-code";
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

  const std::string& getPackageUrl() const { return packageUrl_; }
  const std::string& getVersionFileUrl() const { return versionFileUrl_; }
  const std::string& getStoragePath() const { return storagePath_; }
  // The installed version (empty when none).
  static std::string getVersion();

 private:
  enum class Message { Error, Progress, Downloaded, Success, ForgetDownload };
  struct Report {
    Message message;
    int value;
  };

  void post(Message message, int value = 0);
  void step();
  void download(std::string version, bool skipDownload);
  bool downloadPackage();
  bool applyPackage(std::string* why);
  void putStorageInFront();
  void recoverInterruptedApply();
  std::string temporaryPackagePath() const { return storagePath_ + kTemporaryPackageName; }
  std::string siblingPath(const char* suffix) const;

  std::string packageUrl_;
  std::string versionFileUrl_;
  std::string storagePath_;
  PackageUpdaterDelegate* delegate_ = nullptr;
  unsigned connectionTimeout_ = 8;
  size_t maxPackageBytes_ = size_t{1} << 30;
  std::string publicKey_;

  std::string pendingVersion_;  // main thread: the version being downloaded
  std::thread worker_;          // main thread starts and joins it
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> running_{false};

  std::mutex reportsMutex_;  // guards reports_ only; never held while calling the delegate
  std::deque<Report> reports_;

  NetworkFrameStep* frameStep_ = nullptr;  // one reference, ours
};

}  // namespace engine
