// Event and stream sounds of the player as voices of the engine's mixer.
#include "swf/sound/MixingSoundHandler.h"

#include <algorithm>
#include <string>

#include "engine/base/Log.h"
#include "engine/sound/SoundSystem.h"

namespace swf {
namespace sound {

namespace {

using engine::sound::Bus;
using engine::sound::Mixer;

// Stream data more than this far ahead of the frames is dropped, so that sound and frames stay
// together when a movie's blocks carry more than a frame's worth.
constexpr double kMaxStreamLeadSeconds = 0.5;

// What the renderCache of a SoundDef holds: the decoded samples, or the failure.
struct SoundCache {
  std::shared_ptr<const Pcm> pcm;
  bool failed = false;
};

}  // namespace

std::unique_ptr<MixingSoundHandler> createSystemSoundHandler() {
  return std::make_unique<MixingSoundHandler>(engine::sound::SoundSystem::mixer());
}

// startSound makes room before the list would pass kMaxEventVoices, so this one reservation is
// enough and adding a voice does not reallocate.
MixingSoundHandler::MixingSoundHandler(Mixer& mixer) : mixer_(mixer) {
  voices_.reserve(kMaxEventVoices);
}

MixingSoundHandler::~MixingSoundHandler() { stopAll(); }

void MixingSoundHandler::setVolume(float volume) { mixer_.setBusGain(Bus::Movies, volume); }

// Decodes on first use and keeps the outcome in the definition's renderCache, so later starts
// share the same samples. A failure is kept too: a bad sound is decoded, logged and counted once,
// then gives null at once.
std::shared_ptr<const Pcm> MixingSoundHandler::pcmFor(const SoundDef& sound) {
  auto cache = std::static_pointer_cast<SoundCache>(sound.renderCache);
  if (cache) return cache->failed ? nullptr : cache->pcm;
  cache = std::make_shared<SoundCache>();
  auto pcm = std::make_shared<Pcm>();
  std::string error;
  const bool ok = decodeSound(sound, *pcm, error);
  ++stats_.decodes;
  // A decode that succeeds but yields no frames counts as a failure. A zero rate must not pass
  // either: it would scale the in and out points in startSound to 0.
  if (!ok || pcm->frames() == 0 || pcm->rate == 0) {
    engine::log("swf sound: sound %u not played: %s", unsigned(sound.id),
                error.empty() ? "no samples" : error.c_str());
    cache->failed = true;
    ++stats_.refused;
  } else {
    // An error text beside a good result is a warning, such as a partial last sample in
    // decodeUncompressed, and the sound still plays.
    if (!error.empty()) engine::log("swf sound: sound %u: %s", unsigned(sound.id), error.c_str());
    cache->pcm = pcm;
  }
  sound.renderCache = cache;
  return cache->pcm;
}

// The order of the remaining voices is kept, so the front stays the oldest, which startSound
// relies on when it evicts.
void MixingSoundHandler::forgetEnded() {
  voices_.erase(std::remove_if(voices_.begin(), voices_.end(),
                               [&](const EventVoice& v) { return !mixer_.isActive(v.id); }),
                voices_.end());
}

// Asks the mixer as well as the list, since a voice may have ended after the last forgetEnded.
bool MixingSoundHandler::isPlaying(const SoundDef& sound) const {
  for (const EventVoice& v : voices_)
    if (v.def == &sound && mixer_.isActive(v.id)) return true;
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
  // In and out points count 44.1 kHz samples whatever the sound's own rate.
  const double toSource = double(pcm->rate) / 44100.0;
  const double frames = double(pcm->frames());
  engine::sound::VoiceSettings settings;
  settings.bus = Bus::Movies;
  // Both points are clamped to the sound's length. At 22050 Hz toSource is 0.5, so an in point of
  // 44100 begins at frame 22050.
  settings.begin = info.hasInPoint ? std::min(frames, info.inPoint * toSource) : 0;
  settings.end = info.hasOutPoint ? std::min(frames, info.outPoint * toSource) : frames;
  if (settings.end <= settings.begin) return;
  // A loop count of 0 plays once, the same as 1.
  settings.loops = info.hasLoops ? std::max<uint32_t>(1, info.loops) : 1;
  settings.envelope.reserve(info.envelope.size());
  // A level of 32768 becomes a gain of 1.0; positions are passed on without the toSource scaling.
  for (const SoundEnvelopePoint& p : info.envelope)
    settings.envelope.push_back(
        {double(p.position44), p.leftLevel / 32768.0f, p.rightLevel / 32768.0f});
  // Ended voices go first, or they would count toward the limit and cost a playing sound its
  // voice.
  forgetEnded();
  if (voices_.size() >= kMaxEventVoices) {
    mixer_.stop(voices_.front().id);
    voices_.erase(voices_.begin());
  }
  const engine::sound::VoiceId id = mixer_.play(std::move(pcm), settings);
  // An id of 0 means the mixer gave no voice, so nothing is tracked.
  if (id) voices_.push_back({&sound, id});
}

void MixingSoundHandler::stopSound(const SoundDef& sound) {
  for (const EventVoice& v : voices_)
    if (v.def == &sound) mixer_.stop(v.id);
  voices_.erase(std::remove_if(voices_.begin(), voices_.end(),
                               [&](const EventVoice& v) { return v.def == &sound; }),
                voices_.end());
}

void MixingSoundHandler::stopStream(Stream& stream) {
  if (stream.voice) mixer_.stop(stream.voice);
  stream.voice = 0;
}

void MixingSoundHandler::stopAll() {
  for (const EventVoice& v : voices_) mixer_.stop(v.id);
  voices_.clear();
  for (auto& entry : streams_) stopStream(entry.second);
  // Removing the entries also drops their MP3 state and reported flags, so a timeline that plays
  // on gets a fresh stream.
  streams_.clear();
}

void MixingSoundHandler::streamBlock(uintptr_t id, const SoundStreamHead& head,
                                     const SoundStreamBlock& block) {
  Stream& s = streams_[id];
  // After a failed open, reported stays set and later blocks do not try again until the entry is
  // removed.
  if (!s.voice && !s.reported) {
    s.voice = mixer_.openStream(head.rate, head.stereo ? 2 : 1, Bus::Movies);
    if (!s.voice) {
      ++stats_.refused;
      engine::log("swf sound: stream not played: no voice free");
      s.reported = true;
    }
  }
  Pcm* pcm = mixer_.streamBuffer(s.voice);
  if (!pcm) return;
  std::string error;
  bool ok = true;
  switch (head.format) {
    case SoundFormat::Mp3:
      // The decoder is kept for the whole stream because an MP3 frame can depend on data from
      // earlier ones.
      if (!s.mp3) s.mp3 = std::make_unique<engine::sound::Mp3Decoder>();
      ok = s.mp3->feed(block.data.data(), block.data.size(), *pcm, error);
      break;
    case SoundFormat::Adpcm:
      ok = decodeAdpcm(block.data.data(), block.data.size(), head.stereo, *pcm, error);
      break;
    case SoundFormat::UncompressedNativeEndian:
    case SoundFormat::UncompressedLittleEndian:
      ok = decodeUncompressed(block.data.data(), block.data.size(), head.is16Bit, head.stereo, *pcm,
                              error);
      break;
    default:
      ok = false;
      error = "stream format " + std::to_string(int(head.format)) + " is not supported";
  }
  if (!ok) {
    ++stats_.refused;
    // Later bad blocks still count in refused but are not logged again, and the voice stays open
    // for good ones.
    if (!s.reported) engine::log("swf sound: stream block not played: %s", error.c_str());
    s.reported = true;
  }
  // The mixer's counter is a running total, so the difference around the trim is what this call
  // dropped. At 44100 Hz the lead allowed is 22050 frames.
  const uint64_t droppedBefore = mixer_.stats().streamFramesDropped;
  mixer_.trimStream(s.voice, size_t(kMaxStreamLeadSeconds * std::max<uint32_t>(1, pcm->rate)));
  stats_.streamFramesDropped += mixer_.stats().streamFramesDropped - droppedBefore;
}

void MixingSoundHandler::streamEnd(uintptr_t id) {
  auto it = streams_.find(id);
  if (it == streams_.end()) return;
  stopStream(it->second);
  streams_.erase(it);
}

void MixingSoundHandler::advance(float) { forgetEnded(); }

// Ended voices are removed first so that activeVoices is current; framesMixed is copied from the
// mixer's total rather than added up.
const SoundStats& MixingSoundHandler::stats() {
  forgetEnded();
  stats_.framesMixed = mixer_.stats().framesMixed;
  stats_.activeVoices = uint32_t(voices_.size());
  stats_.activeStreams = uint32_t(streams_.size());
  return stats_;
}

}  // namespace sound
}  // namespace swf
