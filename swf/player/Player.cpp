// The player interface: registration, movie loading through the file opener, movie instances.
#include "swf/player/Player.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <vector>

#include "engine/base/Log.h"
#include "swf/parse/Decompress.h"
#include "swf/parse/MovieParser.h"
#include "swf/player/MovieDisplay.h"
#include "swf/timeline/SoundHandler.h"

namespace swf {
namespace {

// Compressed movies are at most this large on disk; the uncompressed size has its own limit.
constexpr size_t kMaxFileBytes = kMaxMovieBytes;

struct Registry {
  FileOpener opener;
  CommandCallback command;
  LogCallback log;
  SoundHandler* sound = nullptr;
  Renderer* renderer = nullptr;
  GlyphProvider* glyphs = nullptr;
};

Registry& registry() {
  static Registry r;
  return r;
}

void playerLog(bool error, const std::string& message) {
  if (registry().log) {
    registry().log(error, message);
    return;
  }
  engine::log("swf%s: %s", error ? " error" : "", message.c_str());
}

// Reads the whole file, refusing one that is larger than any movie we accept or that is not a
// file at all. A known length is read in one go into a buffer of that size.
bool readAll(File& file, std::vector<uint8_t>& out, std::string& error) {
  if (const char* problem = file.problem()) {
    error = problem;
    return false;
  }
  int64_t length = file.length();
  if (length > static_cast<int64_t>(kMaxFileBytes)) {
    error = "file of " + std::to_string(length) + " bytes is larger than any movie we accept";
    return false;
  }
  size_t have = 0;
  out.resize(length > 0 ? static_cast<size_t>(length) : 64 * 1024);
  for (;;) {
    if (have == out.size()) {
      // The buffer is full: one byte more tells whether the file goes on, so a file of the
      // length it gave is not copied into a buffer twice its size to find its end.
      uint8_t probe;
      if (file.read(&probe, 1) == 0) break;
      // Longer than it said (or of unknown length): grow, within the limit.
      if (out.size() >= kMaxFileBytes) {
        error = "file is larger than any movie we accept";
        return false;
      }
      out.resize(std::min(kMaxFileBytes, out.size() * 2));
      out[have++] = probe;
      continue;
    }
    size_t n = file.read(out.data() + have, out.size() - have);
    if (n == 0) break;
    have += n;
  }
  out.resize(have);
  if (const char* problem = file.problem()) {
    error = problem;
    return false;
  }
  return true;
}

}  // namespace

void registerFileOpener(FileOpener opener) { registry().opener = std::move(opener); }
void registerCommandCallback(CommandCallback callback) { registry().command = std::move(callback); }
void registerLogCallback(LogCallback callback) { registry().log = std::move(callback); }
void setSoundHandler(SoundHandler* handler) { registry().sound = handler; }
SoundHandler* soundHandler() { return registry().sound; }
void setRenderer(Renderer* r) { registry().renderer = r; }
Renderer* renderer() { return registry().renderer; }
void setGlyphProvider(GlyphProvider* provider) { registry().glyphs = provider; }
GlyphProvider* glyphProvider() { return registry().glyphs; }

void advanceSound(float seconds) {
  if (registry().sound) registry().sound->advance(seconds);
}

// --- MovieDefinition ---

// Flash's stage is the frame rectangle cut down to whole pixels: 101.3 px wide is 101, not 102.
static int pixelsOf(Twips twips) {
  if (twips <= 0) return 0;
  return static_cast<int>(static_cast<int64_t>(twips) / 20);
}

int MovieDefinition::widthPixels() const { return pixelsOf(frameRect().width()); }
int MovieDefinition::heightPixels() const { return pixelsOf(frameRect().height()); }

bool MovieDefinition::labelFrame(const std::string& label, int& frame) const {
  uint32_t f = 0;
  if (!def_->root.findLabel(label, f)) return false;
  frame = static_cast<int>(f);
  return true;
}

RefPtr<MovieDefinition> MovieDefinition::create(std::shared_ptr<const MovieDef> def) {
  if (!def) return nullptr;
  return RefPtr<MovieDefinition>::adopt(new MovieDefinition(std::move(def)));
}

// --- MovieInstance ---

MovieInstance::MovieInstance(RefPtr<MovieDefinition> definition)
    : definition_(std::move(definition)),
      context_(std::make_shared<PlaybackContext>(definition_->shared())) {
  context_->log = playerLog;
  context_->soundHandler = [] { return registry().sound; };
  context_->command = [this](const std::string& command, const std::string& argument) {
    if (registry().command) registry().command(this, command, argument);
  };
  root_ = std::make_shared<SpriteInstance>(context_, definition_->def().root, 0, 0);
  try {
    context_->beginCall();
    root_->start();
    context_->runQueuedActions();
  } catch (const std::bad_alloc&) {
    reportOutOfMemory("starting");
  }
}

MovieInstance::~MovieInstance() {
  // Instances may outlive this object in a renderer's hands; they must not call back into it.
  context_->command = nullptr;
  root_.reset();  // ends the timelines' sound streams
}

RefPtr<MovieInstance> MovieInstance::create(RefPtr<MovieDefinition> definition) {
  if (!definition) return nullptr;
  return RefPtr<MovieInstance>::adopt(new MovieInstance(std::move(definition)));
}

int MovieInstance::frameCount() const { return static_cast<int>(root_->frameCount()); }
int MovieInstance::currentFrame() const { return static_cast<int>(root_->currentFrame()); }

void MovieInstance::gotoFrame(int frame) {
  try {
    context_->beginCall();
    root_->gotoFrame(frame < 0 ? 0u : static_cast<uint32_t>(frame));
    context_->runQueuedActions();
  } catch (const std::bad_alloc&) {
    reportOutOfMemory("moving the playhead of");
  }
}

bool MovieInstance::gotoLabel(const std::string& label) {
  bool found = false;
  try {
    context_->beginCall();
    found = root_->gotoLabel(label);
    context_->runQueuedActions();
  } catch (const std::bad_alloc&) {
    reportOutOfMemory("moving the playhead of");
  }
  return found;
}

void MovieInstance::setPlayState(PlayState state) { root_->setPlayState(state); }
PlayState MovieInstance::playState() const { return root_->playState(); }

void MovieInstance::advance(float seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return;
  float rate = definition_->frameRate();
  if (rate <= 0) return;
  double frameTime = 1.0 / rate;
  accumulator_ += seconds;
  // The small tolerance keeps steps like 5 x 1/60 s at 24 fps from losing a frame to rounding.
  double frames = std::floor(accumulator_ / frameTime + 1e-6);
  accumulator_ -= frames * frameTime;
  if (accumulator_ < 0) accumulator_ = 0;
  if (frames > kMaxFramesPerAdvance) {
    frames = kMaxFramesPerAdvance;
    accumulator_ = 0;
  }
  try {
    context_->beginCall();
    for (int i = 0; i < static_cast<int>(frames); ++i) {
      root_->advance();
      context_->runQueuedActions();
    }
  } catch (const std::bad_alloc&) {
    // A timeline cut short keeps a consistent display list; the next step goes on from it.
    reportOutOfMemory("playing");
  }
}

void MovieInstance::display(const float matrix[16]) {
  Renderer* r = registry().renderer;
  if (!r) return;
  DisplayParams params;
  for (int i = 0; i < 16; ++i) params.matrix[i] = matrix[i];
  const MovieDef& def = definition_->def();
  params.frameRect = def.header.frameRect;
  params.hasBackground = def.hasBackground;
  params.background = def.background;
  params.quality = quality_;
  params.movie = &def;
  r->beginDisplay(params);
  try {
    displayTimeline(*r, *root_, Matrix(), ColorTransform(), registry().glyphs);
  } catch (const std::bad_alloc&) {
    // Drawing is cut short this once; the renderer still puts the GL state back.
    reportOutOfMemory("drawing");
  }
  r->endDisplay();
}

void MovieInstance::reportOutOfMemory(const char* during) {
  if (outOfMemoryReported_) return;
  outOfMemoryReported_ = true;
  playerLog(true, std::string("out of memory while ") + during + " " +
                      (root_->name().empty() ? std::string("a movie") : root_->name()) +
                      "; the movie goes on with what it has");
}

void MovieInstance::setName(const std::string& name) { root_->setName(name); }
const std::string& MovieInstance::name() const { return root_->name(); }

// --- PlayerContext ---

namespace {

// Definitions in use, by path; entries whose definition is gone are pruned as loads come by.
struct CachedDefinition {
  size_t size = 0;
  uint64_t hash = 0;
  std::weak_ptr<const MovieDef> def;
};

std::map<std::string, CachedDefinition>& definitionCache() {
  static std::map<std::string, CachedDefinition> cache;
  return cache;
}

// FNV-1a-style mixing of 64-bit words in four independent lanes (the tail byte by byte), folded
// at the end: a changed file is told from the cached one, and the lanes keep the multiplier
// busy instead of waiting on one long chain.
uint64_t contentHash(const std::vector<uint8_t>& bytes) {
  constexpr uint64_t kPrime = 1099511628211ull;
  uint64_t lanes[4] = {1469598103934665603ull, 0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full,
                       0x165667B19E3779F9ull};
  const uint8_t* p = bytes.data();
  const size_t blocks = bytes.size() / 32;
  for (size_t i = 0; i < blocks; ++i, p += 32) {
    for (int k = 0; k < 4; ++k) {
      uint64_t w;
      std::memcpy(&w, p + 8 * k, 8);
      lanes[k] = (lanes[k] ^ w) * kPrime;
      lanes[k] ^= lanes[k] >> 29;
    }
  }
  uint64_t h = lanes[0];
  for (int k = 1; k < 4; ++k) h = ((h ^ lanes[k]) * kPrime) ^ (h >> 29);
  for (const uint8_t* end = bytes.data() + bytes.size(); p < end; ++p) h = (h ^ *p) * kPrime;
  return h;
}

}  // namespace

RefPtr<PlayerContext> PlayerContext::create() {
  return RefPtr<PlayerContext>::adopt(new PlayerContext());
}

RefPtr<MovieInstance> PlayerContext::loadMovie(const std::string& path) {
  if (!registry().opener) {
    playerLog(true, "cannot load " + path + ": no file opener is registered");
    return nullptr;
  }
  std::unique_ptr<File> file = registry().opener(path);
  if (!file) {
    playerLog(true, "cannot open " + path);
    return nullptr;
  }
  std::vector<uint8_t> bytes;
  std::string error;
  if (!readAll(*file, bytes, error)) {
    playerLog(true, path + ": " + error);
    return nullptr;
  }
  file.reset();
  auto& cache = definitionCache();
  for (auto it = cache.begin(); it != cache.end();)
    it = it->second.def.expired() ? cache.erase(it) : std::next(it);
  uint64_t hash = contentHash(bytes);
  auto cached = cache.find(path);
  if (cached != cache.end() && cached->second.size == bytes.size() && cached->second.hash == hash) {
    if (auto shared = cached->second.def.lock())
      return MovieInstance::create(MovieDefinition::create(std::move(shared)));
  }
  const size_t fileSize = bytes.size();
  std::shared_ptr<MovieDef> def = parseMovie(std::move(bytes), error);
  if (!def) {
    playerLog(true, path + ": " + error);
    return nullptr;
  }
  if (def->skippedTagCount > 0)
    playerLog(true, path + ": " + std::to_string(def->skippedTagCount) +
                        " malformed tag(s) left out, the rest is shown; first: " +
                        def->skippedTags.front());
  cache[path] = CachedDefinition{fileSize, hash, def};
  return MovieInstance::create(MovieDefinition::create(std::move(def)));
}

}  // namespace swf
