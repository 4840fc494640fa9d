// Ed25519 detached signatures of resource packages (libsodium).
#pragma once

#include <string>

namespace engine {

class PackageSignature {
 public:
  static constexpr size_t kPublicKeyBytes = 32;
  static constexpr size_t kSignatureBytes = 64;

  // True when `signature` (64 raw bytes) is a valid Ed25519 signature of the whole file at
  // `path` by `publicKey` (32 raw bytes). False, with *why set, for an empty or malformed key, a
  // signature of the wrong length, an unreadable file or a mismatch.
  static bool verifyFile(const std::string& path, const std::string& signature,
                         const std::string& publicKey, std::string* why);
};

}  // namespace engine
