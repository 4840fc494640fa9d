// DirectorySwap: renameat2 exchange through the raw system call (C libraries differ in whether
// they wrap it), with a two-rename fallback.
#include "engine/network/DirectorySwap.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace engine {
namespace {

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

// True when the kernel exchanged the two paths; false (errno set) when it cannot, for instance
// ENOSYS before Linux 3.15 or EINVAL on a file system without exchange support.
bool exchange(const std::string& a, const std::string& b) {
#ifdef SYS_renameat2
  return ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
#else
  errno = ENOSYS;
  return false;
#endif
}

bool exists(const std::string& path) {
  std::error_code error;
  return fs::exists(path, error);
}

}  // namespace

bool DirectorySwap::replace(const std::string& staged, const std::string& target,
                            const std::string& backup, std::string* why, Method method) {
  if (method == Method::kBest && exchange(staged, target)) return true;
  std::error_code error;
  fs::remove_all(backup, error);
  if (::rename(target.c_str(), backup.c_str()) != 0) {
    *why = "cannot move " + target + " aside";
    return false;
  }
  if (::rename(staged.c_str(), target.c_str()) != 0) {
    ::rename(backup.c_str(), target.c_str());
    *why = "cannot move " + staged + " into place";
    return false;
  }
  fs::remove_all(backup, error);
  return true;
}

bool DirectorySwap::recover(const std::string& target, const std::string& backup) {
  if (!exists(backup)) return false;
  std::error_code error;
  bool restored = false;
  if (!exists(target) || fs::is_empty(target, error)) {
    fs::remove(target, error);
    restored = ::rename(backup.c_str(), target.c_str()) == 0;
  }
  fs::remove_all(backup, error);
  return restored;
}

}  // namespace engine
