// The one TCP connection to the game server: a reader and a send worker per connection, the
// two locked chunk queues between them and the main thread, and the per-frame dispatchers that
// feed the framing buffer and post the connection notifications.
#pragma once

#include <netinet/in.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "engine/base/Ref.h"

struct exbuffer;

namespace engine {
class NotificationCenter;
class Scheduler;
}  // namespace engine

// Posted with no object by the connect dispatcher when a connection is made / an attempt failed
// / the connection is lost; ReceivedData once per received chunk, with a copy of the chunk (a
// KSCCTcpData, valid only during the post) as the object. Each constant's text is its name.
extern const char* const KSCCTcpModuleNotificationDidConnect;
extern const char* const KSCCTcpModuleNotificationDidFailConnection;
extern const char* const KSCCTcpModuleNotificationDidDisConnect;
extern const char* const KSCCTcpModuleNotificationReceivedData;

// A byte chunk. Chunks travel through the queues by value (copying copies the bytes); the copy
// handed to a notification lives on the heap and is released after the post.
class KSCCTcpData : public engine::Ref {
 public:
  // Copies `length` bytes from `bytes` (null: zero-filled).
  KSCCTcpData(const void* bytes, unsigned length);
  KSCCTcpData(const KSCCTcpData& other);
  KSCCTcpData(KSCCTcpData&& other) noexcept;
  KSCCTcpData& operator=(const KSCCTcpData&) = delete;
  // Public so chunks can live in containers; an instance made with `new` is destroyed with
  // release() instead.
  ~KSCCTcpData() override;

  const unsigned char* getData() const { return data; }
  unsigned getLength() const { return length; }

 private:
  unsigned char* data = nullptr;  // owned
  unsigned length = 0;
};

struct KSCCTcpConnection;
class KSCCTcpDispatchTarget;

class KSCCTcpModule : public engine::Ref {
 public:
  enum State { kConnected = 0, kConnectFailed = 1, kDisconnected = 2, kConnecting = 3 };

  // The singleton; the first call must come from the main thread (it registers the two
  // dispatchers with the director's scheduler, paused).
  static KSCCTcpModule* getInstance();

  // Starts a connection attempt to a dotted-decimal IPv4 `host` at `port` (host order) and
  // returns at once; the outcome arrives as a notification. Ends the workers of an earlier
  // connection first (they never act on the new one), drops the chunks it received but did not
  // deliver, and replaces the framing buffer. A host that is not an IPv4 address, or a port
  // above 65535, is reported as a failed connection.
  void connect(const char* host, const unsigned& port);
  // Queues a copy of `len` bytes for the send worker; the caller keeps its buffer. Chunks wait
  // in the queue until a connection is up and go out in order, one at most every 100 ms.
  void send(void* data, const unsigned& len);
  // Logs "SendWithDataLength" and queues one chunk: a 2-byte big-endian prefix holding `len`,
  // then the `len` bytes. A `len` above 65535 is refused with a log line (the prefix cannot
  // hold it).
  void sendWithDataLength(void* data, const unsigned& len);
  // Shuts the current socket down in both directions; the reader then reports the
  // disconnection. While connecting, the attempt ends as a failed connection. With no
  // connection it only logs. Returns the shutdown result (-1 when nothing was shut down).
  int close();

  // The dispatchers; the scheduler runs them on the main thread every frame while their target
  // is resumed.
  void dispatchConnectCallbacks(float dt);
  void dispatchResponseCallbacks(float dt);

  // Placeholders for a secure channel this client does not have: do nothing and return 1.
  int initSSL();
  int procSSL();

  // The most a connection may hold of received bytes not yet made into packets: in the framing
  // buffer, and separately in the chunks waiting for the main thread. Past it the connection is
  // closed as a framing failure (logged, then reported as a lost connection). Default 4 MiB;
  // applies to framing buffers made by later connects. At least 64 KiB + 4 KiB (one packet with
  // a 2-byte head and one read).
  static void setReceiveLimit(unsigned bytes);
  static unsigned getReceiveLimit();

  int getState() const { return state.load(); }
  // Descriptor of the current connection's socket; -1 before the reader made it and after the
  // connection's workers have ended (the descriptor is then closed).
  int getSocketFd() const { return socketFd.load(); }

 private:
  friend void* thread_createSocket(void* arg);
  friend void* thread_send(void* arg);

  KSCCTcpModule();
  ~KSCCTcpModule() override;

