// Puts a staged directory tree in place of another, atomically where the kernel can exchange
// two paths, with two renames (and a recovery on the next start) where it cannot.
#pragma once

#include <string>

namespace engine {

class DirectorySwap {
 public:
  enum class Method {
    kBest,        // renameat2(RENAME_EXCHANGE) when available, else two renames
    kTwoRenames,  // target -> backup, staged -> target (kernels and C libraries without it)
  };

  // Moves the tree at `staged` to `target` (both without a trailing '/'). `backup` is where
  // the old tree waits during two renames; it is removed afterwards. On return the old tree
  // is at `staged` (exchange) or gone; false, with *why set, leaves `target` as it was.
  static bool replace(const std::string& staged, const std::string& target,
                      const std::string& backup, std::string* why, Method method = Method::kBest);

  // Mends a crash between the two renames: when `target` is missing or empty and `backup`
  // exists, the backup goes back. Any leftover backup is then removed. True when it restored.
  static bool recover(const std::string& target, const std::string& backup);
};

}  // namespace engine
