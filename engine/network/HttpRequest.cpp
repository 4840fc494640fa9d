// HttpRequest: one libcurl multi-handle worker and the main-thread report queue.
#include "engine/network/HttpRequest.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/base/Log.h"
#include "engine/network/CurlTransfer.h"
#include "engine/network/NetworkFrameStep.h"

namespace engine {

struct HttpRequest::Transfer {
  std::string url;
  HttpTransferOptions options;
  WorkerStep workerStep;  // run on the transfer thread once the response is in
  std::atomic<bool> cancelled{false};
  HttpResponse response;         // written by the worker before the transfer is queued as finished
  HttpRequest* owner = nullptr;  // main thread only; null once the request is cancelled
};

namespace {

// Transfers run side by side in one libcurl multi handle on one thread, so a slow server holds
// only its own transfers. At most kMaxActive run at once and at most kMaxPerHost of them go to
// one host; the rest wait in arrival order, but a waiting transfer to a busy host never holds
// back one to another host.
constexpr size_t kMaxActive = 64;
constexpr size_t kMaxPerHost = 8;

// "scheme://host:port" of a URL: the unit of the per-host limit.
std::string hostOf(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  return url.substr(0, url.find_first_of("/?#", start));
}

// One guard, mutex_, for queue_, finished_, stopping_ and thread_; no other lock is taken while
// holding it. The multi handle and active_ belong to the worker thread alone.
class TransferWorker {
 public:
  static TransferWorker& instance() {
    static TransferWorker worker;
    return worker;
  }

  void submit(std::shared_ptr<HttpRequest::Transfer> transfer) {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
    queue_.push_back(std::move(transfer));
    if (!thread_.joinable()) {
      CurlTransfer::globalInit();
      multi_ = curl_multi_init();
      thread_ = std::thread([this] { run(); });
    } else {
      curl_multi_wakeup(multi_);
    }
  }

  std::deque<std::shared_ptr<HttpRequest::Transfer>> takeFinished() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::deque<std::shared_ptr<HttpRequest::Transfer>> done;
    done.swap(finished_);
    return done;
  }

  // Stops every transfer and joins the worker; a later submit starts a new one.
  void stop() {
    std::thread thread;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      for (auto& transfer : queue_) transfer->cancelled = true;
      queue_.clear();
      if (multi_) curl_multi_wakeup(multi_);
      thread.swap(thread_);
    }
    if (thread.joinable()) thread.join();
    std::lock_guard<std::mutex> lock(mutex_);
    finished_.clear();
    if (multi_) curl_multi_cleanup(multi_);
    multi_ = nullptr;
  }

  ~TransferWorker() { stop(); }

 private:
  struct Active {
    std::shared_ptr<HttpRequest::Transfer> transfer;
    std::unique_ptr<CurlTransfer> curl;
  };

  void run() {
    for (;;) {
      if (!admit()) break;
      int running = 0;
      curl_multi_perform(multi_, &running);
      while (CURLMsg* message = curl_multi_info_read(multi_, &running)) {
        if (message->msg == CURLMSG_DONE) complete(message->easy_handle, message->data.result);
      }
      // Wakes for socket activity, a submit or stop, and while transfers run at least every
      // 200 ms so that a cancelled one with a silent peer is noticed.
      curl_multi_poll(multi_, nullptr, 0, active_.empty() ? 5000 : 200, nullptr);
    }
    for (Active& active : active_) {
      curl_multi_remove_handle(multi_, active.curl->handle());
    }
    active_.clear();
  }

