// Builds what the update tests serve and unpack: temporary directories, zip archives with any
// entry names (unsafe ones too), Ed25519 key pairs and detached signatures.
// Header-only; link PkgConfig::MINIZIP, ZLIB::ZLIB and PkgConfig::SODIUM.
#pragma once

#include <sodium.h>
#include <stdlib.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// A fresh directory under /tmp, removed with everything in it at the end of the scope.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/game-test-XXXXXX";
    if (const char* made = ::mkdtemp(pattern)) path_ = made;
  }
  ~TempDir() {
    std::error_code error;
    if (!path_.empty()) std::filesystem::remove_all(path_, error);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory, ending in '/'.
  std::string path() const { return path_ + "/"; }

 private:
  std::string path_;
};

inline bool writeFile(const std::string& path, const std::string& data) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
  return static_cast<bool>(out);
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline bool pathExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// `size` bytes that do not compress (a fixed pseudo-random sequence per seed).
inline std::string noise(size_t size, unsigned seed = 1) {
  std::string bytes(size, '\0');
  unsigned state = seed * 2654435761u + 1;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// One archive entry: a name ending in '/' makes a directory entry (its data is ignored).
struct ZipEntry {
  std::string name;
  std::string data;
};

// Writes a zip archive with the entries in this order. `stored` keeps the data uncompressed (so
// tests can find and damage it in the archive bytes). Returns false when minizip fails.
inline bool writeZip(const std::string& path, const std::vector<ZipEntry>& entries,
                     bool stored = false) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return false;
  bool ok = true;
  for (const ZipEntry& entry : entries) {
    zip_fileinfo info = {};
    const bool directory = !entry.name.empty() && entry.name.back() == '/';
    if (zipOpenNewFileInZip64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                              stored || directory ? 0 : Z_DEFLATED,
                              stored || directory ? 0 : Z_DEFAULT_COMPRESSION, 0) != ZIP_OK) {
      ok = false;
      break;
    }
    if (!directory && !entry.data.empty() &&
        zipWriteInFileInZip(zip, entry.data.data(), static_cast<unsigned>(entry.data.size())) !=
            ZIP_OK) {
      ok = false;
    }
    zipCloseFileInZip(zip);
    if (!ok) break;
  }
  return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// An Ed25519 key pair (raw bytes) that signs whole files.
class SigningKey {
 public:
  SigningKey() {
    if (sodium_init() < 0) return;
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    publicKey_.assign(reinterpret_cast<char*>(pk), sizeof pk);
    secretKey_.assign(reinterpret_cast<char*>(sk), sizeof sk);
  }

  const std::string& publicKey() const { return publicKey_; }
  std::string publicKeyHex() const {
    std::string hex(publicKey_.size() * 2 + 1, '\0');
    sodium_bin2hex(&hex[0], hex.size(), reinterpret_cast<const unsigned char*>(publicKey_.data()),
                   publicKey_.size());
    hex.pop_back();
    return hex;
  }

  // The 64-byte detached signature of `data`.
  std::string sign(const std::string& data) const {
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(data.data()),
                         data.size(), reinterpret_cast<const unsigned char*>(secretKey_.data()));
    return std::string(reinterpret_cast<char*>(signature), sizeof signature);
  }

  // Writes `path` + ".sig" next to the file at `path`.
  bool signFile(const std::string& path) const {
    return writeFile(path + ".sig", sign(readFile(path)));
  }

  // Publishes the release manifest of the package at `path` (`path`.manifest and its signature
  // `path`.manifest.sig), written here from the format's description, not by the updater's code.
  bool publishManifest(const std::string& path, const std::string& version,
                       unsigned long long release) const {
    const std::string package = readFile(path);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(package.data()),
                       package.size());
    char hex[2 * sizeof digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    const std::string text = "version=" + version + "\nrelease=" + std::to_string(release) +
                             "\nsize=" + std::to_string(package.size()) + "\nsha256=" + hex + "\n";
    return writeFile(path + ".manifest", text) && signFile(path + ".manifest");
  }

 private:
  std::string publicKey_;
  std::string secretKey_;
};

}  // namespace testsupport
