// Software mixing of the player's event and stream sounds into one stereo output.
#include "swf/sound/MixingSoundHandler.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/base/Log.h"
#include "swf/sound/OpenAlSoundOutput.h"

namespace swf {
namespace sound {

namespace {

constexpr double kMaxAdvanceSeconds = 0.25;
// Stream data more than this far ahead of the frames is dropped, so that sound and frames stay
// together when a movie's blocks carry more than a frame's worth.
constexpr double kMaxStreamLeadSeconds = 0.5;
constexpr size_t kMaxVoices = 32;

// What the renderCache of a SoundDef holds: the decoded samples, or the failure.
struct SoundCache {
  std::shared_ptr<const Pcm> pcm;
  bool failed = false;
};

// One channel level of an envelope at `pos44` (44.1 kHz samples), 0..1.
float envelopeLevel(const std::vector<SoundEnvelopePoint>& env, double pos44, int channel) {
  auto level = [channel](const SoundEnvelopePoint& p) {
    return (channel == 0 ? p.leftLevel : p.rightLevel) / 32768.0f;
  };
  if (env.empty()) return 1.0f;
  if (pos44 <= env.front().position44) return level(env.front());
  for (size_t i = 1; i < env.size(); ++i) {
    if (pos44 <= env[i].position44) {
      const double a = env[i - 1].position44, b = env[i].position44;
      const float t = b > a ? float((pos44 - a) / (b - a)) : 1.0f;
      return level(env[i - 1]) * (1 - t) + level(env[i]) * t;
    }
  }
  return level(env.back());
}

// The sample of `channel` (0 left, 1 right) at fractional frame `pos`, linearly interpolated.
inline float sampleAt(const int16_t* s, size_t frames, int channels, double pos, int channel) {
  size_t i = size_t(pos);
  if (i >= frames) return 0;
  const int c = channels == 2 ? channel : 0;
  const float a = s[i * size_t(channels) + size_t(c)];
  const float b = i + 1 < frames ? s[(i + 1) * size_t(channels) + size_t(c)] : a;
  const float t = float(pos - double(i));
  return a + (b - a) * t;
}

}  // namespace

struct MixingSoundHandler::Voice {
  const SoundDef* def = nullptr;  // identity only; never read through
  std::shared_ptr<const Pcm> pcm;
  double pos = 0;   // in source frames
  double step = 1;  // source frames per output frame
  double begin = 0, end = 0;
  int loopsLeft = 1;
  std::vector<SoundEnvelopePoint> envelope;
  double played44 = 0;  // position for the envelope, 44.1 kHz samples since the start
};

struct MixingSoundHandler::Stream {
  SoundStreamHead head;
  std::unique_ptr<Mp3Decoder> mp3;
  Pcm pcm;  // decoded, not yet played; pcm.samples[readFrame * channels...]
  size_t readFrame = 0;
  double frac = 0;
  bool reported = false;
};

MixingSoundHandler::MixingSoundHandler(SoundOutput& output)
    : output_(output), rate_(std::max<uint32_t>(8000, output.sampleRate())) {
  voices_.reserve(kMaxVoices);
}

MixingSoundHandler::MixingSoundHandler(std::unique_ptr<SoundOutput> output)
    : owned_(std::move(output)),
      output_(*owned_),
      rate_(std::max<uint32_t>(8000, owned_->sampleRate())) {
  voices_.reserve(kMaxVoices);
}

namespace {
// Takes the mix and keeps nothing.
class DiscardingOutput : public SoundOutput {
 public:
  uint32_t sampleRate() const override { return 44100; }
  void write(const int16_t*, size_t) override {}
};
}  // namespace

std::unique_ptr<MixingSoundHandler> createSystemSoundHandler() {
  std::string error;
  std::unique_ptr<SoundOutput> out = OpenAlSoundOutput::open(error);
  if (!out) {
    engine::log("swf sound: %s; movie sound is mixed but not heard", error.c_str());
    out = std::make_unique<DiscardingOutput>();
  }
  return std::make_unique<MixingSoundHandler>(std::move(out));
}

MixingSoundHandler::~MixingSoundHandler() = default;

void MixingSoundHandler::setVolume(float volume) {
  volume_ = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 1.0f;
}

std::shared_ptr<const Pcm> MixingSoundHandler::pcmFor(const SoundDef& sound) {
  auto cache = std::static_pointer_cast<SoundCache>(sound.renderCache);
  if (cache) return cache->failed ? nullptr : cache->pcm;
  cache = std::make_shared<SoundCache>();
  auto pcm = std::make_shared<Pcm>();
  std::string error;
  const bool ok = decodeSound(sound, *pcm, error);
  ++stats_.decodes;
  if (!ok || pcm->frames() == 0 || pcm->rate == 0) {
    engine::log("swf sound: sound %u not played: %s", unsigned(sound.id),
                error.empty() ? "no samples" : error.c_str());
    cache->failed = true;
    ++stats_.refused;
  } else {
    if (!error.empty()) engine::log("swf sound: sound %u: %s", unsigned(sound.id), error.c_str());
    cache->pcm = pcm;
  }
  sound.renderCache = cache;
  return cache->pcm;
}

bool MixingSoundHandler::isPlaying(const SoundDef& sound) const {
  for (const Voice& v : voices_)
    if (v.def == &sound) return true;
  return false;
}

void MixingSoundHandler::startSound(const SoundDef& sound, const SoundInfo& info) {
  if (info.syncStop) {
    stopSound(sound);
    return;
  }
  if (info.syncNoMultiple && isPlaying(sound)) return;
  std::shared_ptr<const Pcm> pcm = pcmFor(sound);
  if (!pcm) return;
  Voice v;
  v.def = &sound;
  v.pcm = pcm;
  v.step = double(pcm->rate) / rate_;
  const double toSource = double(pcm->rate) / 44100.0;
  const double frames = double(pcm->frames());
  v.begin = info.hasInPoint ? std::min(frames, info.inPoint * toSource) : 0;
  v.end = info.hasOutPoint ? std::min(frames, info.outPoint * toSource) : frames;
  if (v.end <= v.begin) return;
  v.pos = v.begin;
  v.loopsLeft = info.hasLoops ? std::max<int>(1, info.loops) : 1;
  v.envelope = info.envelope;
  if (voices_.size() >= kMaxVoices) voices_.erase(voices_.begin());  // the oldest gives way
  voices_.push_back(std::move(v));
}

void MixingSoundHandler::stopSound(const SoundDef& sound) {
  voices_.erase(std::remove_if(voices_.begin(), voices_.end(),
                               [&](const Voice& v) { return v.def == &sound; }),
                voices_.end());
}

void MixingSoundHandler::stopAll() {
  voices_.clear();
  streams_.clear();
}

void MixingSoundHandler::streamBlock(uintptr_t id, const SoundStreamHead& head,
                                     const SoundStreamBlock& block) {
  auto& slot = streams_[id];
  if (!slot) {
    slot = std::make_unique<Stream>();
    slot->head = head;
    slot->pcm.rate = head.rate;
    slot->pcm.channels = head.stereo ? 2 : 1;
  }
  Stream& s = *slot;
  // Played frames are dropped from the front before the buffer grows again.
  if (s.readFrame > 0) {
    s.pcm.samples.erase(
        s.pcm.samples.begin(),
        s.pcm.samples.begin() + std::ptrdiff_t(s.readFrame * size_t(s.pcm.channels)));
    s.readFrame = 0;
  }
  std::string error;
  bool ok = true;
  switch (head.format) {
    case SoundFormat::Mp3:
      if (!s.mp3) s.mp3 = std::make_unique<Mp3Decoder>();
      ok = s.mp3->feed(block.data.data(), block.data.size(), s.pcm, error);
      break;
    case SoundFormat::Adpcm:
      ok = decodeAdpcm(block.data.data(), block.data.size(), head.stereo, s.pcm, error);
      break;
    case SoundFormat::UncompressedNativeEndian:
    case SoundFormat::UncompressedLittleEndian:
      ok = decodeUncompressed(block.data.data(), block.data.size(), head.is16Bit, head.stereo,
                              s.pcm, error);
      break;
    default:
      ok = false;
      error = "stream format " + std::to_string(int(head.format)) + " is not supported";
  }
  if (!ok) {
    ++stats_.refused;
    if (!s.reported) engine::log("swf sound: stream block not played: %s", error.c_str());
    s.reported = true;
  }
  const size_t maxLead = size_t(kMaxStreamLeadSeconds * std::max<uint32_t>(1, s.pcm.rate));
  const size_t have = s.pcm.frames();
  if (have > maxLead) {
    const size_t drop = have - maxLead;
    s.pcm.samples.erase(s.pcm.samples.begin(),
                        s.pcm.samples.begin() + std::ptrdiff_t(drop * size_t(s.pcm.channels)));
    stats_.streamFramesDropped += drop;
  }
}

void MixingSoundHandler::streamEnd(uintptr_t id) { streams_.erase(id); }

void MixingSoundHandler::advance(float seconds) {
  if (!(seconds > 0) || !std::isfinite(seconds)) return;
  carry_ += std::min<double>(seconds, kMaxAdvanceSeconds) * rate_;
  // Frame times arrive as floats (1/25 s is 1763.99998 frames); a whisker of slack keeps
  // them from coming out one frame short and then one long.
  const size_t frames = size_t(carry_ + 1e-3);
  carry_ -= double(frames);
  if (frames == 0) return;
  mix(frames);
  output_.write(out_.data(), frames);
  stats_.framesMixed += frames;
  stats_.activeVoices = uint32_t(voices_.size());
  stats_.activeStreams = uint32_t(streams_.size());
}

void MixingSoundHandler::mix(size_t frames) {
  accum_.assign(frames * 2, 0);
  for (Voice& v : voices_) {
    const int16_t* s = v.pcm->samples.data();
    const size_t n = v.pcm->frames();
    const int ch = v.pcm->channels;
    const double step44 = 44100.0 / rate_;
    for (size_t i = 0; i < frames && v.loopsLeft > 0; ++i) {
      float l = sampleAt(s, n, ch, v.pos, 0), r = sampleAt(s, n, ch, v.pos, 1);
      if (!v.envelope.empty()) {
        l *= envelopeLevel(v.envelope, v.played44, 0);
        r *= envelopeLevel(v.envelope, v.played44, 1);
      }
      accum_[i * 2] += int32_t(l);
      accum_[i * 2 + 1] += int32_t(r);
      v.pos += v.step;
      v.played44 += step44;
      if (v.pos >= v.end) {
        v.pos = v.begin + (v.pos - v.end);
        --v.loopsLeft;
      }
    }
  }
  voices_.erase(std::remove_if(voices_.begin(), voices_.end(),
                               [](const Voice& v) { return v.loopsLeft <= 0; }),
                voices_.end());
  for (auto& entry : streams_) {
    Stream& st = *entry.second;
    const Pcm& p = st.pcm;
    if (p.rate == 0) continue;
    const size_t n = p.frames();
    const double step = double(p.rate) / rate_;
    double pos = double(st.readFrame) + st.frac;
    for (size_t i = 0; i < frames && pos < double(n); ++i) {
      accum_[i * 2] += int32_t(sampleAt(p.samples.data(), n, p.channels, pos, 0));
      accum_[i * 2 + 1] += int32_t(sampleAt(p.samples.data(), n, p.channels, pos, 1));
      pos += step;
    }
    pos = std::min(pos, double(n));
    st.readFrame = size_t(pos);
    st.frac = pos - double(st.readFrame);
  }
  out_.resize(frames * 2);
  for (size_t i = 0; i < frames * 2; ++i)
    out_[i] = int16_t(std::clamp(int32_t(float(accum_[i]) * volume_), -32768, 32767));
}

}  // namespace sound
}  // namespace swf
