// Software mixing of every voice into one stereo output.
#include "engine/sound/Mixer.h"

#include <algorithm>
#include <cmath>

#include "engine/base/Log.h"
#include "engine/sound/SoundOutput.h"

namespace engine {
namespace sound {

// One playing sound. Either pcm is set, by play(), or stream, by openStream(), and mixVoice()
// tells the two apart by stream. loopsLeft counts the current pass as well.
struct Mixer::Voice {
  VoiceId id = 0;
  Bus bus = Bus::Effects;
  float gain = 1;
  bool paused = false;
  bool forever = false;
  bool done = false;
  uint32_t loopsLeft = 1;
  std::shared_ptr<const Pcm> pcm;  // event voices
  std::unique_ptr<Pcm> stream;     // stream voices: the frames still ahead
  double pos = 0;                  // in source frames
  double step = 1;                 // source frames per output frame
  double begin = 0, end = 0;
  std::vector<EnvelopePoint> envelope;
  double played44 = 0;  // envelope position: 44.1 kHz samples since the start
};

namespace {

// A NaN or infinite gain becomes full volume instead of spreading through the mix.
float clampGain(float gain) { return std::isfinite(gain) ? std::clamp(gain, 0.0f, 1.0f) : 1.0f; }

// One channel level of an envelope at `pos44`, 0..1, linear between points.
float envelopeLevel(const std::vector<EnvelopePoint>& env, double pos44, int channel) {
  // The envelope must not be empty and its points must be in ascending order. Before the first
  // point and after the last, the nearest level holds. Between points at 0 and 441 with levels 0
  // and 1, position 110.25 gives 0.25.
  auto level = [channel](const EnvelopePoint& p) { return channel == 0 ? p.left : p.right; };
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
  const size_t i = size_t(pos);
  if (i >= frames) return 0;
  // Mono data has one sample per frame, so both output channels read the same one.
  const size_t c = channels == 2 ? size_t(channel) : 0;
  const float a = s[i * size_t(channels) + c];
  // The last frame has no successor and is blended with itself. Between samples 100 and 200, a
  // position a quarter of the way along gives 125.
  const float b = i + 1 < frames ? s[(i + 1) * size_t(channels) + c] : a;
  const float t = float(pos - double(i));
  return a + (b - a) * t;
}

}  // namespace

Mixer::Mixer(SoundOutput& output)
    : output_(output), rate_(std::max<uint32_t>(8000, output.sampleRate())) {
  // add() refuses voices beyond kMaxVoices, so voices_ never has to reallocate while playing.
  voices_.reserve(kMaxVoices);
  // Room for the longest advance (a stalled frame), so mixing never grows them mid-game.
  const size_t longest = size_t(kMaxAdvanceSeconds * rate_) + 2;
  // Two samples per frame. The 2 spare frames cover the truncation above and the fraction that
  // advance() carries over.
  accum_.reserve(longest * 2);
  out_.reserve(longest * 2);
}

// Defined here because destroying the voices needs the complete Voice type.
Mixer::~Mixer() = default;

Mixer::Voice* Mixer::find(VoiceId id) {
  // A finished voice counts as gone even while it is still stored. The pointer returned holds only
  // until voices_ changes.
  for (Voice& v : voices_)
    if (v.id == id) return v.done ? nullptr : &v;
  return nullptr;
}

const Mixer::Voice* Mixer::find(VoiceId id) const { return const_cast<Mixer*>(this)->find(id); }

VoiceId Mixer::add(Voice&& voice) {
  if (voices_.size() >= kMaxVoices) {
    // Logged once per full spell; the next voice that fits resets the flag.
    if (!fullReported_) log("Mixer: all %zu voices are playing; sound dropped", kMaxVoices);
    fullReported_ = true;
    return 0;
  }
  fullReported_ = false;
  voice.id = nextId_++;
  if (nextId_ == 0) nextId_ = 1;  // 0 means "no voice"
  voices_.push_back(std::move(voice));
  return voices_.back().id;
}

VoiceId Mixer::play(std::shared_ptr<const Pcm> pcm, const VoiceSettings& settings) {
  if (!pcm || pcm->frames() == 0 || pcm->rate == 0) return 0;
  const double frames = double(pcm->frames());
  Voice v;
  v.bus = settings.bus;
  v.gain = clampGain(settings.gain);
  v.begin = std::clamp(settings.begin, 0.0, frames);
  v.end = settings.end < 0 ? frames : std::min(settings.end, frames);
  // Written as a negation so that a NaN begin or end is refused along with an empty range.
  if (!(v.end > v.begin)) return 0;
  v.pos = v.begin;
  v.step = double(pcm->rate) / rate_;
  // Zero loops means endless; loopsLeft is then set to 1 but never counted down.
  v.forever = settings.loops == 0;
  v.loopsLeft = std::max<uint32_t>(1, settings.loops);
  v.envelope = settings.envelope;
  v.pcm = std::move(pcm);
  return add(std::move(v));
}

// The stream starts empty and never finishes by itself: it stays silent until frames are put into
// streamBuffer(), and only stop() removes it.
VoiceId Mixer::openStream(uint32_t rate, int channels, Bus bus, float gain) {
  if (rate == 0 || (channels != 1 && channels != 2)) return 0;
  Voice v;
  v.bus = bus;
  v.gain = clampGain(gain);
  v.forever = true;
  v.step = double(rate) / rate_;
  v.stream = std::make_unique<Pcm>();
  v.stream->rate = rate;
  v.stream->channels = channels;
  return add(std::move(v));
}

Pcm* Mixer::streamBuffer(VoiceId id) {
  Voice* v = find(id);
  if (!v || !v->stream) return nullptr;
  // Frames already played are erased and pos moves back by the same count, keeping its fraction:
  // 100.4 becomes 0.4 after 100 frames go.
  const size_t played = std::min(size_t(v->pos), v->stream->frames());
  if (played > 0) {
    auto& s = v->stream->samples;
    s.erase(s.begin(), s.begin() + std::ptrdiff_t(played * size_t(v->stream->channels)));
    v->pos -= double(played);
  }
  return v->stream.get();
}

void Mixer::trimStream(VoiceId id, size_t maxFrames) {
  // streamBuffer() first discards what was played, so only waiting frames count. With 5000 waiting
  // and a limit of 3000, the oldest 2000 are dropped.
  Pcm* p = streamBuffer(id);
  if (!p || p->frames() <= maxFrames) return;
  const size_t drop = p->frames() - maxFrames;
  p->samples.erase(p->samples.begin(),
                   p->samples.begin() + std::ptrdiff_t(drop * size_t(p->channels)));
  stats_.streamFramesDropped += drop;
}

void Mixer::stop(VoiceId id) {
  voices_.erase(
      std::remove_if(voices_.begin(), voices_.end(), [id](const Voice& v) { return v.id == id; }),
      voices_.end());
}

void Mixer::pause(VoiceId id) {
  if (Voice* v = find(id)) v->paused = true;
}

void Mixer::resume(VoiceId id) {
  if (Voice* v = find(id)) v->paused = false;
}

void Mixer::setGain(VoiceId id, float gain) {
  if (Voice* v = find(id)) v->gain = clampGain(gain);
}

bool Mixer::isActive(VoiceId id) const { return find(id) != nullptr; }

size_t Mixer::activeVoices() const { return voices_.size(); }

bool Mixer::isPaused(VoiceId id) const {
  const Voice* v = find(id);
  return v && v->paused;
}

void Mixer::setBusGain(Bus bus, float gain) { busGain_[size_t(bus)] = clampGain(gain); }

void Mixer::advance(double seconds) {
  if (!(seconds > 0) || !std::isfinite(seconds)) return;
  // Time beyond kMaxAdvanceSeconds is dropped, not caught up later.
  carry_ += std::min(seconds, kMaxAdvanceSeconds) * rate_;
  // Frame times arrive as floats (1/25 s is 1763.99998 frames); a whisker of slack keeps them
  // from coming out one frame short and then one long.
  const size_t frames = size_t(carry_ + 1e-3);
  // The slack can leave this slightly negative: 1763.99998 yields 1764 frames and carries
  // -0.00002, which the next call absorbs.
  carry_ -= double(frames);
  if (frames == 0) return;
  mix(frames);
  output_.write(out_.data(), frames);
  stats_.framesMixed += frames;
}

void Mixer::mixVoice(Voice& v, size_t frames) {
  const float gain = v.gain * busGain_[size_t(v.bus)];
  const Pcm& p = v.stream ? *v.stream : *v.pcm;
  const int16_t* s = p.samples.data();
  const size_t n = p.frames();
  const int ch = p.channels;
  if (v.stream) {
    // A stream plays what it holds and waits for more; its decoder may set the rate late.
    if (p.rate == 0) return;
    v.step = double(p.rate) / rate_;
    for (size_t i = 0; i < frames && v.pos < double(n); ++i) {
      accum_[i * 2] += sampleAt(s, n, ch, v.pos, 0) * gain;
      accum_[i * 2 + 1] += sampleAt(s, n, ch, v.pos, 1) * gain;
      v.pos += v.step;
    }
    // Any overshoot is cut off, so playback resumes exactly at the first frame added next.
    v.pos = std::min(v.pos, double(n));
    return;
  }
  // The envelope runs on output time, whatever the source rate, and does not restart when the
  // sound loops.
  const double step44 = 44100.0 / rate_;
  for (size_t i = 0; i < frames && !v.done; ++i) {
    float l = sampleAt(s, n, ch, v.pos, 0), r = sampleAt(s, n, ch, v.pos, 1);
    if (!v.envelope.empty()) {
      l *= envelopeLevel(v.envelope, v.played44, 0);
      r *= envelopeLevel(v.envelope, v.played44, 1);
    }
    accum_[i * 2] += l * gain;
    accum_[i * 2 + 1] += r * gain;
    v.pos += v.step;
    v.played44 += step44;
    if (v.pos >= v.end) {
      // The overshoot carries into the next pass, so loops keep time: with begin 0 and end 100,
      // position 100.5 continues at 0.5. With two loops, loopsLeft goes from 2 to 1 to 0, which
      // ends the voice.
      v.pos = v.begin + (v.pos - v.end);
      if (!v.forever && --v.loopsLeft == 0) v.done = true;
    }
  }
}

void Mixer::mix(size_t frames) {
  accum_.assign(frames * 2, 0.0f);
  for (Voice& v : voices_)
    if (!v.paused && !v.done) mixVoice(v, frames);
  // Finished voices are removed only after the loop, since erasing inside it would upset the
  // iteration.
  voices_.erase(
      std::remove_if(voices_.begin(), voices_.end(), [](const Voice& v) { return v.done; }),
      voices_.end());
  out_.resize(frames * 2);
  // Clamping waits until every voice is summed, so a total of 40000 becomes 32767 instead of
  // overflowing the 16-bit sample.
  for (size_t i = 0; i < frames * 2; ++i)
    out_[i] = int16_t(std::clamp(accum_[i], -32768.0f, 32767.0f));
}

}  // namespace sound
}  // namespace engine
