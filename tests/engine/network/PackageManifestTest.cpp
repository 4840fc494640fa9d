// PackageManifest: which texts, signatures and files pass, and that tools/signpkg's manifests
// are the ones the updater checks.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>

#include "engine/network/PackageManifest.h"
#include "tests/support/http/TestPackage.h"

namespace {

using engine::PackageManifest;
using testsupport::readFile;
using testsupport::SigningKey;
using testsupport::TempDir;
using testsupport::writeFile;

// These are 64 hex digits, the text length of a SHA-256. Each pair "aa" decodes to the byte 0xaa,
// so the parsed digest checked below is 32 such bytes.
const std::string kDigest(64, 'a');

TEST(PackageManifest, ParsesOnlyTheFourLinesInOrder) {
  struct Case {
    const char* what;
    std::string text;
    bool ok;
  } cases[] = {
      {"good", "version=2.0 beta\nrelease=7\nsize=0\nsha256=" + kDigest + "\n", true},
      {"no final newline", "version=2\nrelease=7\nsize=1\nsha256=" + kDigest, false},
      {"out of order", "release=7\nversion=2\nsize=1\nsha256=" + kDigest + "\n", false},
      {"extra line", "version=2\nrelease=7\nsize=1\nsha256=" + kDigest + "\nx=1\n", false},
      {"empty version", "version=\nrelease=7\nsize=1\nsha256=" + kDigest + "\n", false},
      {"control character", "version=2\t\nrelease=7\nsize=1\nsha256=" + kDigest + "\n", false},
      {"release 0", "version=2\nrelease=0\nsize=1\nsha256=" + kDigest + "\n", false},
      {"leading zero", "version=2\nrelease=07\nsize=1\nsha256=" + kDigest + "\n", false},
      {"negative size", "version=2\nrelease=7\nsize=-1\nsha256=" + kDigest + "\n", false},
      {"huge release", "version=2\nrelease=99999999999999999999\nsize=1\nsha256=" + kDigest + "\n",
       false},
      {"short digest", "version=2\nrelease=7\nsize=1\nsha256=abc\n", false},
      {"not hex", "version=2\nrelease=7\nsize=1\nsha256=" + std::string(64, 'g') + "\n", false},
      {"too long", "version=" + std::string(5000, 'v') + "\n", false},
  };
  // Each row gets a fresh manifest and reason, so nothing carries over from the row before. The
  // reason must be empty exactly when parsing succeeds, which lets a caller show it without
  // checking twice.
  for (const Case& c : cases) {
    PackageManifest manifest;
    std::string why;
    EXPECT_EQ(PackageManifest::parse(c.text, &manifest, &why), c.ok) << c.what << ": " << why;
    EXPECT_EQ(why.empty(), c.ok) << c.what;
  }
  PackageManifest manifest;
  std::string why;
  const std::string text = "version=2.0 beta\nrelease=7\nsize=12\nsha256=" + kDigest + "\n";
  ASSERT_TRUE(PackageManifest::parse(text, &manifest, &why));
  EXPECT_EQ(manifest.version, "2.0 beta");
  EXPECT_EQ(manifest.release, 7u);
  EXPECT_EQ(manifest.size, 12u);
  // The digest is held as 32 raw bytes, not as the 64 hex digits of the text.
  EXPECT_EQ(manifest.sha256, std::string(32, '\xaa'));
  // Text and fields must convert back byte for byte, because a signature covers the exact text:
  // one differing byte would make it fail.
  EXPECT_EQ(manifest.toText(), text);
}

TEST(PackageManifest, SignatureAndFileChecks) {
  TempDir dir;
  // Two separate key pairs: the second signs nothing here and lends its public key to the "other
  // key" row.
  SigningKey key, other;
  const std::string package = dir.path() + "android.zip";
  writeFile(package, testsupport::noise(30000));
  // The package has to be on disk before this call, since the manifest describes its bytes. The
  // manifest and its signature land beside it under the two names read back below.
  ASSERT_TRUE(key.publishManifest(package, "3", 4));
  const std::string text = readFile(package + ".manifest");
  const std::string signature = readFile(package + ".manifest.sig");
  std::string flipped = text;
  flipped[9] ^= 1;  // a digit of the release number
  struct Case {
    const char* what;
    std::string text, signature, key;
    bool ok;
  } cases[] = {
      {"good", text, signature, key.publicKey(), true},
      {"other key", text, signature, other.publicKey(), false},
      {"changed text", flipped, signature, key.publicKey(), false},
      {"short signature", text, signature.substr(1), key.publicKey(), false},
      {"no key", text, signature, "", false},
  };
  for (const Case& c : cases) {
    PackageManifest manifest;
    std::string why;
    EXPECT_EQ(PackageManifest::verify(c.text, c.signature, c.key, &manifest, &why), c.ok)
        << c.what << ": " << why;
  }
  PackageManifest manifest;
  std::string why;
  // The loop's manifests went out of scope with their rows, so the good texts are verified once
  // more to get one for the file checks.
  ASSERT_TRUE(PackageManifest::verify(text, signature, key.publicKey(), &manifest, &why));
  EXPECT_TRUE(manifest.matchesFile(package, &why)) << why;
  std::string bytes = readFile(package);
  // Flipping a bit keeps the length, so comparing sizes alone could not notice this change. The
  // write after it also makes the file one byte longer.
  bytes[100] ^= 1;
  writeFile(package, bytes);
  EXPECT_FALSE(manifest.matchesFile(package, &why));
  writeFile(package, bytes + "!");
  EXPECT_FALSE(manifest.matchesFile(package, &why));
  // A file that can't be read counts as a mismatch and is reported through the return value.
  EXPECT_FALSE(manifest.matchesFile(dir.path() + "missing.zip", &why));
}

// Runs a shell command and returns its standard output and error together. A non-zero exit puts
// "FAILED: " in front, so callers test success and failure on the text alone. If the pipe can't be
// opened, the result is empty.
std::string run(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    // The exit status is known only here, after the loop has read the output to its end; pclose
    // waits for the command to finish.
    if (::pclose(pipe) != 0) output = "FAILED: " + output;
  }
  return output;
}

