// Property-list reading through pugixml.
#include "engine/render/Plist.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>

namespace engine {

// Turns plist XML into a tree of PlistValue nodes that own their children. PlistValue::parse
// checks the input size, lets pugixml read the text, picks the top element and hands it to build,
// which calls itself for dict members and array items. Scalars keep their text as written, and
// asNumber and asBool convert it only when asked. One bad element anywhere makes the whole parse
// return null, since each level passes a child's failure up and drops what it had built.
struct PlistBuilder {
  static std::unique_ptr<PlistValue> build(const pugi::xml_node& node, int depth,
                                           std::string* error) {
    auto fail = [&](const std::string& why) -> std::unique_ptr<PlistValue> {
      // Only the first reason is kept. Outer levels return null without calling fail, so the
      // message names the innermost problem.
      if (error && error->empty()) *error = why;
      return nullptr;
    };
    // The top value has depth 0, so a value at depth 64 is still built and one at 65 is refused.
    // This bounds the recursion.
    if (depth > PlistValue::kMaxDepth) return fail("nesting deeper than 64 levels");
    auto value = std::make_unique<PlistValue>();
    const char* name = node.name();
    if (std::strcmp(name, "dict") == 0) {
      value->type_ = PlistValue::Type::Dict;
      pugi::xml_node child = node.first_child();
      while (child) {
        if (child.type() != pugi::node_element) {
          child = child.next_sibling();
          continue;
        }
        if (std::strcmp(child.name(), "key") != 0)
          return fail(std::string("dict holds <") + child.name() + "> where a <key> belongs");
        std::string key = child.child_value();
        // The value is the next element after the key, whatever it is: in <key>a</key><key>b</key>
        // the second key is taken as the value of "a" and fails as an unknown element.
        pugi::xml_node v = child.next_sibling();
        while (v && v.type() != pugi::node_element) v = v.next_sibling();
        if (!v) return fail("dict key \"" + key + "\" has no value");
        auto member = build(v, depth + 1, error);
        if (!member) return nullptr;
        // A repeated key replaces the earlier member, so the last one wins.
        value->dict_[key] = std::move(member);
        child = v.next_sibling();
      }
    } else if (std::strcmp(name, "array") == 0) {
      value->type_ = PlistValue::Type::Array;
      for (pugi::xml_node child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        auto item = build(child, depth + 1, error);
        if (!item) return nullptr;
        value->array_.push_back(std::move(item));
      }
    } else if (std::strcmp(name, "string") == 0) {
      value->type_ = PlistValue::Type::String;
      value->text_ = node.child_value();
    } else if (std::strcmp(name, "integer") == 0) {
      value->type_ = PlistValue::Type::Integer;
      value->text_ = node.child_value();
    } else if (std::strcmp(name, "real") == 0) {
      value->type_ = PlistValue::Type::Real;
      value->text_ = node.child_value();
    } else if (std::strcmp(name, "true") == 0 || std::strcmp(name, "false") == 0) {
      value->type_ = PlistValue::Type::Bool;
      // The element name itself becomes the text, which asNumber and asBool compare with "true".
      value->text_ = name;
    } else if (std::strcmp(name, "data") == 0) {
      value->type_ = PlistValue::Type::Data;
      value->text_ = node.child_value();
    } else if (std::strcmp(name, "date") == 0) {
      value->type_ = PlistValue::Type::Date;
      value->text_ = node.child_value();
    } else {
      return fail(std::string("unknown element <") + name + ">");
    }
    return value;
  }
};

std::unique_ptr<PlistValue> PlistValue::parse(const char* data, size_t length, std::string* error) {
  // Clearing comes first because build writes a reason only into an empty string; an old message
  // would otherwise survive.
  if (error) error->clear();
  if (!data || length == 0) {
    if (error) *error = "empty input";
    return nullptr;
  }
  if (length > kMaxInputBytes) {
    if (error) *error = "input larger than 16 MiB";
    return nullptr;
  }
  // The document lives only for this call. The tree outlasts it because keys and texts are copied
  // into std::string.
  pugi::xml_document doc;
  // No entity expansion beyond XML's predefined ones exists in pugixml, so no entity bombs.
  pugi::xml_parse_result result = doc.load_buffer(data, length, pugi::parse_default);
  if (!result) {
    if (error)
      *error = std::string("XML error at offset ") + std::to_string(result.offset) + ": " +
               result.description();
    return nullptr;
  }
  pugi::xml_node root = doc.child("plist");
  pugi::xml_node top;
  // Inside <plist> the first element is the value and later ones are ignored. Without a <plist>
  // wrapper the document's root element is taken as the value itself, so a bare <dict> is
  // accepted.
  if (root) {
    for (pugi::xml_node c : root.children())
      if (c.type() == pugi::node_element) {
        top = c;
        break;
      }
  } else {
    top = doc.document_element();
  }
  if (!top) {
    if (error) *error = "no <plist> element with a value";
    return nullptr;
  }
  return PlistBuilder::build(top, 0, error);
}

double PlistValue::asNumber(double fallback) const {
  switch (type_) {
    case Type::Bool:
      return text_ == "true" ? 1 : 0;
    case Type::Integer:
    case Type::Real:
    case Type::String: {
      const char* s = text_.c_str();
      char* end = nullptr;
      // strtod sets errno on a range error but never clears it, so an old ERANGE would otherwise
      // look like a failure here.
      errno = 0;
      double v = std::strtod(s, &end);
      // Text with no leading number, such as "" or "abc", and values like 1e999 give the fallback.
      // Trailing text is accepted: "12px" reads as 12.
      if (end == s || errno == ERANGE) return fallback;
      return v;
    }
    default:
      return fallback;
  }
}

bool PlistValue::asBool(bool fallback) const {
  if (type_ == Type::Bool) return text_ == "true";
  if (type_ == Type::Integer || type_ == Type::Real) return asNumber(0) != 0;
  // The match is exact and case-sensitive, and any other string is false rather than the fallback,
  // which is left for arrays, dicts, data and dates.
  if (type_ == Type::String) return text_ == "true" || text_ == "1" || text_ == "YES";
  return fallback;
}

const PlistValue* PlistValue::get(const std::string& key) const {
  if (type_ != Type::Dict) return nullptr;
  auto it = dict_.find(key);
  return it == dict_.end() ? nullptr : it->second.get();
}

}  // namespace engine
