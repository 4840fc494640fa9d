// PackageSignature: maps the package and checks it with crypto_sign_verify_detached.
#include "engine/network/PackageSignature.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

// Checks a detached signature over a file's complete contents. The cheap checks of key and
// signature length come first, then the file is mapped read-only and handed to libsodium as one
// block, because the detached check takes the message in a single piece. Each failure sets *why.
bool PackageSignature::verifyFile(const std::string& path, const std::string& signature,
                                  const std::string& publicKey, std::string* why) {
  if (publicKey.empty()) {
    *why = "no package public key is configured";
    return false;
  }
  if (publicKey.size() != kPublicKeyBytes) {
    *why = "the package public key is not 32 bytes";
    return false;
  }
  if (signature.size() != kSignatureBytes) {
    *why = "the signature is " + std::to_string(signature.size()) + " bytes, not 64";
    return false;
  }
  if (sodium_init() < 0) {
    *why = "libsodium cannot start";
    return false;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = "cannot open " + path;
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *why = "cannot read " + path;
    return false;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  const unsigned char* data = reinterpret_cast<const unsigned char*>("");
  void* mapped = MAP_FAILED;
  // mmap refuses a length of zero, so an empty file keeps the pointer to the empty literal and is
  // still checked, as a message of no bytes.
  if (size > 0) {
    mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) {
      ::close(fd);
      *why = "cannot map " + path;
      return false;
    }
    data = static_cast<const unsigned char*>(mapped);
  }
  ::close(fd);
  // The mapping stays valid after its descriptor is closed, so it has to last until this call
  // returns and is unmapped just after.
  const bool ok = crypto_sign_verify_detached(
                      reinterpret_cast<const unsigned char*>(signature.data()), data, size,
                      reinterpret_cast<const unsigned char*>(publicKey.data())) == 0;
  if (mapped != MAP_FAILED) ::munmap(mapped, size);
  if (!ok) *why = "the signature does not match the package";
  return ok;
}

}  // namespace engine
