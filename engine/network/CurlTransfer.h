// A libcurl easy handle set up from HttpTransferOptions, shared by the blocking transfer and the
// request worker's multi handle. Private to engine/network (it exposes libcurl's types).
#pragma once

#include <curl/curl.h>

#include <string>

#include "engine/network/HttpTransfer.h"

namespace engine {

class CurlTransfer {
 public:
  // `options` is copied; the handle is ready to perform (or to add to a multi handle) when
  // handle() is not null.
  CurlTransfer(const std::string& url, HttpTransferOptions options);
  ~CurlTransfer();
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  // libcurl's one-time set-up; made by every constructor, and needed before a multi handle.
  static void globalInit();

  CURL* handle() const { return curl_; }
  // The response once the transfer ended with `code`; call once.
  HttpResponse finish(CURLcode code);

 private:
  static size_t onBody(char* data, size_t size, size_t count, void* user);
  static int onProgress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t);

  HttpTransferOptions options_;
  HttpResponse response_;
  CURL* curl_ = nullptr;
  curl_slist* headers_ = nullptr;
  bool tooLarge_ = false;
  char errorBuffer_[CURL_ERROR_SIZE] = {0};
};

}  // namespace engine
