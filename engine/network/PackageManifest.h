// The signed description of a resource package: its version, a release number that only grows,
// its size and SHA-256. The signature covers these lines, so an old package cannot be passed
// off under a new version, and the release number lets a device refuse to go back.
//
// Text form (UTF-8, one "key=value" per line, in this order, each ending in '\n'):
//   version=2.0.1
//   release=7
//   size=123456
//   sha256=<64 lower-case hex digits>
// Published as PACKAGE + ".manifest", with the 64-byte Ed25519 signature of that text as
// PACKAGE + ".manifest.sig". Used by the updater and by tools/signpkg; depends on libsodium only.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

struct PackageManifest {
  static constexpr size_t kMaxTextBytes = 4096;
  static constexpr size_t kMaxVersionBytes = 128;

  std::string version;
  uint64_t release = 0;
  uint64_t size = 0;
  std::string sha256;  // 32 raw bytes

  // The text form above.
  std::string toText() const;

  // A version string fit for the records and the screen: 1 to 128 bytes, none of them a
  // control character.
  static bool isValidVersion(const std::string& version);

  // Reads the text form. False, with *why set, for anything else (missing, repeated or unknown
  // keys, a bad number or digest, a bad version, text over kMaxTextBytes).
  static bool parse(const std::string& text, PackageManifest* manifest, std::string* why);

  // Checks `signature` (64 raw bytes) of `text` against `publicKey` (32 raw bytes), then parses.
  static bool verify(const std::string& text, const std::string& signature,
                     const std::string& publicKey, PackageManifest* manifest, std::string* why);

  // Size and SHA-256 of the file at `path` into *manifest; false with *why when unreadable.
  static bool describeFile(const std::string& path, PackageManifest* manifest, std::string* why);

  // True when the file at `path` has this size and digest; otherwise *why says what differs.
  bool matchesFile(const std::string& path, std::string* why) const;
};

}  // namespace engine
