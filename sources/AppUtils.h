// AppUtils: static helpers the start-up code and the scripts call; no instances.
#pragma once

class BasePlatform;

class AppUtils {
 public:
  AppUtils() = delete;

  // --- files ------------------------------------------------------------------------------
  // Unpacks every entry of the zip file `archive` under `destination`, a directory path that
  // ends in a path separator and exists. Directory entries and the missing parents of file
  // entries are created; entries whose names are absolute, name a drive or step up with ".."
  // are skipped (logged), so nothing is written outside `destination`. Returns 1 when all
  // entries were handled and 0 at the first failure (logged; entries written before stay).
  // Blocks the calling thread until the archive is done.
  static int unzipPkg(const char* destination, const char* archive);

  // --- host ---------------------------------------------------------------------------------
  // The channel platform bridge: the same object on every call, created on the first; never
  // destroyed (the caller does not own it).
  static BasePlatform* getPlatform();
  // The host's "getVersion" result; 0 (with a log line) when the host has no such method.
  static int getVersion();
  // Asks the host to end the game ("exitGame"); logs nothing.
  static void exitGame();
};
