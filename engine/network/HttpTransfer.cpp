// libcurl easy-handle transfer with size cap, deadline, low-speed abort, progress and cancel hooks.
#include "engine/network/HttpTransfer.h"

#include <mutex>

#include "engine/network/CurlTransfer.h"

namespace engine {
namespace {

// A function-local static is built on first use, and thread-safely, so the limits can be read or
// set from any thread without depending on static initialisation order.
std::mutex& limitsMutex() {
  static std::mutex mutex;
  return mutex;
}

HttpLimits& limits() {  // guarded by limitsMutex()
  static HttpLimits value;
  return value;
}

// Zero and negative both mean "not set": orDefault(0, 120) gives 120, orDefault(30, 120) gives 30.
long orDefault(long value, long fallback) { return value > 0 ? value : fallback; }

}  // namespace

// Constructors may run on several threads at once; call_once makes later callers wait until the
// first set-up has finished.
void CurlTransfer::globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool HttpResponse::timedOut() const { return errorCode == CURLE_OPERATION_TIMEDOUT; }

// Returns a copy made under the lock, so the caller can read it without holding anything.
HttpLimits httpDefaultLimits() {
  std::lock_guard<std::mutex> lock(limitsMutex());
  return limits();
}

void setHttpDefaultLimits(const HttpLimits& update) {
  std::lock_guard<std::mutex> lock(limitsMutex());
  // All four fields change under one lock, so a reader never gets a mix of old and new limits.
  HttpLimits& current = limits();
  current.connectTimeoutSeconds =
      orDefault(update.connectTimeoutSeconds, current.connectTimeoutSeconds);
  current.timeoutSeconds = orDefault(update.timeoutSeconds, current.timeoutSeconds);
  current.lowSpeedBytesPerSecond =
      orDefault(update.lowSpeedBytesPerSecond, current.lowSpeedBytesPerSecond);
  current.lowSpeedSeconds = orDefault(update.lowSpeedSeconds, current.lowSpeedSeconds);
}

int httpAbortedErrorCode() { return CURLE_ABORTED_BY_CALLBACK; }

CurlTransfer::CurlTransfer(const std::string& url, HttpTransferOptions options)
    : options_(std::move(options)) {
  globalInit();
  curl_ = curl_easy_init();
  if (!curl_) return;
  const HttpLimits defaults = httpDefaultLimits();
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its timeouts, which would be unsafe in a process with
  // several threads.
  curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
  // libcurl keeps this pointer, and `this` below, for the life of the handle; the object must
  // therefore stay at one address.
  curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorBuffer_);
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &CurlTransfer::onBody);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
  // Progress calls are off by default; without this line onProgress would not run and `cancelled`
  // would go unnoticed during a transfer.
  curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::onProgress);
  curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT,
                   orDefault(options_.connectTimeoutSeconds, defaults.connectTimeoutSeconds));
  curl_easy_setopt(curl_, CURLOPT_TIMEOUT,
                   orDefault(options_.timeoutSeconds, defaults.timeoutSeconds));
  // A peer that dribbles its answer must not hold the transfer for long.
  curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT,
                   orDefault(options_.lowSpeedBytesPerSecond, defaults.lowSpeedBytesPerSecond));
  curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME,
                   orDefault(options_.lowSpeedSeconds, defaults.lowSpeedSeconds));
  if (options_.failOnHttpError) curl_easy_setopt(curl_, CURLOPT_FAILONERROR, 1L);
  if (options_.method == "POST") {
    curl_easy_setopt(curl_, CURLOPT_POST, 1L);
    // libcurl does not copy the body, so it points into options_, which lives as long as the
    // handle. The explicit size lets a body containing zero bytes go out whole.
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, options_.body.data());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(options_.body.size()));
  }
  for (const std::string& header : options_.headers)
    headers_ = curl_slist_append(headers_, header.c_str());
  if (headers_) curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
}

// A handle added to a multi handle has to be removed from it before this runs, as the request
// worker does.
CurlTransfer::~CurlTransfer() {
  curl_slist_free_all(headers_);
  if (curl_) curl_easy_cleanup(curl_);
}

// Returning anything but the number of bytes offered makes libcurl abort with a write error. A
// sink takes the bytes directly, so maxBodyBytes does not apply to it.
size_t CurlTransfer::onBody(char* data, size_t size, size_t count, void* user) {
  auto* self = static_cast<CurlTransfer*>(user);
  const size_t bytes = size * count;
  if (self->options_.sink) return self->options_.sink(data, bytes) ? bytes : 0;
  // Checked before appending: with a cap of 100 and 90 bytes held, a chunk of 10 fits and a chunk
  // of 11 aborts.
  if (self->response_.body.size() + bytes > self->options_.maxBodyBytes) {
    self->tooLarge_ = true;
    return 0;
  }
  self->response_.body.append(data, bytes);
  return bytes;
}

// A nonzero return ends the transfer with the code httpAbortedErrorCode() gives. libcurl passes
// the total first, while the progress hook takes the received count first.
int CurlTransfer::onProgress(void* user, curl_off_t total, curl_off_t received, curl_off_t,
                             curl_off_t) {
  auto* self = static_cast<CurlTransfer*>(user);
  if (self->options_.cancelled && self->options_.cancelled->load()) return 1;
  if (self->options_.progress && !self->options_.progress(received, total)) return 1;
  return 0;
}

// Moves response_ out, which is why a second call would find no body.
HttpResponse CurlTransfer::finish(CURLcode code) {
  HttpResponse response = std::move(response_);
  if (!curl_) {
    response.errorCode = CURLE_FAILED_INIT;
    response.errorMessage = "cannot create a transfer handle";
    return response;
  }
  long status = 0;
  // Read for failures too: a body over the cap can leave status 200 beside a nonzero errorCode, so
  // status alone does not show success.
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
  response.status = status;
  if (code != CURLE_OK) {
    response.errorCode = code;
    // The cap and a refusing sink both end in the same write error; the flag tells them apart.
    if (tooLarge_) {
      response.errorMessage =
          "response larger than " + std::to_string(options_.maxBodyBytes) + " bytes";
    } else {
      response.errorMessage = errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(code);
    }
    // Drops a partly received body so that it cannot be taken for a complete one.
    response.body.clear();
  }
  return response;
}

HttpResponse performHttpTransfer(const std::string& url, const HttpTransferOptions& options) {
  CurlTransfer transfer(url, options);
  if (!transfer.handle()) return transfer.finish(CURLE_FAILED_INIT);
  return transfer.finish(curl_easy_perform(transfer.handle()));
}

}  // namespace engine
