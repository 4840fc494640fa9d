// The scripts' door to the network: connect, send packets, poll the received ones, and the
// three connection handlers. Also the packet callback that the TCP module installs on every
// framing buffer.
#pragma once

#include <pthread.h>

#include <string>
#include <vector>

#include "engine/base/Ref.h"

class Packet;

// A lock as an interface, so the scoped guard below works with any implementation.
class ILock {
 public:
  virtual ~ILock() = default;
  virtual void Lock() const = 0;
  virtual void Unlock() const = 0;
};

// A plain (not recursive) system mutex.
class CMutex : public ILock {
 public:
  CMutex();
  ~CMutex() override;
  CMutex(const CMutex&) = delete;
  CMutex& operator=(const CMutex&) = delete;
  void Lock() const override;
  void Unlock() const override;

 private:
  mutable pthread_mutex_t m_mutex;
};

// Holds the lock for its own lifetime.
class CMyLock {
 public:
  explicit CMyLock(const ILock& lock) : m_lock(lock) { m_lock.Lock(); }
  ~CMyLock() { m_lock.Unlock(); }
  CMyLock(const CMyLock&) = delete;
  CMyLock& operator=(const CMyLock&) = delete;

 private:
  const ILock& m_lock;
};

// Guards PacketManager's packet list. Lock order: taken alone (nothing else is locked while it
// is held).
extern CMutex g_Lock;

// While one lives (main thread), packets given to PacketManager::insertPacket gather without the
// lock and join the packet list in one locked splice when it ends: the TCP module opens one around
// each received chunk it frames, so a busy connection takes g_Lock once per chunk, not per packet.
// Nothing runs scripts inside one, so nobody can see the list between two packets of a chunk.
class PacketArrivals {
 public:
  PacketArrivals();
  ~PacketArrivals();
  PacketArrivals(const PacketArrivals&) = delete;
  PacketArrivals& operator=(const PacketArrivals&) = delete;
};

// Installed by the TCP module on each framing buffer: prints the first min(len, 50) bytes in hex
// on standard output, then queues a copy of the packet. `data` is valid only during the call.
// The hex line goes through the log's output, so inside an engine::OutputBatch (the TCP module
// opens one for each batch of received bytes) a busy connection costs no write per packet.
void packet_callback(char* data, int len);

// Main thread only (scripts, and the TCP module's dispatchers).
class PacketManager : public engine::Ref {
 public:
  // The singleton, made (and init() run) on the first call.
  static PacketManager* sharedManager();

  // Observes the TCP module's disconnect, connect and failed-connect notifications. A second
  // call adds nothing.
  void init();
  // Marks the manager as redirected (for good) and starts a connection to the IPv4 `host`.
  void redirect(const char* host, int port);
  // Copies `size` bytes of one received packet, parses it and appends it to the list. A packet
  // shorter than its 12-byte header is logged and dropped.
  void insertPacket(const char* data, int size);
  // Removes and returns the oldest packet (its one reference passes to the caller), or null.
  Packet* popPacket();
  bool isEmpty();
  // Redirected and connected.
  bool isConnected();
  void setConned(bool flag);
  // Shuts the connection down (reported later as a disconnection); returns the shutdown result.
  int closeSocket();

  // Each replaces its handler (a script handler id, 0 = none), releasing the one it held.
  void regDisconn(int handler);
  void regDidconn(int handler);
  void regFailConn(int handler);

  // Builds one packet and, once redirected, queues its bytes with the TCP module. `msg` holds
  // at least msgLen bytes or is null. A packet that cannot be built is logged and not sent.
  void sendData(int uid, int protoId, int map, const char* msg, int msgLen);

  // The notification handlers: log, then call the matching script handler with the
  // notification's name. The argument is ignored.
  void triggerDisConn(engine::Ref* object);
  void triggerDidConn(engine::Ref* object);
  void triggerFailConn(engine::Ref* object);

  int getDisconnHandler() const { return disconnHandler; }
  int getDidconnHandler() const { return didconnHandler; }
  int getFailConnHandler() const { return failConnHandler; }

 private:
  PacketManager();
  ~PacketManager() override;

  friend class PacketArrivals;

  void replaceHandler(int& field, int handler);
  // Appends to the list (under g_Lock), or to the open arrivals batch.
  void append(Packet* packet);
  void callHandler(int handler, const char* notificationName);

  bool conned = false;
  int redirected = 0;
  int disconnHandler = 0;
  int didconnHandler = 0;
  int failConnHandler = 0;
  // The queue, oldest first, owned until popped: `taken_` (main thread only) holds what the last
  // locked pop took over from `packets`, so the script pops a run of packets with one lock. The
  // two vectors trade places and keep their storage, so packets passing allocate no queue space.
  std::vector<Packet*> packets;  // guarded by g_Lock
  std::vector<Packet*> taken_;   // from takenNext_ on: older than everything in `packets`
  size_t takenNext_ = 0;
  std::vector<Packet*> arriving_;  // an open PacketArrivals batch's packets, in order
  int arrivalsOpen_ = 0;
};
