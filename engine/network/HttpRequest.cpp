// HttpRequest: a small pool of libcurl workers and the main-thread report queue.
#include "engine/network/HttpRequest.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/base/Log.h"
#include "engine/network/NetworkFrameStep.h"

namespace engine {

struct HttpRequest::Transfer {
  std::string url;
  HttpTransferOptions options;
  std::atomic<bool> cancelled{false};
  HttpResponse response;         // written by the worker before the transfer is queued as finished
  HttpRequest* owner = nullptr;  // main thread only; null once the request is cancelled
};

namespace {

constexpr size_t kWorkerCount = 4;

// Worker threads take transfers from `queue_` and put them, finished, on `finished_`.
// One guard, mutex_, for every field below; no other lock is taken while holding it.
class WorkerPool {
 public:
  static WorkerPool& instance() {
    static WorkerPool pool;
    return pool;
  }

  void submit(std::shared_ptr<HttpRequest::Transfer> transfer) {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
    queue_.push_back(std::move(transfer));
    if (threads_.size() < kWorkerCount && idle_ == 0) threads_.emplace_back([this] { run(); });
    wake_.notify_one();
  }

  std::deque<std::shared_ptr<HttpRequest::Transfer>> takeFinished() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::deque<std::shared_ptr<HttpRequest::Transfer>> done;
    done.swap(finished_);
    return done;
  }

  // Stops every transfer and joins the workers; later submits start new ones.
  void stop() {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      for (auto& transfer : queue_) transfer->cancelled = true;
      for (auto& transfer : active_) transfer->cancelled = true;
      queue_.clear();
      threads.swap(threads_);
      wake_.notify_all();
    }
    for (std::thread& thread : threads) thread.join();
    std::lock_guard<std::mutex> lock(mutex_);
    finished_.clear();
    idle_ = 0;
  }

  ~WorkerPool() { stop(); }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (stopping_) return;
      std::shared_ptr<HttpRequest::Transfer> transfer = std::move(queue_.front());
      queue_.pop_front();
      active_.push_back(transfer);
      lock.unlock();
      if (!transfer->cancelled) {
        HttpTransferOptions options = transfer->options;
        options.cancelled = &transfer->cancelled;
        transfer->response = performHttpTransfer(transfer->url, options);
      }
      lock.lock();
      active_.erase(std::find(active_.begin(), active_.end(), transfer));
      finished_.push_back(std::move(transfer));
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<HttpRequest::Transfer>> queue_;
  std::deque<std::shared_ptr<HttpRequest::Transfer>> finished_;
  std::vector<std::shared_ptr<HttpRequest::Transfer>> active_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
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
  transfer_->owner = this;
  state_ = State::Running;
  retain();  // dropped once: after the report, or by cancel()
  runningRequests().push_back(this);
  NetworkFrameStep::ensureScheduled();
  WorkerPool::instance().submit(transfer_);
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
  for (auto& transfer : WorkerPool::instance().takeFinished()) {
    if (HttpRequest* request = transfer->owner) request->deliver(transfer->response);
  }
}

size_t HttpRequest::pendingCount() { return runningRequests().size(); }

void HttpRequest::shutdown() {
  std::vector<HttpRequest*> running = runningRequests();
  for (HttpRequest* request : running) request->cancel();
  WorkerPool::instance().stop();
}

}  // namespace engine
