// MP3 decoding through mpg123's feed interface; the rest through libsndfile's virtual I/O.
#include "engine/audio/AudioDecoder.h"

#include <mpg123.h>
#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>

#include "engine/base/Log.h"

namespace engine {
namespace {

// Turns the bytes of a sound into interleaved 16-bit samples. decodeFile loads a file of at most
// 64 MiB and passes it to decode, which picks one of three decoders from the first bytes;
// libsndfile gets whatever looks like neither MP3 nor Ogg. Each decoder pulls chunks from its
// library, appends them to the output up to kMaxSamples, closes its handle and fills in channels
// and rate only on success. decode then clears the output after a failure, so callers get either a
// result with samples or an empty PcmData.
constexpr size_t kMaxFileBytes = 64u * 1024u * 1024u;

// The bytes FF FB pass as a frame header: FB & E0 is E0, and FB & 06 is 02, which is not zero. The
// length is tested first in both checks, so short data is not read past its end.
bool looksLikeMp3(const unsigned char* d, size_t n) {
  if (n >= 3 && std::memcmp(d, "ID3", 3) == 0) return true;
  // An MPEG audio frame header: 11 sync bits, layer not "reserved".
  return n >= 2 && d[0] == 0xFF && (d[1] & 0xE0) == 0xE0 && (d[1] & 0x06) != 0;
}

bool decodeMp3(const unsigned char* data, size_t length, PcmData* out, const std::string& what) {
  static std::once_flag once;
  // Library setup runs a single time, even when the first decodes start on several threads at
  // once.
  std::call_once(once, [] { mpg123_init(); });
  int err = MPG123_OK;
  mpg123_handle* mh = mpg123_new(nullptr, &err);
  if (!mh) {
    log("AudioDecoder: mpg123 does not start: %s", mpg123_plain_strerror(err));
    return false;
  }
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  // Signed 16-bit at whatever rate and channel count the stream has.
  mpg123_format_none(mh);
  const long* rates = nullptr;
  size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  // The format list was emptied just before, so these are the only outputs mpg123 can choose from.
  for (size_t i = 0; i < rateCount; ++i)
    mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  bool ok = mpg123_open_feed(mh) == MPG123_OK && mpg123_feed(mh, data, length) == MPG123_OK;
  long rate = 0;
  int channels = 0, encoding = 0;
  std::vector<unsigned char> chunk(16384);
  while (ok) {
    size_t done = 0;
    int r = mpg123_read(mh, chunk.data(), chunk.size(), &done);
    // This status brings the stream's layout; rate and channels stay 0 until it has been seen.
    if (r == MPG123_NEW_FORMAT) {
      mpg123_getformat(mh, &rate, &channels, &encoding);
      if (channels < 1 || channels > 2 || encoding != MPG123_ENC_SIGNED_16) {
        log("AudioDecoder: %s: unsupported MP3 layout (%d channels)", what.c_str(), channels);
        ok = false;
      }
    }
    if (done > 0) {
      // done counts bytes and a sample has two, so a full chunk of 16384 bytes adds 8192 samples.
      // The limit is tested before the vector grows.
      if (out->samples.size() + done / 2 > AudioDecoder::kMaxSamples) {
        log("AudioDecoder: %s is too long", what.c_str());
        ok = false;
        break;
      }
      size_t at = out->samples.size();
      out->samples.resize(at + done / 2);
      // Dividing and multiplying by 2 drops an odd last byte: 5 bytes give 2 samples and 4 copied
      // bytes.
      std::memcpy(&out->samples[at], chunk.data(), done / 2 * 2);
    }
    // The whole sound was fed in one call, so a request for more data means the end here. The test
    // comes after the copy because a final status can arrive together with samples.
    if (r == MPG123_NEED_MORE || r == MPG123_DONE) break;
    if (r != MPG123_OK && r != MPG123_NEW_FORMAT) {
      log("AudioDecoder: %s: %s", what.c_str(), mpg123_strerror(mh));
      ok = false;
    }
  }
  // Failures inside the loop clear ok and do not return, so the handle is freed on every way out
  // of it.
  mpg123_delete(mh);
  if (!ok) return false;
  out->channels = channels;
  out->sampleRate = static_cast<int>(rate);
  return true;
}

bool isOgg(const unsigned char* d, size_t n) { return n >= 4 && std::memcmp(d, "OggS", 4) == 0; }

// libvorbisfile reads from memory through these.
struct OggMemory {
  const unsigned char* data;
  size_t size;
  // Stays within 0 to size; oggRead relies on this when it subtracts pos from size without a sign.
  size_t pos;
};

size_t oggRead(void* ptr, size_t size, size_t count, void* user) {
  auto* m = static_cast<OggMemory*>(user);
  if (size == 0) return 0;
  // Only whole items are handed out: with 10 bytes left, size 4 and count 5, this gives 2 items
  // and moves pos by 8.
  size_t items = std::min(count, (m->size - m->pos) / size);
  std::memcpy(ptr, m->data + m->pos, items * size);
  m->pos += items * size;
  return items;
}

int oggSeek(void* user, ogg_int64_t offset, int whence) {
  auto* m = static_cast<OggMemory*>(user);
  ogg_int64_t base = whence == SEEK_CUR   ? static_cast<ogg_int64_t>(m->pos)
                     : whence == SEEK_END ? static_cast<ogg_int64_t>(m->size)
                                          : 0;
  ogg_int64_t next = base + offset;
  // A position equal to size is allowed, since libvorbisfile seeks to the end to learn the length.
  if (next < 0 || next > static_cast<ogg_int64_t>(m->size)) return -1;
  m->pos = static_cast<size_t>(next);
  return 0;
}

long oggTell(void* user) { return static_cast<long>(static_cast<OggMemory*>(user)->pos); }

// Ogg Vorbis goes through libvorbisfile rather than libsndfile: libsndfile leaks its Vorbis
// state when it gives up on a corrupt stream.
bool decodeVorbis(const unsigned char* data, size_t length, PcmData* out, const std::string& what) {
  OggMemory memory{data, length, 0};
  OggVorbis_File vf;
  // The close callback is null because the bytes belong to the caller and there is nothing to
  // close.
  const ov_callbacks callbacks{oggRead, oggSeek, nullptr, oggTell};
  if (ov_open_callbacks(&memory, &vf, nullptr, 0, callbacks) != 0) {
    log("AudioDecoder: %s is not an Ogg Vorbis stream we can read", what.c_str());
    return false;
  }
  const vorbis_info* info = ov_info(&vf, -1);
  bool ok =
      info && info->channels >= 1 && info->channels <= 2 && info->rate > 0 && info->rate <= 384000;
  if (!ok) log("AudioDecoder: %s: unsupported Vorbis layout", what.c_str());
  // Kept as the reference that later sections are compared with. Without info both are 0, and ok
  // is already false.
  const int channels = info ? info->channels : 0;
  const long rate = info ? info->rate : 0;
  std::vector<char> chunk(16384);
  while (ok) {
    int section = 0;
    // The arguments 0, 2, 1 ask for little-endian, two-byte, signed samples. The result counts
    // bytes, so 4096 means 2048 samples.
    long got = ov_read(&vf, chunk.data(), static_cast<int>(chunk.size()), 0, 2, 1, &section);
    if (got == 0) break;
    if (got < 0) {
      // A hole in the stream is skipped; anything else ends the sound with what was read.
      if (got == OV_HOLE) continue;
      log("AudioDecoder: %s: damaged Vorbis data (%ld)", what.c_str(), got);
      // ok stays true, so the samples before the damage are returned; if there are none, decode
      // refuses the result as empty.
      break;
    }
    // Every section must keep the first one's layout: the samples are one interleaved run.
    const vorbis_info* now = ov_info(&vf, section);
    if (!now || now->channels != channels || now->rate != rate) {
      log("AudioDecoder: %s changes its layout mid-stream", what.c_str());
      ok = false;
      break;
    }
    if (out->samples.size() + static_cast<size_t>(got) / 2 > AudioDecoder::kMaxSamples) {
      log("AudioDecoder: %s is too long", what.c_str());
      ok = false;
      break;
    }
    size_t at = out->samples.size();
    out->samples.resize(at + static_cast<size_t>(got) / 2);
    std::memcpy(&out->samples[at], chunk.data(), static_cast<size_t>(got) / 2 * 2);
  }
  ov_clear(&vf);
  if (!ok) return false;
  out->channels = channels;
  out->sampleRate = static_cast<int>(rate);
  return true;
}

// libsndfile reads from memory through these.
struct Memory {
  const unsigned char* data;
  sf_count_t size;
  sf_count_t pos;
};

sf_count_t memLength(void* user) { return static_cast<Memory*>(user)->size; }
// Returns the new position, as libsndfile expects, where oggSeek returns 0 for success.
sf_count_t memSeek(sf_count_t offset, int whence, void* user) {
  auto* m = static_cast<Memory*>(user);
  sf_count_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->size : 0;
  sf_count_t next = base + offset;
  if (next < 0 || next > m->size) return -1;
  m->pos = next;
  return m->pos;
}
sf_count_t memRead(void* ptr, sf_count_t count, void* user) {
  auto* m = static_cast<Memory*>(user);
  sf_count_t left = m->size - m->pos;
  // A read across the end is shortened: with 100 bytes left, a request for 4096 gives 100, and the
  // next one gives 0.
  if (count > left) count = left;
  if (count <= 0) return 0;
  std::memcpy(ptr, m->data + m->pos, static_cast<size_t>(count));
  m->pos += count;
  return count;
}
// Fills the write slot of the callback table; the file is opened with SFM_READ, so there is
// nothing to write.
sf_count_t memWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t memTell(void* user) { return static_cast<Memory*>(user)->pos; }

bool decodeSndfile(const unsigned char* data, size_t length, PcmData* out,
                   const std::string& what) {
  Memory memory{data, static_cast<sf_count_t>(length), 0};
  SF_VIRTUAL_IO io{memLength, memSeek, memRead, memWrite, memTell};
  SF_INFO info;
  // libsndfile expects the format field to be zero when a file is opened for reading.
  std::memset(&info, 0, sizeof info);
  SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &memory);
  if (!file) {
    // There is no handle after a failed open, so the reason is asked for with a null one.
    log("AudioDecoder: %s is not a sound file we can read: %s", what.c_str(), sf_strerror(nullptr));
    return false;
  }
  bool ok = true;
  if (info.channels < 1 || info.channels > 2 || info.samplerate <= 0 || info.samplerate > 384000) {
    log("AudioDecoder: %s: unsupported layout (%d channels at %d Hz)", what.c_str(), info.channels,
        info.samplerate);
    ok = false;
  }
  // sf_read_short wants a multiple of the channel count, and 8192 fits both mono and stereo.
  std::vector<int16_t> chunk(8192);
  while (ok) {
    // The result counts samples, not bytes, so it is not halved as in the other two decoders.
    sf_count_t got = sf_read_short(file, chunk.data(), static_cast<sf_count_t>(chunk.size()));
    if (got <= 0) break;
    if (out->samples.size() + static_cast<size_t>(got) > AudioDecoder::kMaxSamples) {
      log("AudioDecoder: %s is too long", what.c_str());
      ok = false;
      break;
    }
    out->samples.insert(out->samples.end(), chunk.begin(), chunk.begin() + got);
  }
  // A read gives 0 at the end and may do so after an error too, so the handle is asked which it
  // was. An error refuses the whole sound, including samples already read.
  if (ok && sf_error(file) != SF_ERR_NO_ERROR) {
    log("AudioDecoder: %s: %s", what.c_str(), sf_strerror(file));
    ok = false;
  }
  sf_close(file);
  if (!ok) return false;
  out->channels = info.channels;
  out->sampleRate = info.samplerate;
  return true;
}

}  // namespace

