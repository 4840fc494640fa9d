// Resource names of the remote cache: paths under the "res/" tree, checked before they name a
// URL or a file, since they come from scripts and servers.
#pragma once

#include <string>

namespace resource_name {

// True for a relative "/"-separated path with no empty, "." or ".." segment, no backslash and
// no NUL or other control character; anything else could reach outside the "res/" tree.
// Names of code are refused too: the cache is searched before the signed package, so an
// unsigned download named like a script ("scripts/...", "*.lua", "*.luac") would run.
bool isSafe(const std::string& name);

// True for the script names isSafe refuses ("scripts/..." or a .lua/.luac file, any case).
bool isCode(const std::string& name);

// `name` fit for a log line: control and non-ASCII bytes as \xNN, quote and backslash escaped,
// cut after 200 bytes.
std::string printable(const std::string& name);

// Logs "<who>: refused resource name "<printable name>"" with the reason.
void logRefused(const char* who, const std::string& name);

// The resource server URL of `name`: http://HOST:18020/res/ + name, each segment
// percent-encoded (unreserved characters kept), "/" kept between segments.
std::string url(const std::string& name);

// The local cache file of `name`: the writable directory + "res/" + name.
std::string localPath(const std::string& name);

}  // namespace resource_name
