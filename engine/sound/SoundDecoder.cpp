// MP3 through mpg123's feed interface, Ogg Vorbis through libvorbisfile, the rest through
// libsndfile's virtual I/O; every path appends to one Pcm under one length cap.
#include "engine/sound/SoundDecoder.h"

#include <mpg123.h>
#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/base/Log.h"

namespace engine {
namespace sound {
namespace {

// Turns encoded sound bytes into interleaved 16-bit samples. decodeSoundData looks at the leading
// bytes, hands the buffer to one of three library-backed decoders and alone decides what the
// caller gets: a failed or empty result is reset, so the decoders may leave partial samples
// behind. Each decoder must set out.channels before it appends, since the length cap scales with
// it. MP3 goes through the same Mp3Decoder that can be fed block by block. This rate limit is
// checked on the Vorbis and libsndfile paths only.
constexpr long kMaxRate = 384000;

// Appends `bytes` of native-endian 16-bit samples, copied (the source buffer is bytes, not
// int16_t, and may be unaligned). False when the sound would pass kMaxPcmFrames.
bool appendSamples(Pcm& out, const void* bytes, size_t byteCount) {
  // Counts samples, not frames; an odd trailing byte is ignored.
  const size_t count = byteCount / 2;
  // The cap is in frames, so stereo may hold 28,800,000 * 2 = 57,600,000 samples. A chunk that
  // would pass it is refused whole and leaves `out` unchanged.
  const size_t limit = kMaxPcmFrames * size_t(std::max(1, out.channels));
  if (out.samples.size() + count > limit) return false;
  const size_t at = out.samples.size();
  out.samples.resize(at + count);
  std::memcpy(out.samples.data() + at, bytes, count * 2);
  return true;
}

// The mask 0x06 picks the two layer bits of the second byte, where zero is the reserved value: FF
// FB gives 0x02 and passes, FF F1 gives 0 and is left to the other decoders.
bool looksLikeMp3(const uint8_t* d, size_t n) {
  if (n >= 3 && std::memcmp(d, "ID3", 3) == 0) return true;
  // An MPEG audio frame header: 11 sync bits, layer not "reserved".
  return n >= 2 && d[0] == 0xFF && (d[1] & 0xE0) == 0xE0 && (d[1] & 0x06) != 0;
}

bool isOgg(const uint8_t* d, size_t n) { return n >= 4 && std::memcmp(d, "OggS", 4) == 0; }

bool decodeMp3File(const uint8_t* data, size_t length, Pcm& out, const std::string& what) {
  Mp3Decoder decoder;
  std::string error;
  if (!decoder.feed(data, length, out, error)) {
    log("SoundDecoder: %s: %s", what.c_str(), error.c_str());
    return false;
  }
  // feed() still succeeds when it drops samples past the cap, which suits a stream; a whole file
  // cut short counts as a failure here.
  if (decoder.truncated()) {
    log("SoundDecoder: %s is too long", what.c_str());
    return false;
  }
  return true;
}

// libvorbisfile reads from memory through these.
struct OggMemory {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

// Works like fread: returns whole items, and 0 at the end. With 100 bytes left, a request for 8192
// one-byte items yields 100, and the next one 0.
size_t oggRead(void* ptr, size_t size, size_t count, void* user) {
  auto* m = static_cast<OggMemory*>(user);
  if (size == 0) return 0;
  // Cannot wrap, because oggSeek and this function keep pos at or below size.
  size_t items = std::min(count, (m->size - m->pos) / size);
  std::memcpy(ptr, m->data + m->pos, items * size);
  m->pos += items * size;
  return items;
}

// Returns 0 on success, not the new position as memSeek does. A target outside [0, size] fails and
// leaves pos where it was; size itself is allowed and makes the next read return 0.
int oggSeek(void* user, ogg_int64_t offset, int whence) {
  auto* m = static_cast<OggMemory*>(user);
  ogg_int64_t base = whence == SEEK_CUR   ? static_cast<ogg_int64_t>(m->pos)
                     : whence == SEEK_END ? static_cast<ogg_int64_t>(m->size)
                                          : 0;
  ogg_int64_t next = base + offset;
  if (next < 0 || next > static_cast<ogg_int64_t>(m->size)) return -1;
  m->pos = static_cast<size_t>(next);
  return 0;
}

long oggTell(void* user) { return static_cast<long>(static_cast<OggMemory*>(user)->pos); }

// Ogg Vorbis goes through libvorbisfile rather than libsndfile: libsndfile leaks its Vorbis
// state when it gives up on a corrupt stream.
bool decodeVorbis(const uint8_t* data, size_t length, Pcm& out, const std::string& what) {
  OggMemory memory{data, length, 0};
  OggVorbis_File vf;
  // The null entry is the close callback: the bytes belong to the caller, so ov_clear has nothing
  // to close.
  const ov_callbacks callbacks{oggRead, oggSeek, nullptr, oggTell};
  if (ov_open_callbacks(&memory, &vf, nullptr, 0, callbacks) != 0) {
    log("SoundDecoder: %s is not an Ogg Vorbis stream we can read", what.c_str());
    return false;
  }
  const vorbis_info* info = ov_info(&vf, -1);
  bool ok = info && info->channels >= 1 && info->channels <= 2 && info->rate > 0 &&
            info->rate <= kMaxRate;
  if (!ok) log("SoundDecoder: %s: unsupported Vorbis layout", what.c_str());
  // Copied out because `info` points into vf, which ov_clear releases before the rate is stored.
  const int channels = info ? info->channels : 0;
  const long rate = info ? info->rate : 0;
  out.channels = std::max(1, channels);
  std::vector<char> chunk(16384);
  while (ok) {
    int section = 0;
    // `got` is a byte count, which is what appendSamples expects; 16384 bytes hold 4096 stereo
    // frames.
    long got = ov_read(&vf, chunk.data(), static_cast<int>(chunk.size()), 0, 2, 1, &section);
    if (got == 0) break;
    if (got < 0) {
      // A hole in the stream is skipped; anything else ends the sound with what was read.
      if (got == OV_HOLE) continue;
      log("SoundDecoder: %s: damaged Vorbis data (%ld)", what.c_str(), got);
      // `ok` stays true, so samples read before the damage are kept; if there were none,
      // decodeSoundData rejects the empty result.
      break;
    }
    // Every section must keep the first one's layout: the samples are one interleaved run.
    const vorbis_info* now = ov_info(&vf, section);
    // Chained streams can switch format between sections: a 44100 Hz section followed by a 48000
    // Hz one fails here instead of playing at the wrong speed.
    if (!now || now->channels != channels || now->rate != rate) {
      log("SoundDecoder: %s changes its layout mid-stream", what.c_str());
      ok = false;
      break;
    }
    if (!appendSamples(out, chunk.data(), size_t(got))) {
      log("SoundDecoder: %s is too long", what.c_str());
      ok = false;
    }
  }
  ov_clear(&vf);
  out.rate = uint32_t(rate);
  return ok;
}

// libsndfile reads from memory through these.
struct SndMemory {
  const uint8_t* data;
  sf_count_t size;
  sf_count_t pos;
};

sf_count_t memLength(void* user) { return static_cast<SndMemory*>(user)->size; }
// Returns the new position, or -1 with pos unchanged when the target lies outside the data.
sf_count_t memSeek(sf_count_t offset, int whence, void* user) {
  auto* m = static_cast<SndMemory*>(user);
  sf_count_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->size : 0;
  sf_count_t next = base + offset;
  if (next < 0 || next > m->size) return -1;
  m->pos = next;
  return m->pos;
}
sf_count_t memRead(void* ptr, sf_count_t count, void* user) {
  auto* m = static_cast<SndMemory*>(user);
  sf_count_t left = m->size - m->pos;
  // A short count tells libsndfile that the data ends here.
  if (count > left) count = left;
  if (count <= 0) return 0;
  std::memcpy(ptr, m->data + m->pos, static_cast<size_t>(count));
  m->pos += count;
  return count;
}
// Fills the write slot of SF_VIRTUAL_IO; the file is opened with SFM_READ.
sf_count_t memWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t memTell(void* user) { return static_cast<SndMemory*>(user)->pos; }

bool decodeSndfile(const uint8_t* data, size_t length, Pcm& out, const std::string& what) {
  SndMemory memory{data, static_cast<sf_count_t>(length), 0};
  SF_VIRTUAL_IO io{memLength, memSeek, memRead, memWrite, memTell};
  SF_INFO info;
  // libsndfile wants the format field zeroed before opening for reading.
  std::memset(&info, 0, sizeof info);
  SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &memory);
  if (!file) {
    // There is no handle after a failed open, so the null argument asks for the library's last
    // open error.
    log("SoundDecoder: %s is not a sound file we can read: %s", what.c_str(), sf_strerror(nullptr));
    return false;
  }
  bool ok = true;
  if (info.channels < 1 || info.channels > 2 || info.samplerate <= 0 ||
      info.samplerate > kMaxRate) {
    log("SoundDecoder: %s: unsupported layout (%d channels at %d Hz)", what.c_str(), info.channels,
        info.samplerate);
    ok = false;
  }
  out.channels = std::max(1, info.channels);
  // sf_read_short counts samples and needs a multiple of the channel count; 8192 suits both mono
  // and stereo.
  std::vector<int16_t> chunk(8192);
  while (ok) {
    sf_count_t got = sf_read_short(file, chunk.data(), static_cast<sf_count_t>(chunk.size()));
    if (got <= 0) break;
    // Samples become bytes here: 8192 read means 16384 bytes.
    if (!appendSamples(out, chunk.data(), size_t(got) * 2)) {
      log("SoundDecoder: %s is too long", what.c_str());
      ok = false;
    }
  }
  // A read of 0 can mean the end or an error, and only sf_error tells them apart. Unlike damaged
  // Vorbis data, an error here rejects the whole sound.
  if (ok && sf_error(file) != SF_ERR_NO_ERROR) {
    log("SoundDecoder: %s: %s", what.c_str(), sf_strerror(file));
    ok = false;
  }
  sf_close(file);
  out.rate = uint32_t(std::max(0, info.samplerate));
  return ok;
}

// mpg123_init is run once per process; call_once makes concurrent constructors wait until
// g_mpg123Ready is set.
std::once_flag g_mpg123Once;
bool g_mpg123Ready = false;

}  // namespace

bool decodeSoundData(const uint8_t* data, size_t length, Pcm& out, const std::string& what) {
  out = Pcm();
  if (!data || length == 0) {
    log("SoundDecoder: %s is empty", what.c_str());
    return false;
  }
  bool ok = looksLikeMp3(data, length) ? decodeMp3File(data, length, out, what)
            : isOgg(data, length)      ? decodeVorbis(data, length, out, what)
                                       : decodeSndfile(data, length, out, what);
  // A decoder can succeed without samples, as when MP3 data ends before its first whole frame.
  if (ok && out.samples.empty()) {
    log("SoundDecoder: %s holds no sound", what.c_str());
    ok = false;
  }
  if (!ok) out = Pcm();
  return ok;
}

// A failure at any step leaves handle_ null, which feed() reports as an error and the destructor
// skips.
Mp3Decoder::Mp3Decoder() {
  std::call_once(g_mpg123Once, [] { g_mpg123Ready = mpg123_init() == MPG123_OK; });
  if (!g_mpg123Ready) return;
  int err = 0;
  mpg123_handle* h = mpg123_new(nullptr, &err);
  if (!h) return;
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  // Signed 16-bit at whatever rate and channel count the frames carry.
  mpg123_format_none(h);
  const long* rates = nullptr;
  size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  for (size_t i = 0; i < rateCount; ++i)
    mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  if (mpg123_open_feed(h) != MPG123_OK) {
    // handle_ is not set yet, so the destructor would not free this one.
    mpg123_delete(h);
    return;
  }
  handle_ = h;
}

Mp3Decoder::~Mp3Decoder() {
  if (!handle_) return;
  mpg123_close(static_cast<mpg123_handle*>(handle_));
  mpg123_delete(static_cast<mpg123_handle*>(handle_));
}

// Hands the bytes to mpg123, then reads until it asks for more. A size of 0 skips the feeding and
// only drains what is pending.
bool Mp3Decoder::feed(const uint8_t* data, size_t size, Pcm& out, std::string& error) {
  if (!handle_) {
    error = "MP3 decoder unavailable";
    return false;
  }
  mpg123_handle* h = static_cast<mpg123_handle*>(handle_);
  if (size > 0 && mpg123_feed(h, data, size) != MPG123_OK) {
    error = std::string("MP3 data refused: ") + mpg123_strerror(h);
    return false;
  }
  unsigned char buffer[8192];
  for (;;) {
    size_t done = 0;
    const int rc = mpg123_read(h, buffer, sizeof buffer, &done);
    if (rc == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0, encoding = 0;
      mpg123_getformat(h, &rate, &channels, &encoding);
      if (channels < 1 || channels > 2 || encoding != MPG123_ENC_SIGNED_16) {
        error = "unsupported MP3 layout (" + std::to_string(channels) + " channels)";
        return false;
      }
      // The samples are one interleaved run: a stream may not change its channel count.
      if (!out.samples.empty() && channels != out.channels) {
        error = "MP3 stream changes its channel count";
        return false;
      }
      // Set only when mpg123 announces a format, not on each call. A caller that passes a fresh
      // Pcm for a later block must carry rate and channels over, or it keeps the defaults of 44100
      // Hz mono.
      out.rate = uint32_t(rate);
      out.channels = channels;
      continue;
    }
    // Comes before the checks of rc because a read can deliver samples along with
    // MPG123_NEED_MORE. Once truncated_ is set, decoding goes on but nothing more is appended,
    // even to an emptied `out`.
    if (done > 0 && !truncated_ && !appendSamples(out, buffer, done)) truncated_ = true;
    if (rc == MPG123_OK) continue;
    // Running out of input is the normal end of a call; mpg123 holds a partial frame until the
    // next feed completes it.
    if (rc == MPG123_NEED_MORE || rc == MPG123_DONE) return true;
    error = std::string("MP3 data: ") + mpg123_plain_strerror(rc);
    return false;
  }
}

}  // namespace sound
}  // namespace engine
