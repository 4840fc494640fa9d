// The modal message box of the desktop host: there is no window toolkit, so the box is one log
// line with its title and message; the call returns at once (nothing to answer). Any thread.
#pragma once

#include <string>

namespace engine {

// Logs "MessageBox [title]: message".
void messageBox(const std::string& message, const std::string& title);

}  // namespace engine
