// TCP module, main-thread side: connect, send, close, and the two per-frame dispatchers.
#include "KSCCTcpModule.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "KSCCTcpConnection.h"
#include "PacketManager.h"
#include "engine/base/Log.h"
#include "engine/core/NotificationCenter.h"
#include "engine/core/Scheduler.h"
#include "engine/scene/Director.h"
#include "exbuffer.h"

const char* const KSCCTcpModuleNotificationDidConnect = "KSCCTcpModuleNotificationDidConnect";
const char* const KSCCTcpModuleNotificationDidFailConnection =
    "KSCCTcpModuleNotificationDidFailConnection";
const char* const KSCCTcpModuleNotificationDidDisConnect = "KSCCTcpModuleNotificationDidDisConnect";
const char* const KSCCTcpModuleNotificationReceivedData = "KSCCTcpModuleNotificationReceivedData";

// A bare scheduler target whose one selector forwards to a dispatcher of the module.
class KSCCTcpDispatchTarget : public engine::Ref {
 public:
  using Dispatcher = void (KSCCTcpModule::*)(float);
  KSCCTcpDispatchTarget(KSCCTcpModule* module, Dispatcher dispatcher)
      : module_(module), dispatcher_(dispatcher) {}
  void dispatch(float dt) { (module_->*dispatcher_)(dt); }

 private:
  KSCCTcpModule* module_;
  Dispatcher dispatcher_;
};

namespace {
KSCCTcpModule* s_module = nullptr;
// Read by the reader workers; written by the main thread.
std::atomic<unsigned> g_receiveLimit{4u * 1024u * 1024u};
const unsigned kSmallestReceiveLimit = 65536u + 4096u;

// Hands a connection to a new detached thread; false when the thread could not be started.
bool startWorker(void* (*worker)(void*), const std::shared_ptr<KSCCTcpConnection>& conn,
                 pthread_t* handle) {
  auto* arg = new std::shared_ptr<KSCCTcpConnection>(conn);
  if (pthread_create(handle, nullptr, worker, arg) != 0) {
    delete arg;
    return false;
  }
  pthread_detach(*handle);
  return true;
}
}  // namespace

void KSCCTcpModule::setReceiveLimit(unsigned bytes) {
  g_receiveLimit.store(bytes < kSmallestReceiveLimit ? kSmallestReceiveLimit : bytes);
}

unsigned KSCCTcpModule::getReceiveLimit() { return g_receiveLimit.load(); }

KSCCTcpModule* KSCCTcpModule::getInstance() {
  if (!s_module) s_module = new KSCCTcpModule();
  return s_module;
}

KSCCTcpModule::KSCCTcpModule() {
  connectTarget = new KSCCTcpDispatchTarget(this, &KSCCTcpModule::dispatchConnectCallbacks);
  responseTarget = new KSCCTcpDispatchTarget(this, &KSCCTcpModule::dispatchResponseCallbacks);
  ensureScheduled();
}

KSCCTcpModule::~KSCCTcpModule() {
  if (current_) retire(current_);
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    current_.reset();
    if (scheduler_) {
      scheduler_->unscheduleAllForTarget(connectTarget);
      scheduler_->unscheduleAllForTarget(responseTarget);
      scheduler_->release();
      scheduler_ = nullptr;
    }
  }
  connectTarget->release();
  responseTarget->release();
  exbuffer_free(&framingBuffer);
  exbuffer_free(&retiredBuffer_);
  if (s_module == this) s_module = nullptr;
}

void KSCCTcpModule::ensureScheduled() {
  engine::Scheduler* scheduler = engine::Director::getInstance()->getScheduler();
  if (scheduler == scheduler_) return;
  std::lock_guard<std::mutex> lock(stateMutex_);
  if (scheduler_) {
    scheduler_->unscheduleAllForTarget(connectTarget);
    scheduler_->unscheduleAllForTarget(responseTarget);
    scheduler_->release();
  }
  scheduler_ = scheduler;
  scheduler_->retain();
  scheduler_->schedule(schedule_selector(KSCCTcpDispatchTarget::dispatch), connectTarget, 0, true);
  scheduler_->schedule(schedule_selector(KSCCTcpDispatchTarget::dispatch), responseTarget, 0, true);
  scheduler_->pauseTarget(connectTarget);
  scheduler_->pauseTarget(responseTarget);
}

void KSCCTcpModule::setState(int value) {
  if (state.load() == value) return;
  state.store(value);
  engine::log("changed stat %d", value);
}

bool KSCCTcpModule::setStateFor(const KSCCTcpConnection* conn, int value) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  if (current_.get() != conn) return false;
  setState(value);
  if (value == kConnected) socketFd.store(conn->fd);
  // The state is stored before the dispatcher is woken, so its next run sees it.
  scheduler_->resumeTarget(connectTarget);
  return true;
}

void KSCCTcpModule::wakeResponseDispatcher(const KSCCTcpConnection* conn) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  if (current_.get() == conn) scheduler_->resumeTarget(responseTarget);
}