bool AudioDecoder::decode(const unsigned char* data, size_t length, PcmData* out,
                          const std::string& what) {
  *out = PcmData();
  if (!data || length == 0) {
    log("AudioDecoder: %s is empty", what.c_str());
    return false;
  }
  // The choice is final: when the chosen decoder fails, no other is tried, so an Ogg file that
  // holds something other than Vorbis is refused.
  bool ok = looksLikeMp3(data, length) ? decodeMp3(data, length, out, what)
            : isOgg(data, length)      ? decodeVorbis(data, length, out, what)
                                       : decodeSndfile(data, length, out, what);
  if (ok && out->samples.empty()) {
    log("AudioDecoder: %s holds no sound", what.c_str());
    ok = false;
  }
  if (!ok) *out = PcmData();
  return ok;
}

bool AudioDecoder::decodeFile(const std::string& path, PcmData* out) {
  *out = PcmData();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    log("AudioDecoder: cannot open %s", path.c_str());
    return false;
  }
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  // tellg gives -1 on failure, which the first test catches before the cast would turn it into a
  // huge number.
  if (size <= 0 || static_cast<unsigned long long>(size) > kMaxFileBytes) {
    log("AudioDecoder: %s is empty, too large or unreadable", path.c_str());
    return false;
  }
  std::vector<unsigned char> bytes(static_cast<size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    log("AudioDecoder: cannot read %s", path.c_str());
    return false;
  }
  // The path doubles as the name of the sound in log lines.
  return decode(bytes.data(), bytes.size(), out, path);
}

}  // namespace engine
