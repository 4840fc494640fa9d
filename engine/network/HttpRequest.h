// An asynchronous HTTP request: the transfer runs on a worker, the report comes on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/base/Ref.h"
#include "engine/network/HttpTransfer.h"

namespace engine {

class HttpRequest;

// Receives the one report of a request, on the main thread, from the per-frame step.
class HttpRequestDelegate {
 public:
  virtual ~HttpRequestDelegate() = default;
  // A response arrived (any HTTP status); response.errorCode is 0.
  virtual void requestCompleted(HttpRequest* request, const HttpResponse& response) = 0;
  // No response: connection refused or reset, timeout, body over the size cap, ...;
  // response.errorCode and errorMessage say which.
  virtual void requestFailed(HttpRequest* request, const HttpResponse& response) = 0;
};

class HttpRequest : public Ref {
 public:
  // Called once instead of the delegate, with either report (status 0 and errorCode set on
  // failure). Used by the script binding.
  using Callback = std::function<void(HttpRequest* request, const HttpResponse& response)>;
  // Work on the response off the main thread (decoding, writing a file): run on the transfer
  // thread once the response is in, before the report is queued, and not at all for a
  // cancelled request. It must not touch the scene, Lua or the engine's singletons; it hands
  // its results to the report through state it shares with the delegate.
  using WorkerStep = std::function<void(const HttpResponse& response)>;

  // Returns an autoreleased GET request of `url`; nothing is sent before start().
  static HttpRequest* create(const std::string& url, HttpRequestDelegate* delegate = nullptr);

  void setMethod(const std::string& method) { options_.method = method; }  // "GET" or "POST"
  void setBody(const std::string& body) { options_.body = body; }
  void addHeader(const std::string& line) { options_.headers.push_back(line); }
  void setConnectTimeout(long seconds) { options_.connectTimeoutSeconds = seconds; }
  // Seconds; 0 keeps the process default (httpDefaultLimits()). Every request has a deadline.
  void setTimeout(long seconds) { options_.timeoutSeconds = seconds; }
  void setMaxResponseBytes(size_t bytes) { options_.maxBodyBytes = bytes; }
  // The delegate is not owned; it must outlive the request or cancel it first.
  void setDelegate(HttpRequestDelegate* delegate) {
    ownedDelegate_.reset();
    delegate_ = delegate;
  }
  // The request owns this delegate and deletes it exactly once: right after its report, when
  // the request is cancelled, or with the request if it never ran.
  void adoptDelegate(std::unique_ptr<HttpRequestDelegate> delegate) {
    ownedDelegate_ = std::move(delegate);
    delegate_ = ownedDelegate_.get();
  }
  void setCallback(Callback callback) { callback_ = std::move(callback); }
  void setWorkerStep(WorkerStep step) { workerStep_ = std::move(step); }
  const std::string& getUrl() const { return url_; }
  const std::string& getMethod() const { return options_.method; }

  // Hands the transfer to a worker and keeps the request alive until its report has been
  // delivered (or it is cancelled). Returns false when already started or the method is unknown.
  // Main thread only.
  bool start();
  // Stops the request: its delegate and callback are never called, and the reference start()
  // took is dropped now. Safe to call at any time, more than once, from a report too.
  void cancel();
  bool isRunning() const { return state_ == State::Running; }

  // The per-frame step: delivers every finished request's report, oldest first. The engine's
  // scheduler runs it each frame; tests may call it directly. Main thread only.
  static void dispatchFinished();
  // Number of requests started and neither reported nor cancelled.
  static size_t pendingCount();
  // Cancels every request and waits for the workers to stop (process end, tests).
  static void shutdown();

  struct Transfer;  // shared with the worker thread

 private:
  enum class State { Idle, Running, Done };
  HttpRequest(std::string url, HttpRequestDelegate* delegate);
  ~HttpRequest() override;
  void deliver(const HttpResponse& response);
  void dropDelegates();

  std::string url_;
  HttpTransferOptions options_;
  HttpRequestDelegate* delegate_;
  std::unique_ptr<HttpRequestDelegate> ownedDelegate_;  // set by adoptDelegate
  Callback callback_;
  WorkerStep workerStep_;
  State state_ = State::Idle;
  std::shared_ptr<Transfer> transfer_;
};

}  // namespace engine
