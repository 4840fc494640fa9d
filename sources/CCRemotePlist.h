// Downloads one resource file (a sprite-sheet description, usually) into the device's cache,
// replacing the cached copy.
#pragma once

#include <string>

#include "engine/network/HttpRequest.h"

// Saves the body of its request's report; owned and freed by the request.
class CCResDownloadDelegate : public engine::HttpRequestDelegate {
 public:
  explicit CCResDownloadDelegate(std::string name) : name_(std::move(name)) {}
  void requestCompleted(engine::HttpRequest* request,
                        const engine::HttpResponse& response) override;
  void requestFailed(engine::HttpRequest* request, const engine::HttpResponse& response) override;
  bool isDone() const { return done_; }

 private:
  std::string name_;
  bool done_ = false;
};

class CCRemotePlist {
 public:
  // Starts the download of resource `name`; a plain allocation that belongs to the caller.
  static CCRemotePlist* create(const std::string& name);
  explicit CCRemotePlist(const std::string& name);
  // Cancels an unfinished download (its delegate is then never called, and freed once).
  ~CCRemotePlist();
  CCRemotePlist(const CCRemotePlist&) = delete;
  CCRemotePlist& operator=(const CCRemotePlist&) = delete;

  bool isRunning() const { return request_ && request_->isRunning(); }

 private:
  engine::HttpRequest* request_ = nullptr;     // retained
  CCResDownloadDelegate* delegate_ = nullptr;  // owned by the request
};
