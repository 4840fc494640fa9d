// Downloads one resource file (a sprite-sheet description, usually) into the device's cache,
// replacing the cached copy.
#pragma once

#include <memory>
#include <string>

#include "engine/network/HttpRequest.h"
#include "saveResToLocal.h"

// Reports the cache write of its request (made on the transfer thread, only for a 2xx answer);
// owned and freed by the request.
class CCResDownloadDelegate : public engine::HttpRequestDelegate {
 public:
  explicit CCResDownloadDelegate(std::string name) : name_(std::move(name)) {}
  void requestCompleted(engine::HttpRequest* request,
                        const engine::HttpResponse& response) override;
  void requestFailed(engine::HttpRequest* request, const engine::HttpResponse& response) override;
  bool isDone() const { return done_; }
  // Where the transfer thread records its write.
  void setSave(std::shared_ptr<resource_cache::SaveOutcome> save) { save_ = std::move(save); }

 private:
  std::string name_;
  std::shared_ptr<resource_cache::SaveOutcome> save_;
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
