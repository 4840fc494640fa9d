// The game packet: a 12-byte big-endian header (length, user, protocol, router, connection, map)
// followed by an opaque body; built for sending and parsed from every received packet.
#pragma once

#include <string>

#include "engine/base/Ref.h"

// A cursor over a block of bytes. Reads past the end of the block yield zero bytes instead of
// reading outside it.
class BitReader : public engine::Ref {
 public:
  // Copies n bytes from buf at pos into dst and advances pos by n. Bytes that lie beyond `size`
  // are not read; dst gets zeros for them. Returns the number of bytes really copied.
  unsigned read(unsigned char* dst, unsigned n);

  const unsigned char* getBuffer() const { return buf; }
  int getSize() const { return size; }

 protected:
  BitReader() = default;
  ~BitReader() override;

  unsigned char* buf = nullptr;
  unsigned pos = 0;
  int size = 0;
};

class Packet : public BitReader {
 public:
  static const int kHeaderSize = 12;
  // The wire length field is 16 bits wide.
  static const int kMaxPacketSize = 65535;

  // The builder: a packet of 12 + msgLen bytes ready to send. `msg` may be null (the body is
  // then zero-filled); otherwise it holds at least msgLen bytes, which are copied. A msgLen that
  // does not fit the 16-bit length field (negative, or above 65523) gives an empty, invalid packet
  // (isValid() false, no bytes) instead of one whose length field would lie.
  Packet(int uid, int protoId, int map, const char* msg, int msgLen);
  // The parser: takes over `data`, a block of `size` bytes from malloc, and reads the header.
  // Header bytes beyond `size` (a packet shorter than 12 bytes) read as 0.
  Packet(char* data, int size);
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;

  // Runs the builder; returns a packet holding one reference for the caller, or null when msgLen
  // does not fit (see the builder).
  static Packet* create(int uid, int protoId, int map, const char* msg, int msgLen);
  // Runs the parser over a copy of the `size` bytes at `data`, kept in the packet's own
  // allocation (one allocation per received packet). Returns a packet holding one reference for
  // the caller, or null when `size` is negative.
  static Packet* parse(const char* data, int size);

  // Packets made by parse() carry their bytes behind the object. Packet memory comes from
  // PacketStorage, which reuses the blocks of freed packets.
  struct TrailingBytes {
    size_t count;
  };
  static void* operator new(size_t size);
  static void* operator new(size_t size, TrailingBytes bytes);
  static void operator delete(void* memory);
  static void operator delete(void* memory, TrailingBytes bytes);

  bool isValid() const { return buf != nullptr; }
  // Packets alive in the process (tests watch it to see that packets are freed).
  static long liveCount();

  int getPktLen() const { return pktLen; }
  int getUid() const { return uid; }
  int getProtoId() const { return protoId; }
  int getRouterId() const { return routerId; }
  int getConnId() const { return connId; }
  int getMap() const { return map; }
  // pktLen - 12.
  int getMsgLen() const { return pktLen - kHeaderSize; }
  // The body up to its first zero byte (or its end).
  std::string getMsgData() const;
  // The whole packet up to its first zero byte (or its end): empty below 256 bytes, since byte 0
  // is the high byte of the length.
  std::string getPktData() const;
  // The body with its zero bytes: the size - 12 bytes from offset 12.
  std::string getLuaTableData() const;
  // The body as the header's length gives it (pktLen - 12 bytes from offset 12), never reaching
  // past the bytes really held; empty when pktLen is 12 or less.
  std::string getBodyByHeaderLength() const;

 protected:
  ~Packet() override;

 protected:
  // Kept in declaration order; protected rather than private because msgLen and msgData are
  // stored for the builder's callers and not read here.
  int pktLen = 0;
  int uid = 0;
  int protoId = 0;
  int routerId = 0;
  int connId = 0;
  int map = 0;
  int msgLen = 0;
  const char* msgData = nullptr;  // the builder's body pointer; not owned, never read

 private:
  bool bytesTrailing_ = false;  // buf lies behind the object (parse()), not on its own
  std::string zeroTerminatedFrom(int offset) const;
};