void KSCCTcpModule::replaceFramingBuffer() {
  exbuffer* fresh = exbuffer_new();
  if (fresh) {
    fresh->packetCallback = packet_callback;
    fresh->maxBuffered = g_receiveLimit.load();
  }
  if (dispatchingResponses_) {
    // The response dispatcher may be inside this buffer's exbuffer_put (a script reconnected
    // from a notification): free it once that run is over.
    exbuffer_free(&retiredBuffer_);
    retiredBuffer_ = framingBuffer;
  } else {
    exbuffer_free(&framingBuffer);
  }
  framingBuffer = fresh;
  framingFailed_ = false;
}

void KSCCTcpModule::connect(const char* host, const unsigned& port) {
  ensureScheduled();
  replaceFramingBuffer();

  auto conn = std::make_shared<KSCCTcpConnection>();
  conn->module = this;
  conn->generation = ++generation_;
  std::memset(&serverAddr, 0, sizeof serverAddr);
  serverAddr.sin_family = AF_INET;
  serverAddr.sin_port = htons(static_cast<uint16_t>(port));
  bool hostOk = host && inet_pton(AF_INET, host, &serverAddr.sin_addr) == 1;
  if (!hostOk) engine::log("KSCCTcpModule: '%s' is no IPv4 address", host ? host : "(null)");
  if (port > 65535) engine::log("KSCCTcpModule: port %u is out of range", port);
  conn->addr = serverAddr;
  conn->addrValid = hostOk && port <= 65535;

  std::shared_ptr<KSCCTcpConnection> previous;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    previous = std::move(current_);
    current_ = conn;
    socketFd.store(-1);
    setState(kConnecting);
  }
  if (previous) retire(previous);
  reportedState_ = -1;
  scheduler_->resumeTarget(connectTarget);

  if (!startWorker(thread_createSocket, conn, &readThread)) workerStartFailed(conn);
  if (!startWorker(thread_send, conn, &sendThread)) workerStartFailed(conn);
}

void KSCCTcpModule::workerStartFailed(const std::shared_ptr<KSCCTcpConnection>& conn) {
  ENGINE_ASSERT(false, "failed creating socket");
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (current_ == conn) setState(kConnectFailed);
  }
  // The worker that did start must not go on: end the attempt for both.
  pthread_mutex_lock(&sendMutex);
  conn->over.store(true);
  pthread_cond_broadcast(&sendCond);
  pthread_mutex_unlock(&sendMutex);
  {
    std::lock_guard<std::mutex> lock(conn->fdMutex);
    conn->closeRequested = true;
    if (conn->fd >= 0) ::shutdown(conn->fd, SHUT_RDWR);
  }
  conn->workerEnded();
  scheduler_->resumeTarget(connectTarget);
}

void KSCCTcpModule::retire(const std::shared_ptr<KSCCTcpConnection>& conn) {
  // Under recvMutex, so a reader that pushes after this sees the mark and drops its chunk.
  pthread_mutex_lock(&recvMutex);
  conn->retired.store(true);
  recevDataQueue.clear();
  recevQueuedBytes = 0;
  pthread_mutex_unlock(&recvMutex);

  pthread_mutex_lock(&sendMutex);
  // A live connection that is replaced ends here: its unsent chunks go with it. (Chunks queued
  // while it was still being made, or after it ended, wait for the next one.)
  if (conn->connected.load() && !conn->over.load()) dropQueuedChunks("its connection was replaced");
  conn->over.store(true);
  pthread_cond_broadcast(&sendCond);
  pthread_mutex_unlock(&sendMutex);

  // Unblocks the reader (a read, or a connect in progress).
  std::lock_guard<std::mutex> lock(conn->fdMutex);
  if (conn->fd >= 0) ::shutdown(conn->fd, SHUT_RDWR);
}

void KSCCTcpModule::send(void* data, const unsigned& len) {
  engine::log("KSCCTcpModule begin Send");
  pthread_mutex_lock(&sendMutex);
  sendDataQueue.emplace_back(data, len);
  pthread_mutex_unlock(&sendMutex);
  engine::log("KSCCTcpModule end Send");
  // Broadcast rather than signal: a retired worker that has not ended yet may be waiting too,
  // and it must not swallow the wake-up meant for the current one.
  if (sendThreadAwake.load() == 0) pthread_cond_broadcast(&sendCond);
}

void KSCCTcpModule::sendWithDataLength(void* data, const unsigned& len) {
  engine::log("SendWithDataLength");
  if (len > 0xFFFF) {
    engine::log("KSCCTcpModule: %u bytes do not fit a 2-byte length prefix; not sent", len);
    return;
  }
  std::vector<unsigned char> framed(len + 2u);
  byteFromInt16(static_cast<int>(len), framed.data());
  if (len) std::memcpy(framed.data() + 2, data, len);
  unsigned total = len + 2u;
  send(framed.data(), total);
}

