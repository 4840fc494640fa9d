// Stream framing buffer: cuts a TCP byte stream into whole packets at their length heads.
//
// A growable ring keeps the received bytes; each packet starts with a head of `headLen` bytes
// (2 here, big-endian) whose value is the packet's total length, head included. Every complete
// packet is copied into one contiguous packet area and handed to `packetCallback`, head included.
// Not thread-safe: one record is used by one thread (the engine's main thread).
#pragma once

// Receives one packet: a pointer to its first byte (valid only during the call) and its length.
typedef void (*exbuffer_callback)(char* packet, int len);

struct exbuffer {
  unsigned char headLen;      // 2 or 4
  unsigned int endian;        // 0 big-endian (network order), 1 little-endian
  unsigned int readPos;       // ring index of the first byte not yet consumed
  unsigned int writePos;      // ring index where the next received byte goes
  unsigned int packetLen;     // head value of the packet being assembled; 0 = no head read yet
  unsigned char* buffer;      // ring storage, owned
  unsigned int bufferLen;     // ring capacity
  unsigned int packetBufLen;  // packet area capacity, a multiple of 512, never shrinks
  unsigned char* packetBuf;   // packet area, owned
  unsigned char* headBuf;     // 4-byte scratch area for gathering head bytes, owned
  unsigned char head16[2];    // the 2-byte head as it came off the wire
  unsigned char head32[4];    // the 4-byte head as it came off the wire
  exbuffer_callback packetCallback;  // may be null: packets are then only reported on stdout
  // Set when a head smaller than the head itself was met: such a head cannot be skipped, so the
  // stream is out of step for good. The record then drops everything and refuses further bytes;
  // its owner closes the connection.
  unsigned char framingError;
  // The longest packet the record waits for, and the most bytes it keeps buffered before a put;
  // more is a framing error. A new record has 4 MiB.
  unsigned int maxBuffered;
};

// A new record: 2-byte big-endian heads, empty 102400-byte ring, 512-byte packet area, no
// callback. The caller owns it and releases it with exbuffer_free.
exbuffer* exbuffer_new();

// Releases the record and its storage and sets *p to null. Accepts null and *p == null.
void exbuffer_free(exbuffer** p);

// Number of bytes buffered and not yet delivered.
unsigned int exbuffer_getLen(exbuffer* value);

// Appends data[start .. start+len-1] and delivers every complete packet (up to 1000) through the
// callback, from inside this call. Returns 0, or -1 when the record has met a framing error (the
// bytes are then dropped; see `framingError`).
int exbuffer_put(exbuffer* value, const unsigned char* data, unsigned int start, unsigned int len);

// Delivers the complete packets already buffered, up to 1000 per call. Returns 0, or -1 on a
// framing error.
int exbuffer_proc(exbuffer* value);

// True when at least one complete packet is buffered (left over by the 1000-packet limit), so the
// owner knows to run exbuffer_proc again although no new bytes came.
bool exbuffer_hasPacket(exbuffer* value);

// Writes the first min(len, 50) bytes to standard output as "%02x " each, then a newline.
void exbuffer_printHex(const unsigned char* data, unsigned short len);
// The same line written into `out` (room for 151 bytes); returns its length.
unsigned int exbuffer_formatHex(const unsigned char* data, unsigned short len, char* out);

// Prints the start of the ring storage (index 0, not readPos) with exbuffer_printHex.
void exbuffer_dump(exbuffer* value, unsigned short len);

// Turn a head from wire order (`endian` 0 big, 1 little) into host order.
unsigned short _ntohs(unsigned short v, unsigned int endian);
unsigned int _ntohl(unsigned int v, unsigned int endian);

// Finds the host byte order once; later calls return at once.
void check_host_endian();