  // Moves waiting transfers into the multi handle; false once stopping.
  bool admit() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      for (Active& active : active_) active.transfer->cancelled = true;
      return false;
    }
    // A cancelled transfer whose peer is silent would otherwise hold its slot until its deadline.
    for (size_t i = active_.size(); i-- > 0;) {
      if (!active_[i].transfer->cancelled) continue;
      curl_multi_remove_handle(multi_, active_[i].curl->handle());
      finished_.push_back(std::move(active_[i].transfer));
      active_.erase(active_.begin() + static_cast<long>(i));
    }
    for (auto next = queue_.begin(); next != queue_.end() && active_.size() < kMaxActive;) {
      if (!(*next)->cancelled && activeOnHost(hostOf((*next)->url)) >= kMaxPerHost) {
        ++next;
        continue;
      }
      std::shared_ptr<HttpRequest::Transfer> transfer = std::move(*next);
      next = queue_.erase(next);
      if (transfer->cancelled) {
        finished_.push_back(std::move(transfer));
        continue;
      }
      HttpTransferOptions options = transfer->options;
      options.cancelled = &transfer->cancelled;
      auto curl = std::make_unique<CurlTransfer>(transfer->url, std::move(options));
      if (!curl->handle() || curl_multi_add_handle(multi_, curl->handle()) != CURLM_OK) {
        transfer->response = curl->finish(CURLE_FAILED_INIT);
        finished_.push_back(std::move(transfer));
        continue;
      }
      active_.push_back(Active{std::move(transfer), std::move(curl)});
    }
    return true;
  }

  size_t activeOnHost(const std::string& host) const {
    return static_cast<size_t>(std::count_if(active_.begin(), active_.end(), [&](const Active& a) {
      return hostOf(a.transfer->url) == host;
    }));
  }

  void complete(CURL* handle, CURLcode code) {
    auto it = std::find_if(active_.begin(), active_.end(),
                           [handle](const Active& a) { return a.curl->handle() == handle; });
    if (it == active_.end()) return;
    curl_multi_remove_handle(multi_, handle);
    std::shared_ptr<HttpRequest::Transfer> transfer = std::move(it->transfer);
    transfer->response = it->curl->finish(code);
    active_.erase(it);
    if (transfer->workerStep && !transfer->cancelled) transfer->workerStep(transfer->response);
    std::lock_guard<std::mutex> lock(mutex_);
    finished_.push_back(std::move(transfer));
  }

  std::mutex mutex_;
  std::deque<std::shared_ptr<HttpRequest::Transfer>> queue_;
  std::deque<std::shared_ptr<HttpRequest::Transfer>> finished_;
  std::thread thread_;
  bool stopping_ = false;
  CURLM* multi_ = nullptr;  // made under mutex_ before the thread starts, freed after it ends
  std::vector<Active> active_;
};

// Started requests not yet reported or cancelled, oldest first. Main thread only.
std::vector<HttpRequest*>& runningRequests() {
  static std::vector<HttpRequest*> running;
  return running;
}

}  // namespace

HttpRequest* HttpRequest::create(const std::string& url, HttpRequestDelegate* delegate) {
  auto* request = new HttpRequest(url, delegate);
  request->autorelease();
  return request;
}

HttpRequest::HttpRequest(std::string url, HttpRequestDelegate* delegate)
    : url_(std::move(url)), delegate_(delegate) {}

HttpRequest::~HttpRequest() = default;

bool HttpRequest::start() {
  if (state_ != State::Idle) {
    log("HttpRequest: %s was already started", url_.c_str());
    return false;
  }
  if (options_.method != "GET" && options_.method != "POST") {
    log("HttpRequest: unsupported method %s for %s", options_.method.c_str(), url_.c_str());
    return false;
  }
  transfer_ = std::make_shared<Transfer>();
  transfer_->url = url_;
  transfer_->options = options_;
  transfer_->workerStep = std::move(workerStep_);
  transfer_->owner = this;
  state_ = State::Running;
  retain();  // dropped once: after the report, or by cancel()
  runningRequests().push_back(this);
  NetworkFrameStep::ensureScheduled();
  TransferWorker::instance().submit(transfer_);
  return true;
}

void HttpRequest::cancel() {
  if (state_ != State::Running) return;
  state_ = State::Done;
  transfer_->cancelled = true;
  transfer_->owner = nullptr;
  auto& running = runningRequests();
  running.erase(std::find(running.begin(), running.end(), this));
  dropDelegates();
  release();
}

void HttpRequest::dropDelegates() {
  delegate_ = nullptr;
  callback_ = nullptr;
  // Moved out first: the delegate's destructor may touch this request again.
  std::unique_ptr<HttpRequestDelegate> owned = std::move(ownedDelegate_);
}

void HttpRequest::deliver(const HttpResponse& response) {
  state_ = State::Done;
  auto& running = runningRequests();
  running.erase(std::find(running.begin(), running.end(), this));
  transfer_->owner = nullptr;
  // Taken out first so that a report may set a new callback or drop its own without harm.
  Callback callback = std::move(callback_);
  callback_ = nullptr;
  // The report may drop the caller's last reference; ours keeps the request alive through it.
  if (callback) {
    callback(this, response);
  } else if (delegate_) {
    if (response.errorCode == 0) {
      delegate_->requestCompleted(this, response);
    } else {
      delegate_->requestFailed(this, response);
    }
  }
  dropDelegates();
  release();
}

void HttpRequest::dispatchFinished() {
  for (auto& transfer : TransferWorker::instance().takeFinished()) {
    if (HttpRequest* request = transfer->owner) request->deliver(transfer->response);
  }
}

size_t HttpRequest::pendingCount() { return runningRequests().size(); }

void HttpRequest::shutdown() {
  std::vector<HttpRequest*> running = runningRequests();
  for (HttpRequest* request : running) request->cancel();
  TransferWorker::instance().stop();
}

}  // namespace engine
