// libcurl easy-handle transfer with size cap, progress and cancel hooks.
#include "engine/network/HttpTransfer.h"

#include <curl/curl.h>

#include <mutex>

namespace engine {
namespace {

struct TransferState {
  const HttpTransferOptions* options;
  HttpResponse* response;
  bool tooLarge = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<TransferState*>(user);
  const size_t bytes = size * count;
  if (state->options->sink) return state->options->sink(data, bytes) ? bytes : 0;
  if (state->response->body.size() + bytes > state->options->maxBodyBytes) {
    state->tooLarge = true;
    return 0;
  }
  state->response->body.append(data, bytes);
  return bytes;
}

int onProgress(void* user, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t,
               curl_off_t) {
  auto* state = static_cast<TransferState*>(user);
  if (state->options->cancelled && state->options->cancelled->load()) return 1;
  if (state->options->progress && !state->options->progress(downloaded, downloadTotal)) return 1;
  return 0;
}

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

int httpAbortedErrorCode() { return CURLE_ABORTED_BY_CALLBACK; }

HttpResponse performHttpTransfer(const std::string& url, const HttpTransferOptions& options) {
  globalInit();
  HttpResponse response;
  CURL* curl = curl_easy_init();
  if (!curl) {
    response.errorCode = CURLE_FAILED_INIT;
    response.errorMessage = "cannot create a transfer handle";
    return response;
  }
  TransferState state{&options, &response};
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, options.timeoutSeconds);
  // A stalled peer must not hold a worker forever: under 1 byte/s for 60 s ends the transfer.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  if (options.failOnHttpError) curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  if (options.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, options.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(options.body.size()));
  }
  curl_slist* headers = nullptr;
  for (const std::string& header : options.headers)
    headers = curl_slist_append(headers, header.c_str());
  if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

  CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  response.status = status;
  if (code != CURLE_OK) {
    response.errorCode = code;
    if (state.tooLarge) {
      response.errorMessage =
          "response larger than " + std::to_string(options.maxBodyBytes) + " bytes";
    } else {
      response.errorMessage = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
    }
    response.body.clear();
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return response;
}

}  // namespace engine
