// CCRemotePlist: downloads of resource files into the cache, written off the main thread.
#include "CCRemotePlist.h"

#include "ResourceName.h"
#include "engine/base/Log.h"
#include "saveResToLocal.h"

// Starts at most one HTTP download per object and has the body written to the cache on the
// transfer thread. The constructor checks the name, then links a worker step and a delegate
// through a shared SaveOutcome: the worker fills it in, and requestCompleted logs it later. Both
// must be attached before start(), and the request stays retained until the destructor cancels and
// releases it.
CCRemotePlist* CCRemotePlist::create(const std::string& name) { return new CCRemotePlist(name); }

CCRemotePlist::CCRemotePlist(const std::string& name) {
  if (!resource_name::isSafe(name)) {
    // A refused name leaves request_ null, which isRunning() and the destructor both check for.
    resource_name::logRefused("CCRemotePlist", name);
    return;
  }
  auto delegate = std::make_unique<CCResDownloadDelegate>(name);
  delegate_ = delegate.get();
  request_ = engine::HttpRequest::create(resource_name::url(name));
  request_->retain();
  // Only a 2xx body replaces the cached copy; an error page never does.
  auto save = std::make_shared<resource_cache::SaveOutcome>();
  delegate->setSave(save);
  const std::string path = resource_name::localPath(name);
  // Captures copies and not this, so the step does not depend on this object's lifetime while it
  // runs on the other thread.
  request_->setWorkerStep([save, path](const engine::HttpResponse& response) {
    if (response.succeeded()) {
      *save = resource_cache::writeFile(path, response.body.data(),
                                        static_cast<int>(response.body.size()));
    }
  });
  request_->adoptDelegate(std::move(delegate));
  request_->start();
}

CCRemotePlist::~CCRemotePlist() {
  if (!request_) return;
  request_->cancel();
  request_->release();
}

void CCResDownloadDelegate::requestCompleted(engine::HttpRequest* /*request*/,
                                             const engine::HttpResponse& response) {
  done_ = true;
  if (response.errorCode != 0) {
    engine::log("加载错误 %d %s", response.errorCode, response.errorMessage.c_str());
    return;
  }
  if (!response.succeeded()) {
    engine::log("CCRemotePlist: \"%s\" answered HTTP %ld; the cached copy is kept",
                resource_name::printable(name_).c_str(), response.status);
    return;
  }
  if (save_) resource_cache::logSave(*save_);
}

void CCResDownloadDelegate::requestFailed(engine::HttpRequest* /*request*/,
                                          const engine::HttpResponse& /*response*/) {
  done_ = true;
  engine::log("url读取错误");
}
