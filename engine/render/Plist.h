// XML property lists (Apple's plist format) read into a value tree: the sprite-sheet
// descriptions are plists. Bounded: input size and nesting depth are capped.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class PlistValue {
 public:
  enum class Type { String, Integer, Real, Bool, Array, Dict, Data, Date };

  static constexpr size_t kMaxInputBytes = 16u * 1024u * 1024u;
  static constexpr int kMaxDepth = 64;

  // Parses the XML text. On failure returns null and sets *error (when given) to a reason that
  // names the XML offset or the element.
  static std::unique_ptr<PlistValue> parse(const char* data, size_t length, std::string* error);

  Type type() const { return type_; }
  bool isDict() const { return type_ == Type::Dict; }
  bool isArray() const { return type_ == Type::Array; }
  // The text of a string, integer, real, data or date; "true"/"false" for a bool.
  const std::string& text() const { return text_; }
  // Numbers from integers, reals, bools and numeric strings; fallback otherwise.
  double asNumber(double fallback = 0) const;
  bool asBool(bool fallback = false) const;

  // Dict member or null (also null when this is not a dict).
  const PlistValue* get(const std::string& key) const;
  const std::map<std::string, std::unique_ptr<PlistValue>>& dict() const { return dict_; }
  const std::vector<std::unique_ptr<PlistValue>>& array() const { return array_; }

 private:
  friend struct PlistBuilder;
  Type type_ = Type::String;
  std::string text_;
  std::map<std::string, std::unique_ptr<PlistValue>> dict_;
  std::vector<std::unique_ptr<PlistValue>> array_;
};

}  // namespace engine
