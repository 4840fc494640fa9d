// Resource names of the remote cache: paths under the "res/" tree, checked before they name a
// URL or a file, since they come from scripts and servers.
#pragma once

#include <string>

namespace resource_name {

// True for a relative "/"-separated path with no empty, "." or ".." segment, no backslash and
// no NUL or other control character; anything else could reach outside the "res/" tree.
bool isSafe(const std::string& name);

// The resource server URL of `name`: http://HOST:18020/res/ + name, each segment
// percent-encoded (unreserved characters kept), "/" kept between segments.
std::string url(const std::string& name);

// The local cache file of `name`: the writable directory + "res/" + name.
std::string localPath(const std::string& name);

}  // namespace resource_name