int KSCCTcpModule::close() {
  std::shared_ptr<KSCCTcpConnection> conn = current_;
  if (!conn) {
    int none = -1;
    return static_closeSocket(&none);
  }
  std::lock_guard<std::mutex> lock(conn->fdMutex);
  conn->closeRequested = true;
  // The descriptor stays open (the workers still use it) and is closed when both have ended.
  int fd = conn->fd;
  return static_closeSocket(&fd);
}

int KSCCTcpModule::initSSL() { return 1; }
int KSCCTcpModule::procSSL() { return 1; }

void KSCCTcpModule::dispatchConnectCallbacks(float) {
  int current = state.load();
  if (current == kConnecting) return;
  scheduler_->pauseTarget(connectTarget);
  // A worker's wake-up can arrive after this run has already seen its state; report each
  // outcome of a connect once.
  if (current == reportedState_) return;
  engine::NotificationCenter* center = engine::NotificationCenter::getInstance();
  if (current == kDisconnected && reportedState_ != kConnected) {
    // The connection was made and lost between two frames: the made connection is reported
    // first, so a script that logs in from that handler sees the connection it lost.
    const uint64_t generation = generation_;
    reportedState_ = kConnected;
    postConnected(center);
    if (generation != generation_) return;  // the handler connected again: that one is reported
  }
  reportedState_ = current;
  switch (current) {
    case kConnected:
      postConnected(center);
      break;
    case kConnectFailed:
      center->postNotification(KSCCTcpModuleNotificationDidFailConnection, nullptr);
      PacketManager::sharedManager()->setConned(false);
      break;
    case kDisconnected:
      center->postNotification(KSCCTcpModuleNotificationDidDisConnect, nullptr);
      PacketManager::sharedManager()->setConned(false);
      break;
    default:
      break;
  }
}

void KSCCTcpModule::postConnected(engine::NotificationCenter* center) {
  if (sslMode == 1 && !sslReady) ENGINE_ASSERT(initSSL(), "SSL Failure");
  center->postNotification(KSCCTcpModuleNotificationDidConnect, nullptr);
  PacketManager::sharedManager()->setConned(true);
}

void KSCCTcpModule::feedFramingBuffer(const KSCCTcpData* chunk) {
  if (!framingBuffer || framingFailed_) return;
  int rc;
  {
    PacketArrivals arrivals;  // the chunk's packets join the manager's list in one go
    rc = chunk ? exbuffer_put(framingBuffer, chunk->getData(), 0, chunk->getLength())
               : exbuffer_proc(framingBuffer);
  }
  if (rc < 0) {
    // The stream is out of step for good: end the connection, which is reported as usual.
    framingFailed_ = true;
    engine::log("KSCCTcpModule: framing error in the received stream; closing the connection");
    close();
  }
}

void KSCCTcpModule::dispatchResponseCallbacks(float) {
  if (dispatchingResponses_) return;  // only the scheduler calls it, never from inside itself
  engine::OutputBatch lines;          // the hex and log lines of this batch, written in one go
  std::deque<KSCCTcpData>& chunks = chunksInHand_;
  pthread_mutex_lock(&recvMutex);
  engine::log("KSCCTcpModule begin dispatchResponseCallbacks, recevDataQueue count: %d",
              static_cast<int>(recevDataQueue.size()));
  scheduler_->pauseTarget(responseTarget);
  // Taken out under the lock and fed after it: observers of the notification may call back
  // into the module (even reconnect) without blocking the reader or themselves.
  chunks.swap(recevDataQueue);
  recevQueuedBytes = 0;
  pthread_mutex_unlock(&recvMutex);

  dispatchingResponses_ = true;
  const uint64_t generation = generation_;
  engine::NotificationCenter* center = engine::NotificationCenter::getInstance();
  for (const KSCCTcpData& chunk : chunks) {
    // Observers get a copy of their own; without one the chunk is not copied at all.
    if (center->observerCount(KSCCTcpModuleNotificationReceivedData) > 0) {
      KSCCTcpData* copy = new KSCCTcpData(chunk);
      center->postNotification(KSCCTcpModuleNotificationReceivedData, copy);
      copy->release();
      if (generation != generation_) break;  // reconnected during the post: the rest is stale
    }
    feedFramingBuffer(&chunk);
  }
  // Packets left over by the 1000-per-call limit go out now even without new bytes, and the
  // dispatcher runs again next frame while any remain.
  if (chunks.empty() && framingBuffer && exbuffer_hasPacket(framingBuffer))
    feedFramingBuffer(nullptr);
  chunks.clear();
  if (framingBuffer && !framingFailed_ && exbuffer_hasPacket(framingBuffer))
    scheduler_->resumeTarget(responseTarget);
  dispatchingResponses_ = false;
  exbuffer_free(&retiredBuffer_);
  engine::log("KSCCTcpModule end dispatchResponseCallbacks");
}
