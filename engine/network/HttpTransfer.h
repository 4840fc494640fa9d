// One HTTP transfer through libcurl, run to its end on the calling thread, and the limits every
// transfer keeps (overall deadline, low-speed abort).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace engine {

// Outcome of a transfer. errorCode is 0 when an HTTP response came back (any status), otherwise
// libcurl's error code with errorMessage saying what went wrong.
struct HttpResponse {
  int errorCode = 0;
  std::string errorMessage;
  long status = 0;   // HTTP status; 0 when no response arrived
  std::string body;  // response bytes (empty when they went to a sink)
  bool succeeded() const { return errorCode == 0 && status >= 200 && status < 300; }
  // True when the transfer ran past its deadline or fell under the low-speed limit.
  bool timedOut() const;
};

// Limits a transfer keeps when its options leave them at 0. Process-wide; the game sets them
// from its settings at start-up.
struct HttpLimits {
  long connectTimeoutSeconds = 10;
  long timeoutSeconds = 120;  // whole transfer, connection included
  // A transfer slower than lowSpeedBytesPerSecond for lowSpeedSeconds in a row is aborted.
  long lowSpeedBytesPerSecond = 256;
  long lowSpeedSeconds = 15;
};
HttpLimits httpDefaultLimits();
// Values of 0 or less keep the current default of that field. Any thread.
void setHttpDefaultLimits(const HttpLimits& limits);

struct HttpTransferOptions {
  std::string method = "GET";        // "GET" or "POST"
  std::string body;                  // sent with POST
  std::vector<std::string> headers;  // "Name: value" lines
  // 0 (the default) takes the process default of httpDefaultLimits() for each of these.
  long connectTimeoutSeconds = 0;
  long timeoutSeconds = 0;
  long lowSpeedBytesPerSecond = 0;
  long lowSpeedSeconds = 0;
  // Treat an HTTP status of 400 or more as a failure before any body byte is taken.
  bool failOnHttpError = false;
  // Bytes kept in HttpResponse::body at most; a longer body fails the transfer.
  size_t maxBodyBytes = 64u << 20;
  // Receives the body instead of HttpResponse::body when set; returning false aborts.
  std::function<bool(const char* data, size_t size)> sink;
  // Called with bytes received so far and the expected total (0 when unknown); false aborts.
  std::function<bool(int64_t received, int64_t total)> progress;
  // When set and true, the transfer stops soon (checked at least once a second).
  const std::atomic<bool>* cancelled = nullptr;
};

// Error code reported when a transfer was stopped through `cancelled` or a callback.
int httpAbortedErrorCode();

// Runs the transfer to its end on this thread. Only http and https URLs are fetched, redirects
// are not followed (the caller sees the 3xx). Never throws; the result carries any failure.
HttpResponse performHttpTransfer(const std::string& url, const HttpTransferOptions& options);

}  // namespace engine
