// PackageManifest: text form, Ed25519 check and SHA-256 of the package file (libsodium).
#include "engine/network/PackageManifest.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <vector>

namespace engine {
namespace {

// Writes and reads a four-line text describing a package file, checks its signature and compares
// it with a file on disk. verify() checks the signature over the raw text before it hands that
// text to parse(), so no field is read from text whose signature does not match. describeFile()
// fills in size and digest from a real file, and matchesFile() compares such a result with its own
// fields. This array sets the line order parse() expects; toText() spells out the same order by
// hand, so the two must change together.
const char* const kKeys[] = {"version", "release", "size", "sha256"};

// Accepts plain decimal without sign or leading zero, so a number has one spelling: "0" and "70"
// pass, "07" and "" do not. The 19-digit cap rules out overflow, since 9999999999999999999 is
// still below the uint64_t maximum.
bool parseNumber(const std::string& text, uint64_t* value) {
  if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0')) return false;
  uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + static_cast<uint64_t>(c - '0');
  }
  *value = result;
  return true;
}

std::string hex(const std::string& bytes) {
  // sodium_bin2hex also writes a terminating NUL, hence the extra byte here, which the returned
  // string leaves out: 32 bytes need room for 65 characters and give 64.
  std::vector<char> text(bytes.size() * 2 + 1);
  sodium_bin2hex(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                 bytes.size());
  return std::string(text.data(), bytes.size() * 2);
}

}  // namespace

std::string PackageManifest::toText() const {
  return "version=" + version + "\nrelease=" + std::to_string(release) +
         "\nsize=" + std::to_string(size) + "\nsha256=" + hex(sha256) + "\n";
}

bool PackageManifest::isValidVersion(const std::string& version) {
  if (version.empty() || version.size() > kMaxVersionBytes) return false;
  // Bytes from 0x80 up pass, so UTF-8 text is accepted; as signed char they would compare below
  // 0x20 and be refused. The check also keeps out a newline, which would break the line format.
  for (unsigned char c : version) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

bool PackageManifest::parse(const std::string& text, PackageManifest* manifest, std::string* why) {
  if (text.size() > kMaxTextBytes) {
    *why = "the manifest is over " + std::to_string(kMaxTextBytes) + " bytes";
    return false;
  }
  // Fields collect in a local object, so *manifest is left untouched on failure.
  PackageManifest result;
  size_t start = 0;
  for (const char* key : kKeys) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      *why = std::string("the manifest has no ") + key + " line";
      return false;
    }
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const std::string prefix = std::string(key) + "=";
    if (line.compare(0, prefix.size(), prefix) != 0) {
      *why = std::string("the manifest's line for ") + key + " is missing or out of order";
      return false;
    }
    const std::string value = line.substr(prefix.size());
    bool ok = true;
    if (prefix == "version=") {
      ok = isValidVersion(value);
      result.version = value;
    } else if (prefix == "release=") {
      ok = parseNumber(value, &result.release) && result.release > 0;
    } else if (prefix == "size=") {
      ok = parseNumber(value, &result.size);
    } else {
      unsigned char digest[crypto_hash_sha256_BYTES];
      size_t length = 0;
      // With no ignore set and no end pointer, sodium_hex2bin fails at the first character that is
      // not a hex digit.
      ok = value.size() == 2 * sizeof digest &&
           sodium_hex2bin(digest, sizeof digest, value.data(), value.size(), nullptr, &length,
                          nullptr) == 0 &&
           length == sizeof digest;
      result.sha256.assign(reinterpret_cast<char*>(digest), sizeof digest);
    }
    if (!ok) {
      *why = std::string("the manifest's ") + key + " is not valid";
      return false;
    }
  }
  // start is now one past the fourth newline, so it equals text.size() unless something follows;
  // even one extra blank line is refused.
  if (start != text.size()) {
    *why = "the manifest has more than its four lines";
    return false;
  }
  *manifest = result;
  return true;
}

bool PackageManifest::verify(const std::string& text, const std::string& signature,
                             const std::string& publicKey, PackageManifest* manifest,
                             std::string* why) {
  if (publicKey.empty()) {
    *why = "no package public key is configured";
    return false;
  }
  if (publicKey.size() != crypto_sign_PUBLICKEYBYTES) {
    *why = "the package public key is not 32 bytes";
    return false;
  }
  if (signature.size() != crypto_sign_BYTES) {
    *why = "the manifest signature is " + std::to_string(signature.size()) + " bytes, not 64";
    return false;
  }
  // A result of 1 means the library was already started, so repeated calls do no harm.
  if (sodium_init() < 0) {
    *why = "libsodium cannot start";
    return false;
  }
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                  reinterpret_cast<const unsigned char*>(publicKey.data())) != 0) {
    *why = "the manifest signature does not match";
    return false;
  }
  return parse(text, manifest, why);
}

bool PackageManifest::describeFile(const std::string& path, PackageManifest* manifest,
                                   std::string* why) {
  if (sodium_init() < 0) {
    *why = "libsodium cannot start";
    return false;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = "cannot open " + path;
    return false;
  }
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<unsigned char> buffer(1 << 16);
  uint64_t size = 0;
  ssize_t n;
  // Reading in 64 KiB pieces keeps memory use independent of the package size. The loop ends with
  // n at 0 at end of file or negative on an error; the two are told apart after the descriptor is
  // closed.
  while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) {
    crypto_hash_sha256_update(&state, buffer.data(), static_cast<size_t>(n));
    size += static_cast<uint64_t>(n);
  }
  ::close(fd);
  if (n < 0) {
    *why = "cannot read " + path;
    return false;
  }
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  manifest->size = size;
  manifest->sha256.assign(reinterpret_cast<char*>(digest), sizeof digest);
  return true;
}

bool PackageManifest::matchesFile(const std::string& path, std::string* why) const {
  PackageManifest actual;
  if (!describeFile(path, &actual, why)) return false;
  if (actual.size != size) {
    *why = "the package is " + std::to_string(actual.size) + " bytes, the manifest says " +
           std::to_string(size);
    return false;
  }
  if (actual.sha256 != sha256) {
    *why = "the package's SHA-256 is not the manifest's";
    return false;
  }
  return true;
}

}  // namespace engine