  // Stores the value and logs "changed stat %d"; the same value again does nothing.
  // Callers hold stateMutex_.
  void setState(int value);
  // A worker's state change: applied, and the connect dispatcher woken, only while `conn` is the
  // current connection. Returns whether it was applied.
  bool setStateFor(const KSCCTcpConnection* conn, int value);
  // Wakes the response dispatcher when `conn` is the current connection.
  void wakeResponseDispatcher(const KSCCTcpConnection* conn);
  // Registers both dispatchers with the director's current scheduler if not done yet (the
  // director may have been replaced since the module was made).
  void ensureScheduled();
  // Ends a connection's workers without any report and drops the chunks it received.
  void retire(const std::shared_ptr<KSCCTcpConnection>& conn);
  // A worker thread could not be started: counts it as ended and reports a failed attempt.
  void workerStartFailed(const std::shared_ptr<KSCCTcpConnection>& conn);
  void replaceFramingBuffer();
  // Posts the made-connection notification, then sets the packet manager's flag.
  void postConnected(engine::NotificationCenter* center);
  // Puts the chunk into the framing buffer (null: only delivers what is buffered); a framing
  // error closes the connection.
  void feedFramingBuffer(const KSCCTcpData* chunk);

  std::atomic<int> socketFd{-1};
  sockaddr_in serverAddr{};
  std::atomic<int> state{kConnecting};
  int sslMode = 0;
  bool sslReady = false;

  // Guards current_'s replacement, every change of `state` and scheduler_. Lock order: taken
  // alone, or before the scheduler's own pending-resume lock (inside resumeTarget); never while
  // recvMutex, sendMutex or a connection's fdMutex is held, and none of those is taken under it.
  std::mutex stateMutex_;
  std::shared_ptr<KSCCTcpConnection> current_;  // written on the main thread under stateMutex_
  uint64_t generation_ = 0;                     // main thread only: counts connects

  KSCCTcpDispatchTarget* connectTarget = nullptr;   // owned
  KSCCTcpDispatchTarget* responseTarget = nullptr;  // owned
  engine::Scheduler* scheduler_ = nullptr;          // retained; where the targets are registered

  // Main thread only.
  exbuffer* framingBuffer = nullptr;   // the current connection's
  exbuffer* retiredBuffer_ = nullptr;  // replaced during a response dispatch; freed after it
  bool framingFailed_ = false;
  bool dispatchingResponses_ = false;
  // The chunks one response dispatch took over from recevDataQueue (swapped, so neither queue
  // gives its blocks back and a steady connection's dispatch allocates nothing).
  std::deque<KSCCTcpData> chunksInHand_;
  int reportedState_ = -1;  // the last state the connect dispatcher reported for this connect

  pthread_t readThread{};
  pthread_t sendThread{};
};

// Module-level data shared by the main thread and the workers.
//
// Lock order: each of these mutexes is taken alone. The response dispatcher takes the received
// chunks out under recvMutex and feeds them to the framing buffer (and so to the packet
// manager, which takes its own g_Lock) after releasing it.
extern pthread_mutex_t sendMutex;  // guards sendDataQueue and sendThreadAwake's wait protocol
extern pthread_mutex_t recvMutex;  // guards recevDataQueue
extern pthread_cond_t sendCond;    // a send worker waits here for chunks or a connection change
// 0 while the current send worker waits (or after it failed), 1 once woken; `send` signals
// sendCond only when it reads 0. Retired workers never set it.
extern std::atomic<unsigned char> sendThreadAwake;
extern std::deque<KSCCTcpData>& sendDataQueue;   // guarded by sendMutex
extern std::deque<KSCCTcpData>& recevDataQueue;  // guarded by recvMutex
extern size_t recevQueuedBytes;                  // bytes in recevDataQueue; guarded by recvMutex

// Drops every chunk waiting in sendDataQueue with one log line naming `why`. The caller holds
// sendMutex.
void dropQueuedChunks(const char* why);

// The two workers of a connection (arguments: a heap-held shared pointer to the connection,
// which the worker takes over).
void* thread_createSocket(void* arg);
void* thread_send(void* arg);

// Socket helpers of the workers. static_closeSocket logs "shutdown UnixSocket: %d" and shuts
// the socket down both ways (the descriptor stays open); returns the shutdown result.
int static_closeSocket(int* fd);
// Writes all `len` bytes (continuing after partial writes); returns `len`, or -1 on failure.
int static_send(int* fd, const char* data, unsigned len);
// The 2-byte big-endian prefix of sendWithDataLength.
void byteFromInt16(const int& value, unsigned char out[2]);
// Sleeps `ms` milliseconds.
void KSCCSleep(unsigned ms);
