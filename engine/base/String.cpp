// The engine's string object.
#include "engine/base/String.h"

namespace engine {

String* String::create(const std::string& text) {
  auto* s = new String(text);
  s->autorelease();
  return s;
}

}  // namespace engine
