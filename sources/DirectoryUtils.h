// Creating a directory path level by level (the resource update and the remote resource cache).
#pragma once

// Creates every missing directory along `path` (mode 0777), one level at a time, and writes a
// line per created level to standard output. Paths of any length work. Returns 1 in every case:
// a failed creation is not reported (callers check the directory when it matters).
int CreateMulvPath(const char* path);

// The same operation under its unmangled exported name; returns what CreateMulvPath returns.
extern "C" int createDirectory(const char* path);
