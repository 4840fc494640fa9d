// signpkg: makes Ed25519 key pairs, signs resource packages and their release manifests, and
// checks them.
//
//   signpkg keygen SECRET_KEY_FILE PUBLIC_KEY_FILE
//   signpkg manifest SECRET_KEY_FILE PACKAGE VERSION RELEASE
//       writes PACKAGE.manifest (version, release number, size, SHA-256) and its signature
//       PACKAGE.manifest.sig: what the updater checks
//   signpkg check PUBLIC_KEY_FILE PACKAGE
//       checks PACKAGE.manifest's signature and that PACKAGE matches it
//   signpkg sign SECRET_KEY_FILE PACKAGE [SIGNATURE_FILE]     (default PACKAGE.sig)
//   signpkg verify PUBLIC_KEY_FILE PACKAGE [SIGNATURE_FILE]
//       a detached signature of the package bytes alone (what older clients check)
//
// Key files hold hex text and a newline: the secret key file 128 digits (libsodium's 64-byte
// secret key), the public key file 64 digits (the value of the package_public_key setting).
// The signature file holds the 64 raw signature bytes the server publishes next to the package.
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/network/PackageManifest.h"

namespace {

// Creates Ed25519 keys, and signs and checks files with them. main starts libsodium and picks a
// command by name and exact argument count; the commands share helpers for reading files, decoding
// hex keys and writing output. makeManifest signs the manifest file rather than the package, which
// is tied in through the description the manifest holds, and checkManifest follows the same chain
// back. Commands return 0 on success and 1 on failure, while wrong usage gives 2.
int usage() {
  std::fprintf(stderr,
               "usage: sign-package keygen SECRET_KEY_FILE PUBLIC_KEY_FILE\n"
               "       sign-package sign SECRET_KEY_FILE PACKAGE [SIGNATURE_FILE]\n"
               "       sign-package verify PUBLIC_KEY_FILE PACKAGE [SIGNATURE_FILE]\n"
               "       sign-package manifest SECRET_KEY_FILE PACKAGE VERSION RELEASE\n"
               "       sign-package check PUBLIC_KEY_FILE PACKAGE\n");
  return 2;
}

// Loads the whole file into memory as raw bytes. An empty file counts as success and yields an
// empty string, so a caller that needs a certain length must check it.
bool readFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream buffer;
  buffer << in.rdbuf();
  *out = buffer.str();
  return !in.bad();
}

// Writes a new file; refuses to replace an existing one (keys are never overwritten by mistake).
bool writeNewFile(const std::string& path, const std::string& data, mode_t mode, bool replace) {
  // With replace false, O_EXCL makes open itself fail on an existing path, leaving no gap between
  // a check and the creation. With replace true, O_TRUNC drops the old content so that a shorter
  // result leaves no old tail. The mode applies only when the file is created; a replaced file
  // keeps its permissions.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
  int fd = ::open(path.c_str(), flags, mode);
  if (fd < 0) {
    std::fprintf(stderr, "sign-package: cannot create %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return false;
  }
  size_t done = 0;
  // write may take fewer bytes than asked, so each pass continues from what is already done.
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) {
      std::fprintf(stderr, "sign-package: cannot write %s\n", path.c_str());
      ::close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // Some write errors are reported only on close, so its result counts too.
  return ::close(fd) == 0;
}

std::string toHex(const unsigned char* data, size_t size) {
  // Two digits per byte plus the terminating zero that sodium_bin2hex writes: 32 bytes need 65
  // chars, and the returned string holds 64.
  std::vector<char> hex(size * 2 + 1);
  sodium_bin2hex(hex.data(), hex.size(), data, size);
  return std::string(hex.data(), size * 2);
}

bool readHexKey(const std::string& path, size_t bytes, std::vector<unsigned char>* key) {
  std::string text;
  if (!readFile(path, &text)) {
    std::fprintf(stderr, "sign-package: cannot read %s\n", path.c_str());
    return false;
  }
  // The length test below is exact, so the newline that ends a key file has to go first.
  // Whitespace elsewhere is not removed and makes the key invalid.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  key->assign(bytes, 0);
  size_t length = 0;
  // A 32-byte key must be exactly 64 characters. No characters are set to be ignored, so anything
  // that is not a hex digit makes the decoding fail.
  if (text.size() != bytes * 2 ||
      sodium_hex2bin(key->data(), bytes, text.data(), text.size(), nullptr, &length, nullptr) !=
          0 ||
      length != bytes) {
    std::fprintf(stderr, "sign-package: %s does not hold %zu hex digits\n", path.c_str(),
                 bytes * 2);
    return false;
  }
  return true;
}

int keygen(const std::string& secretPath, const std::string& publicPath) {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  std::string secretHex = toHex(sk, sizeof sk) + "\n";
  sodium_memzero(sk, sizeof sk);
  // Mode 0600 keeps the secret key readable by its owner only, and passing false leaves an
  // existing key file untouched.
  bool ok = writeNewFile(secretPath, secretHex, 0600, false);
  // Wiped before ok is tested, so this buffer is cleared after a failed write as well.
  sodium_memzero(&secretHex[0], secretHex.size());
  if (!ok) return 1;
  const std::string publicHex = toHex(pk, sizeof pk);
  if (!writeNewFile(publicPath, publicHex + "\n", 0644, false)) return 1;
  std::printf("package_public_key = %s\n", publicHex.c_str());
  return 0;
}

// Signs the bytes of the file at package, whatever they are; makeManifest passes a manifest here.
// An existing signature file is replaced, so signing again is allowed.
int sign(const std::string& secretPath, const std::string& package, const std::string& sigPath) {
  std::vector<unsigned char> sk;
  if (!readHexKey(secretPath, crypto_sign_SECRETKEYBYTES, &sk)) return 1;
  std::string data;
  if (!readFile(package, &data)) {
    std::fprintf(stderr, "sign-package: cannot read %s\n", package.c_str());
    return 1;
  }
  unsigned char sig[crypto_sign_BYTES];
  // The null argument skips the signature length output, because an Ed25519 signature has a fixed
  // size.
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), sk.data());
  // The key is not needed past this point, so it is wiped before the signature is written.
  sodium_memzero(sk.data(), sk.size());
  if (!writeNewFile(sigPath, std::string(reinterpret_cast<char*>(sig), sizeof sig), 0644, true)) {
    return 1;
  }
  std::printf("signed %s -> %s\n", package.c_str(), sigPath.c_str());
  return 0;
}

