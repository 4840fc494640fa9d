// The player interface the SWF node uses: process-wide registration, player contexts, movies.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/base/Ref.h"
#include "swf/parse/MovieDef.h"
#include "swf/player/File.h"
#include "swf/player/RefPtr.h"
#include "swf/player/Renderer.h"
#include "swf/timeline/PlaybackContext.h"
#include "swf/timeline/SpriteInstance.h"

namespace swf {

class Renderer;
class GlyphProvider;
class SoundHandler;
class SpriteInstance;
class MovieInstance;

// --- Process-wide registration (main thread; set once at start-up, before loading). ---

// Opens a movie file for reading; returns null when it cannot. Every movie is read through it.
using FileOpener = std::function<std::unique_ptr<File>(const std::string& path)>;
void registerFileOpener(FileOpener opener);

// Receives what a movie's frame actions send its host. A getURL to "FSCommand:NAME" arrives as
// (NAME, target); any other getURL as (url, target). Runs inside advance or goto calls.
using CommandCallback = std::function<void(MovieInstance* movie, const std::string& command,
                                           const std::string& argument)>;
void registerCommandCallback(CommandCallback callback);

// Receives the player's diagnostics; `error` is set for failures (a file that does not load).
using LogCallback = std::function<void(bool error, const std::string& message)>;
void registerLogCallback(LogCallback callback);

// Installed output objects; not owned by the player, they must outlive every movie drawn or
// advanced with them. Null uninstalls.
void setSoundHandler(SoundHandler* handler);
SoundHandler* soundHandler();
void setRenderer(Renderer* renderer);
Renderer* renderer();
void setGlyphProvider(GlyphProvider* provider);
GlyphProvider* glyphProvider();

// Advances the installed sound handler (when there is one) by `seconds`.
void advanceSound(float seconds);

// --- Movie definitions and instances. ---

// A loaded, immutable movie definition; counted, shared by the instances made from it.
class MovieDefinition : public engine::Ref {
 public:
  const MovieDef& def() const { return *def_; }
  std::shared_ptr<const MovieDef> shared() const { return def_; }
  const TwipsRect& frameRect() const { return def_->header.frameRect; }
  // Stage size in whole pixels (twips / 20, rounded up).
  int widthPixels() const;
  int heightPixels() const;
  float frameRate() const { return def_->header.frameRate(); }
  int frameCount() const { return static_cast<int>(def_->root.frameCount()); }
  // The 0-based frame of the root timeline that carries `label` (ASCII case-insensitive).
  bool labelFrame(const std::string& label, int& frame) const;

  static RefPtr<MovieDefinition> create(std::shared_ptr<const MovieDef> def);

 private:
  explicit MovieDefinition(std::shared_ptr<const MovieDef> def) : def_(std::move(def)) {}
  std::shared_ptr<const MovieDef> def_;
};

// The root of a playing movie: its root timeline instance and the frame clock.
class MovieInstance : public engine::Ref {
 public:
  MovieDefinition* definition() const { return definition_.get(); }
  SpriteInstance& root() const { return *root_; }

  int frameCount() const;
  int currentFrame() const;  // 0-based
  // Moves the playhead of the root timeline; beyond the last frame goes to the last frame,
  // below 0 to frame 0. The play state is kept.
  void gotoFrame(int frame);
  // Goes to the frame carrying `label`; false (and the playhead stays) when there is none.
  bool gotoLabel(const std::string& label);
  void setPlayState(PlayState state);
  PlayState playState() const;
  // Advances by elapsed time at the movie's frame rate; leftover time carries to the next call.
  // At most kMaxFramesPerAdvance frames move in one call (the rest of a huge step is dropped);
  // a movie whose frame rate is 0 does not move. Negative or non-finite steps are ignored.
  void advance(float seconds);
  static constexpr int kMaxFramesPerAdvance = 1000;
  // Draws the current frame through the installed renderer (nothing when none is installed).
  // `matrix`: movie space (twips) to clip space, column-major 4x4.
  void display(const float matrix[16]);

  void setName(const std::string& name);
  const std::string& name() const;

  // The quality the movie is drawn at (high until changed), as Flash's stage quality.
  void setQuality(StageQuality quality) { quality_ = quality; }
  StageQuality quality() const { return quality_; }

  static RefPtr<MovieInstance> create(RefPtr<MovieDefinition> definition);

 private:
  explicit MovieInstance(RefPtr<MovieDefinition> definition);
  ~MovieInstance() override;
  // Logs the first std::bad_alloc a call of this movie met; later ones are not repeated.
  void reportOutOfMemory(const char* during);

  RefPtr<MovieDefinition> definition_;
  std::shared_ptr<PlaybackContext> context_;
  std::shared_ptr<SpriteInstance> root_;
  double accumulator_ = 0;
  bool outOfMemoryReported_ = false;
  StageQuality quality_ = StageQuality::High;
};

// One independent player context; a node makes one per movie.
class PlayerContext : public engine::Ref {
 public:
  static RefPtr<PlayerContext> create();
  // Reads `path` through the registered file opener and parses it. Returns the root of a
  // playing instance at frame 0, or null (the reason goes to the log callback as an error).
  // The file is read every time; when its bytes are those of a definition still in use by
  // another instance (same path, size and content hash), that definition is shared instead of
  // parsing again, so many nodes of one movie hold one copy of it.
  RefPtr<MovieInstance> loadMovie(const std::string& path);

 private:
  PlayerContext() = default;
};

}  // namespace swf