TEST(PackageManifest, SignpkgManifestsAreTheOnesTheUpdaterChecks) {
  const std::string tool = std::string(GAME_BINARY_DIR) + "/tools/signpkg/signpkg";
  ASSERT_TRUE(std::filesystem::exists(tool)) << "signpkg is a build dependency of this test";
  TempDir dir;
  const std::string package = dir.path() + "android.zip";
  writeFile(package, testsupport::noise(20000));
  const std::string sec = dir.path() + "k.sec", pub = dir.path() + "k.pub";
  // rfind with position 0 can match only at the start, so comparing it with 0 means "starts with".
  // Output that run() marked as failed does not pass.
  ASSERT_EQ(run(tool + " keygen " + sec + " " + pub).rfind("package_public_key = ", 0), 0u);
  ASSERT_EQ(run(tool + " manifest " + sec + " " + package + " 1.2.3 41").find("FAILED"),
            std::string::npos);
  EXPECT_NE(run(tool + " check " + pub + " " + package).find("good release 41 (version 1.2.3)"),
            std::string::npos);

  // The public key file holds the hex text of the package_public_key setting.
  std::string hex = readFile(pub);
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
  // 64 digits make the 32 bytes of the key. Stopping here on any other length keeps the pairwise
  // decoding below from running on a damaged file.
  ASSERT_EQ(hex.size(), 64u);
  std::string key;
  for (size_t i = 0; i < hex.size(); i += 2) {
    // Two digits become one byte: "1f" is read in base 16 as 31 and stored as the single character
    // 0x1f.
    key.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  PackageManifest manifest;
  std::string why;
  ASSERT_TRUE(PackageManifest::verify(readFile(package + ".manifest"),
                                      readFile(package + ".manifest.sig"), key, &manifest, &why))
      << why;
  EXPECT_EQ(manifest.version, "1.2.3");
  EXPECT_EQ(manifest.release, 41u);
  // The digest agrees with an independent one.
  const std::string sum = run("sha256sum " + package);
  // sha256sum prints the 64 digits first and the file name after them, hence the substr. The
  // newline in the searched text makes sure the manifest's digest ends there too.
  EXPECT_NE(readFile(package + ".manifest").find("sha256=" + sum.substr(0, 64) + "\n"),
            std::string::npos);

  // A changed package, a bad release number and an existing key are refused.
  writeFile(package, readFile(package) + "x");
  // The manifest still describes the package before the extra "x", so check must exit with an
  // error.
  EXPECT_EQ(run(tool + " check " + pub + " " + package).rfind("FAILED", 0), 0u);
  EXPECT_EQ(run(tool + " manifest " + sec + " " + package + " 1.2.4 0").rfind("FAILED", 0), 0u);
  // The public key path is new and the secret key path is taken, so it is the existing secret key
  // that makes keygen refuse.
  EXPECT_EQ(run(tool + " keygen " + sec + " " + dir.path() + "k2.pub").rfind("FAILED", 0), 0u);
}

}  // namespace
