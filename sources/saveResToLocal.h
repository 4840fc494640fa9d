// Stores downloaded bytes in the device's resource cache (the writable "res/" tree).
#pragma once

#include <string>

// Writes `len` bytes of `data` to the writable directory + "res/" + `name`, creating missing
// folders; the folder and the file get mode 0777. The bytes go to a temporary file that is then
// renamed into place, so a reader never sees half a file. An empty or unsafe name (absolute,
// with "..", a backslash or a control character) writes nothing. Main thread.
extern "C" void saveResToLocal(const void* data, int len, const std::string& name);
