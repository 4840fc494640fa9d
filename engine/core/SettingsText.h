// The text format of the settings store: a header line, then one escaped "key=value" line per
// entry. Any key and value round-trip, whatever their characters.
//
// In keys and values a backslash is written "\\", a line feed "\n", a carriage return "\r"; in
// keys '=' is written "\=" and a leading '#' "\#" (a line that starts with '#' is a comment).
#pragma once

#include <map>
#include <string>

namespace engine {

// The whole file for `values`, sorted by key. Empty keys are left out: no line can hold one.
std::string formatSettingsText(const std::map<std::string, std::string>& values);

// The entries of a settings file. The header and comment lines are skipped; a malformed line
// is skipped with a log line naming its number and `fileName`.
std::map<std::string, std::string> parseSettingsText(const std::string& text,
                                                     const std::string& fileName);

}  // namespace engine