int verify(const std::string& publicPath, const std::string& package, const std::string& sigPath) {
  std::vector<unsigned char> pk;
  if (!readHexKey(publicPath, crypto_sign_PUBLICKEYBYTES, &pk)) return 1;
  std::string data, sig;
  if (!readFile(package, &data) || !readFile(sigPath, &sig)) {
    std::fprintf(stderr, "sign-package: cannot read %s or %s\n", package.c_str(), sigPath.c_str());
    return 1;
  }
  // The length must be tested first: crypto_sign_verify_detached takes no signature length and
  // reads crypto_sign_BYTES bytes, so a shorter file would be read past its end.
  if (sig.size() != crypto_sign_BYTES ||
      crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.data()),
                                  reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                  pk.data()) != 0) {
    std::fprintf(stderr, "sign-package: BAD signature for %s\n", package.c_str());
    return 1;
  }
  std::printf("good signature for %s\n", package.c_str());
  return 0;
}

// The version, the release and the package are all checked before anything is written, so a
// refusal at those steps leaves earlier manifest files as they were.
int makeManifest(const std::string& secretPath, const std::string& package,
                 const std::string& version, const std::string& release) {
  engine::PackageManifest manifest;
  std::string why;
  if (!engine::PackageManifest::isValidVersion(version)) {
    std::fprintf(stderr,
                 "sign-package: the version must be 1 to 128 bytes, no control characters\n");
    return 1;
  }
  manifest.version = version;
  char* end = nullptr;
  manifest.release = std::strtoull(release.c_str(), &end, 10);
  // strtoull accepts a minus sign and wraps the value, so "-5" would become a huge number without
  // the last test. The end pointer catches trailing text: "12a" stops at the a.
  if (release.empty() || *end != '\0' || manifest.release == 0 || release[0] == '-') {
    std::fprintf(stderr, "sign-package: the release must be a whole number above 0\n");
    return 1;
  }
  if (!engine::PackageManifest::describeFile(package, &manifest, &why)) {
    std::fprintf(stderr, "sign-package: %s\n", why.c_str());
    return 1;
  }
  const std::string text = manifest.toText();
  const std::string manifestPath = package + ".manifest";
  if (!writeNewFile(manifestPath, text, 0644, true)) return 1;
  // sign reads the manifest back from disk, so the file must be written before this call.
  if (sign(secretPath, manifestPath, manifestPath + ".sig") != 0) return 1;
  std::printf("release %llu (version %s) of %s: %s and %s.sig\n",
              static_cast<unsigned long long>(manifest.release), version.c_str(), package.c_str(),
              manifestPath.c_str(), manifestPath.c_str());
  return 0;
}

int checkManifest(const std::string& publicPath, const std::string& package) {
  std::vector<unsigned char> pk;
  if (!readHexKey(publicPath, crypto_sign_PUBLICKEYBYTES, &pk)) return 1;
  const std::string manifestPath = package + ".manifest";
  std::string text, signature, why;
  if (!readFile(manifestPath, &text) || !readFile(manifestPath + ".sig", &signature)) {
    std::fprintf(stderr, "sign-package: cannot read %s or %s.sig\n", manifestPath.c_str(),
                 manifestPath.c_str());
    return 1;
  }
  engine::PackageManifest manifest;
  // The order matters: the package is compared with the manifest only once the signature has been
  // accepted. The key is passed as a string built from a byte range, so zero bytes in it are kept.
  if (!engine::PackageManifest::verify(text, signature, std::string(pk.begin(), pk.end()),
                                       &manifest, &why) ||
      !manifest.matchesFile(package, &why)) {
    std::fprintf(stderr, "sign-package: BAD release of %s: %s\n", package.c_str(), why.c_str());
    return 1;
  }
  std::printf("good release %llu (version %s) of %s\n",
              static_cast<unsigned long long>(manifest.release), manifest.version.c_str(),
              package.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // sodium_init must come before other libsodium calls. It returns 1 when the library is already
  // initialised, so only a negative result is a failure.
  if (sodium_init() < 0) {
    std::fprintf(stderr, "sign-package: libsodium cannot start\n");
    return 1;
  }
  if (argc < 2) return usage();
  const std::string command = argv[1];
  // argc includes the program name and the command, so two paths make 4.
  if (command == "keygen" && argc == 4) return keygen(argv[2], argv[3]);
  if (command == "manifest" && argc == 6) return makeManifest(argv[2], argv[3], argv[4], argv[5]);
  if (command == "check" && argc == 4) return checkManifest(argv[2], argv[3]);
  if ((command == "sign" || command == "verify") && (argc == 4 || argc == 5)) {
    // Without a fifth argument the signature sits next to the package: game.zip gives
    // game.zip.sig.
    const std::string sigPath = argc == 5 ? argv[4] : std::string(argv[3]) + ".sig";
    return command == "sign" ? sign(argv[2], argv[3], sigPath) : verify(argv[2], argv[3], sigPath);
  }
  return usage();
}
