// Packet manager: the received-packet list, the send path and the connection handlers.
#include "PacketManager.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "KSCCTcpModule.h"
#include "Packet.h"
#include "engine/base/Log.h"
#include "engine/core/NotificationCenter.h"
#include "engine/script/LuaEngine.h"
#include "exbuffer.h"

// Held here while packets is filled, or swapped out by popPacket(). The batch being gathered in
// arriving_ and the one being handed out from taken_ are used without it, so it is taken about
// once per batch instead of once per packet.
CMutex g_Lock;

namespace {
PacketManager* s_instance = nullptr;

engine::LuaEngine* scriptEngine() { return engine::LuaEngine::activeEngine(); }

// "packagemanager pkt id is : %d", without a printf per received packet.
void logProtocolId(int protoId) {
  static constexpr char kPrefix[] = "packagemanager pkt id is : ";
  // Large enough for any int: the longest, -2147483648, has 11 characters. No terminator is
  // written because logText() is given the length.
  char line[sizeof kPrefix + 12];
  std::memcpy(line, kPrefix, sizeof kPrefix - 1);
  char* end = std::to_chars(line + sizeof kPrefix - 1, line + sizeof line, protoId).ptr;
  engine::logText(line, static_cast<size_t>(end - line));
}
}  // namespace

CMutex::CMutex() { pthread_mutex_init(&m_mutex, nullptr); }
CMutex::~CMutex() { pthread_mutex_destroy(&m_mutex); }
void CMutex::Lock() const { pthread_mutex_lock(&m_mutex); }
void CMutex::Unlock() const { pthread_mutex_unlock(&m_mutex); }

void packet_callback(char* data, int len) {
  // Only the first 50 bytes are printed, and a negative length prints none; insertPacket() still
  // gets the real length and does its own checks.
  int shown = len < 50 ? len : 50;
  char line[50 * 3 + 1];
  engine::writeOutput(line,
                      exbuffer_formatHex(reinterpret_cast<const unsigned char*>(data),
                                         static_cast<unsigned short>(shown < 0 ? 0 : shown), line));
  PacketManager::sharedManager()->insertPacket(data, len);
}

PacketManager* PacketManager::sharedManager() {
  if (!s_instance) {
    // s_instance is set before init() runs, so a call to sharedManager() from within init() would
    // find this object instead of making a second one.
    s_instance = new PacketManager();
    s_instance->init();
  }
  return s_instance;
}

PacketManager::PacketManager() {
  // Room for the packets of a busy frame, made now: a steady connection then never grows them.
  constexpr size_t kPacketsOfABusyFrame = 256;
  // All three lists need the room: popPacket() swaps the buffers of packets and taken_, and
  // arriving_ keeps its own through clear().
  packets.reserve(kPacketsOfABusyFrame);
  taken_.reserve(kPacketsOfABusyFrame);
  arriving_.reserve(kPacketsOfABusyFrame);
}

// While at least one of these objects exists, append() gathers packets in arriving_ without
// locking.
PacketArrivals::PacketArrivals() { ++PacketManager::sharedManager()->arrivalsOpen_; }

PacketArrivals::~PacketArrivals() {
  PacketManager* manager = PacketManager::sharedManager();
  // Only the outermost object delivers. With two nested, the inner one lowers the count from 2 to
  // 1 and returns; the outer one reaches 0 and moves the whole batch under one lock.
  if (--manager->arrivalsOpen_ > 0 || manager->arriving_.empty()) return;
  CMyLock lock(g_Lock);
  // Appending at the end keeps the order of arrival. The references move along with the pointers,
  // so clearing arriving_ releases nothing.
  manager->packets.insert(manager->packets.end(), manager->arriving_.begin(),
                          manager->arriving_.end());
  manager->arriving_.clear();
}

PacketManager::~PacketManager() {
  engine::NotificationCenter::getInstance()->removeAllObservers(this);
  // Entries before takenNext_ were already handed out by popPacket() together with their
  // reference; releasing them here would release them twice.
  for (size_t i = takenNext_; i < taken_.size(); ++i) taken_[i]->release();
  for (Packet* p : packets) p->release();
  for (Packet* p : arriving_) p->release();
  if (s_instance == this) s_instance = nullptr;
}

void PacketManager::init() {
  engine::NotificationCenter* center = engine::NotificationCenter::getInstance();
  center->addObserver(this, callfuncO_selector(PacketManager::triggerDisConn),
                      KSCCTcpModuleNotificationDidDisConnect, this);
  center->addObserver(this, callfuncO_selector(PacketManager::triggerDidConn),
                      KSCCTcpModuleNotificationDidConnect, this);
  center->addObserver(this, callfuncO_selector(PacketManager::triggerFailConn),
                      KSCCTcpModuleNotificationDidFailConnection, this);
}

void PacketManager::redirect(const char* host, int port) {
  // From here on sendData() passes packets to the module, even though the connection has yet to be
  // made.
  redirected = 1;
  // A negative port becomes a value above 65535, which the module reports as a failed attempt.
  const unsigned p = static_cast<unsigned>(port);
  KSCCTcpModule::getInstance()->connect(host, p);
}

