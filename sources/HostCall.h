// HostCall: calls of the host activity's static methods (class cn/quil/zentor/Zentor).
#pragma once

namespace HostCall {

// The host activity's class, as JNI names it.
inline constexpr const char* kHostClass = "cn/quil/zentor/Zentor";

// Whether the outcome of the method lookup is written to the log.
enum class Logging { kLookup, kQuiet };

// Looks up the static method `method` with signature "()V" on the host class and calls it.
// The lookup's outcome is logged (a line naming the method, ending in "ok..." or "error...")
// unless `logging` is kQuiet. A failed lookup calls nothing and returns false; an exception
// thrown by the host method is logged and cleared (the call still counts as made, true).
bool callVoid(const char* method, Logging logging = Logging::kLookup);

// The same for a method with signature "()I": its result, or `fallback` when the lookup fails or
// the method throws.
int callInt(const char* method, int fallback);

}  // namespace HostCall
