// Fetches one resource file over HTTP and replaces its copy in the device cache.
#include "CCRemotePlist.h"

#include "ResourceName.h"
#include "engine/base/Log.h"
#include "saveResToLocal.h"

CCRemotePlist* CCRemotePlist::create(const std::string& name) { return new CCRemotePlist(name); }

CCRemotePlist::CCRemotePlist(const std::string& name) {
  if (!resource_name::isSafe(name)) {
    engine::log("CCRemotePlist: refused resource name \"%s\"", name.c_str());
    return;
  }
  auto delegate = std::make_unique<CCResDownloadDelegate>(name);
  delegate_ = delegate.get();
  request_ = engine::HttpRequest::create(resource_name::url(name));
  request_->retain();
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
  saveResToLocal(response.body.data(), static_cast<int>(response.body.size()), name_);
}

void CCResDownloadDelegate::requestFailed(engine::HttpRequest* /*request*/,
                                          const engine::HttpResponse& /*response*/) {
  done_ = true;
  engine::log("url读取错误");
}
