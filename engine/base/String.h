// The engine's string object: a reference-counted UTF-8 string, used as a node's user object.
#pragma once

#include <string>

#include "engine/base/Ref.h"

namespace engine {

class String : public Ref {
 public:
  // Returns an autoreleased string holding a copy of text.
  static String* create(const std::string& text);
  const char* getCString() const { return text_.c_str(); }
  const std::string& str() const { return text_; }
  bool isEqual(const std::string& other) const { return text_ == other; }

 private:
  explicit String(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace engine