void PacketManager::insertPacket(const char* data, int size) {
  if (!data || size < 12) {
    // The stream stays in step (the framing consumed these bytes), but they hold no header.
    engine::log("packagemanager dropped a %d-byte packet: shorter than the 12-byte header", size);
    return;
  }
  // One allocation holds the packet and its copy of the bytes.
  Packet* packet = Packet::parse(data, size);
  // The size and pointer were checked above, so null can only mean that the allocation failed.
  if (!packet) {
    engine::log("packagemanager cannot keep a %d-byte packet: out of memory", size);
    return;
  }
  logProtocolId(packet->getProtoId());
  // The reference from parse() goes to the list, and later to the caller of popPacket().
  append(packet);
}

void PacketManager::append(Packet* packet) {
  // Packets gathered this way stay invisible to popPacket() and isEmpty() until the last
  // PacketArrivals object ends.
  if (arrivalsOpen_ > 0) {
    arriving_.push_back(packet);
    return;
  }
  CMyLock lock(g_Lock);
  packets.push_back(packet);
}

Packet* PacketManager::popPacket() {
  // The lock is needed only when the taken batch is used up. With three packets waiting, the first
  // call swaps them in and returns the first, the next two calls just step takenNext_, and the
  // fourth looks at packets again.
  if (takenNext_ == taken_.size()) {
    // Must come before the swap: packets receives this vector, and pointers already handed out
    // would otherwise be queued a second time.
    taken_.clear();
    takenNext_ = 0;
    // What one burst grew stays for the next, up to a bound.
    constexpr size_t kKeptCapacity = 4096;
    // clear() keeps the capacity, so swapping with an empty temporary is what frees the memory. It
    // happens before the lock is taken, so no inserting thread waits for it.
    if (taken_.capacity() > kKeptCapacity) std::vector<Packet*>().swap(taken_);
    CMyLock lock(g_Lock);
    if (packets.empty()) return nullptr;
    taken_.swap(packets);
  }
  // The caller now owns the packet's reference and must release it.
  return taken_[takenNext_++];
}

bool PacketManager::isEmpty() { return takenNext_ == taken_.size() && packets.empty(); }

// conned holds what setConned() last stored; the trigger methods below do not change it.
bool PacketManager::isConnected() { return redirected != 0 && conned; }

void PacketManager::setConned(bool flag) { conned = flag; }

int PacketManager::closeSocket() { return KSCCTcpModule::getInstance()->close(); }

void PacketManager::replaceHandler(int& field, int handler) {
  if (field != 0) {
    // The old handler must be removed before the field is overwritten, since its number is kept
    // nowhere else here. A field of 0 means no handler is registered.
    if (engine::LuaEngine* lua = scriptEngine()) lua->removeScriptHandler(field);
  }
  field = handler;
}

void PacketManager::regDisconn(int handler) { replaceHandler(disconnHandler, handler); }
void PacketManager::regDidconn(int handler) { replaceHandler(didconnHandler, handler); }
void PacketManager::regFailConn(int handler) { replaceHandler(failConnHandler, handler); }

void PacketManager::sendData(int uid, int protoId, int map, const char* msg, int msgLen) {
  Packet* packet = new Packet(uid, protoId, map, msg, msgLen);
  if (!packet->isValid()) {
    engine::log("pkt error id is %d \n", protoId);
    packet->release();
    return;
  }
  // Before the first redirect() the packet is built and checked but then dropped without a log
  // line.
  if (redirected != 0) {
    const unsigned len = static_cast<unsigned>(packet->getPktLen());
    KSCCTcpModule::getInstance()->send(const_cast<unsigned char*>(packet->getBuffer()), len);
  }
  // The buffer goes with this reference, so the pointer given to send() is valid only during that
  // call.
  packet->release();
}

void PacketManager::callHandler(int handler, const char* notificationName) {
  if (handler == 0) return;
  engine::LuaEngine* lua = scriptEngine();
  if (!lua) {
    engine::log("packagemanager: no script engine to run handler %d for %s", handler,
                notificationName);
    return;
  }
  lua->pushString(notificationName);
  // The 1 is the number of arguments and matches the one string pushed before it.
  lua->executeFunctionByHandler(handler, 1);
}

// Like the two methods below, it ignores the notification's object and gives the script only the
// notification name. The log text says that the connection failed.
void PacketManager::triggerFailConn(engine::Ref*) {
  engine::log("连接失败");
  callHandler(failConnHandler, KSCCTcpModuleNotificationDidFailConnection);
}

void PacketManager::triggerDidConn(engine::Ref*) {
  engine::log("连接成功");
  callHandler(didconnHandler, KSCCTcpModuleNotificationDidConnect);
}

void PacketManager::triggerDisConn(engine::Ref*) {
  engine::log("丢失网络连接");
  callHandler(disconnHandler, KSCCTcpModuleNotificationDidDisConnect);
}
