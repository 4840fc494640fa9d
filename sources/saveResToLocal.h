// Stores downloaded bytes in the device's resource cache (the writable "res/" tree).
#pragma once

#include <string>

// Writes `len` bytes of `data` to the writable directory + "res/" + `name`, creating missing
// folders; the folder and the file get mode 0777. The bytes go to a temporary file that is then
// renamed into place, so a reader never sees half a file. An empty or refused name (see
// resource_name::isSafe) writes nothing. Main thread.
extern "C" void saveResToLocal(const void* data, int len, const std::string& name);

namespace resource_cache {

// What one write into the cache did, for the log lines saveResToLocal prints.
struct SaveOutcome {
  std::string path;         // the cache file
  bool folderMade = false;  // createDirectory's answer for the file's folder
  bool written = false;     // the bytes reached the file
  bool exists = false;      // a file is at `path` afterwards
};

// The write of saveResToLocal without its log lines, for a checked name's cache file `path`:
// safe on any thread (the download workers write images there).
SaveOutcome writeFile(const std::string& path, const void* data, int len);
// The log lines of saveResToLocal for a finished write. Main thread (or any: the log is safe).
void logSave(const SaveOutcome& outcome);

}  // namespace resource_cache
