// Message box as a log line.
#include "engine/render/MessageBox.h"

#include "engine/base/Log.h"

namespace engine {

void messageBox(const std::string& message, const std::string& title) {
  log("MessageBox [%s]: %s", title.c_str(), message.c_str());
}

}  // namespace engine
