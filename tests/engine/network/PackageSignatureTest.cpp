// PackageSignature: which signatures, keys and files pass, and that tools/signpkg's keys and
// signatures are the ones the updater checks.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "engine/network/PackageSignature.h"
#include "tests/support/ProgramLauncher.h"
#include "tests/support/http/TestPackage.h"

namespace {

using engine::PackageSignature;
using testsupport::readFile;
using testsupport::SigningKey;
using testsupport::TempDir;
using testsupport::writeFile;

// Starts from one good combination of file, signature and key and spoils one part in each refused
// row. The reason text must be empty on success and filled on failure, as the loop checks for
// both.
TEST(PackageSignature, AcceptsOnlyTheRightSignatureKeyAndBytes) {
  TempDir dir;
  SigningKey key, other;
  const std::string package = dir.path() + "p.zip";
  writeFile(package, testsupport::noise(5000));
  const std::string signature = key.sign(readFile(package));
  std::string flipped = signature;
  flipped[10] ^= 1;
  // An empty file is still signable: its row passes with a signature made over zero bytes, so
  // emptiness alone is no reason to refuse.
  writeFile(dir.path() + "empty.zip", "");

  struct Case {
    const char* what;
    std::string path, signature, key;
    bool ok;
  } cases[] = {
      {"good", package, signature, key.publicKey(), true},
      {"empty file, signed", dir.path() + "empty.zip", key.sign(""), key.publicKey(), true},
      {"other key", package, signature, other.publicKey(), false},
      {"flipped bit", package, flipped, key.publicKey(), false},
      {"short signature", package, signature.substr(0, 63), key.publicKey(), false},
      {"long signature", package, signature + "x", key.publicKey(), false},
      {"no key", package, signature, "", false},
      {"short key", package, signature, key.publicKey().substr(1), false},
      {"missing file", dir.path() + "missing.zip", signature, key.publicKey(), false},
      {"directory", dir.path(), signature, key.publicKey(), false},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(PackageSignature::verifyFile(c.path, c.signature, c.key, &why), c.ok) << c.what;
    EXPECT_EQ(why.empty(), c.ok) << c.what << ": " << why;
  }
  // The file changed after signing.
  writeFile(package, readFile(package) + "!");
  // The signature was made before the "!" was added, so the same signature and key that passed in
  // the "good" row must fail now.
  std::string why;
  EXPECT_FALSE(PackageSignature::verifyFile(package, signature, key.publicKey(), &why));
}

// Signs with the command line tool and verifies with the engine class, so a difference in key or
// signature format between the two shows up here. Without the built tool the test is skipped, not
// failed.
TEST(PackageSignature, SignpkgKeysAndSignaturesVerify) {
  const std::string built = std::string(GAME_BINARY_DIR) + "/tools/signpkg/signpkg";
  if (!std::filesystem::exists(built)) GTEST_SKIP() << "signpkg is not built";
  const std::string tool = testsupport::launchedCommand(built);
  TempDir dir;
  const std::string package = dir.path() + "android.zip";
  writeFile(package, testsupport::noise(20000));
  // The tool's output is thrown away because this test judges each step by its exit status and by
  // the files it leaves.
  const std::string quiet = " > /dev/null 2>&1";
  ASSERT_EQ(std::system(
                (tool + " keygen " + dir.path() + "k.sec " + dir.path() + "k.pub" + quiet).c_str()),
            0);
  // Signing needs the secret key from the step before and writes the signature to the package's
  // path plus ".sig", which is read back below.
  ASSERT_EQ(std::system((tool + " sign " + dir.path() + "k.sec " + package + quiet).c_str()), 0);
  // The public key file holds the hex text of the package_public_key setting.
  std::string hex = readFile(dir.path() + "k.pub");
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
  // 64 hex digits give a key of 32 bytes; another length ends the test before the decoding loop.
  ASSERT_EQ(hex.size(), 64u);
  std::string key;
  for (size_t i = 0; i < hex.size(); i += 2) {
    // Each pair of digits yields one byte, for example "0a" becomes 10.
    key.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  std::string why;
  EXPECT_TRUE(PackageSignature::verifyFile(package, readFile(package + ".sig"), key, &why)) << why;
  // keygen never overwrites a key.
  EXPECT_NE(
      std::system(
          (tool + " keygen " + dir.path() + "k.sec " + dir.path() + "k2.pub" + quiet).c_str()),
      0);
}

}  // namespace
