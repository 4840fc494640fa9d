// Headless single-frame rendering of a movie.
#include "swf/render/FrameSnapshot.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "swf/parse/MovieParser.h"
#include "swf/render/FreeTypeGlyphProvider.h"
#include "swf/render/GlRenderer.h"
#include "swf/render/OffscreenGl.h"
#include "swf/timeline/SpriteInstance.h"

namespace swf {
namespace render {

namespace {

// The largest movie file the snapshot reads, as the player itself accepts.
constexpr size_t kMaxSnapshotFile = 64u << 20;

// Appends to `out` in chunks of up to 64 KiB until a read returns 0. On failure `out` may keep the
// chunks already read.
bool readFile(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
  std::unique_ptr<File> f = File::openStdio(path, "rb");
  if (!f) {
    error = "cannot open " + path;
    return false;
  }
  uint8_t chunk[65536];
  for (;;) {
    size_t n = f->read(chunk, sizeof chunk);
    if (n == 0) break;
    // Checked before the append, so an `out` that starts empty never grows past the limit; a file
    // of exactly that size still passes.
    if (out.size() + n > kMaxSnapshotFile) {
      error = path + " is larger than any movie we accept";
      return false;
    }
    out.insert(out.end(), chunk, chunk + n);
  }
  return true;
}

}  // namespace

bool snapshotMovie(MovieInstance& movie, const SnapshotRequest& request, int& width, int& height,
                   std::vector<uint8_t>& rgba, std::string& error) {
  const MovieDefinition& def = *movie.definition();
  const TwipsRect frame = def.frameRect();
  // Each axis falls back by itself: a request of 800 x 0 gives width 800 and the movie's own
  // height.
  width = request.width > 0 ? request.width : def.widthPixels();
  height = request.height > 0 ? request.height : def.heightPixels();
  if (frame.width() <= 0 || frame.height() <= 0 || width <= 0 || height <= 0) {
    error = "movie has an empty frame rectangle";
    return false;
  }
  if (request.frame < 0 || request.frame >= movie.frameCount()) {
    error = "frame " + std::to_string(request.frame) + " is outside the movie's " +
            std::to_string(movie.frameCount()) + " frames";
    return false;
  }
  // Declared before the renderer, so the context is destroyed after it on return.
  std::unique_ptr<OffscreenGl> gl = OffscreenGl::create(width, height, error);
  if (!gl) return false;

  movie.gotoFrame(0);
  movie.setPlayState(PlayState::Playing);
  const float frameTime = def.frameRate() > 0 ? 1.0f / def.frameRate() : 1.0f / 12;
  // At most request.frame steps, so a timeline that stops or loops cannot keep this running; it
  // ends early once the playhead arrives.
  for (int i = 0; i < request.frame; ++i) {
    if (movie.currentFrame() == request.frame) break;
    if (movie.playState() != PlayState::Playing) movie.setPlayState(PlayState::Playing);
    movie.advance(frameTime);
  }
  if (movie.currentFrame() != request.frame) movie.gotoFrame(request.frame);

  // Fit the frame rectangle, aspect kept and centred; y down on the image.
  const float fw = float(frame.width()), fh = float(frame.height());
  // The tighter axis sets the scale: 11000 x 8000 twips into 1100 x 400 pixels gives min(0.1,
  // 0.05) = 0.05, so the picture is 550 x 400 with offX 275 and offY 0.
  const float s = std::min(width / fw, height / fh);  // pixels per twip
  const float offX = (width - fw * s) / 2, offY = (height - fh * s) / 2;
  // Column-major, twips to clip space. In that example xMin lands at 2 * 275 / 1100 - 1 = -0.5 and
  // yMin at 1, the top edge; the negative m[5] turns y downwards.
  float m[16] = {};
  m[0] = 2 * s / width;
  m[5] = -2 * s / height;
  m[10] = 1;
  m[12] = 2 * (offX - frame.xMin * s) / width - 1;
  m[13] = 1 - 2 * (offY - frame.yMin * s) / height;
  m[15] = 1;

  const RGBA bg = def.def().hasBackground ? def.def().background : RGBA{255, 255, 255, 255};
  gl->clear(bg.r / 255.0f, bg.g / 255.0f, bg.b / 255.0f, 1.0f);
  GlRenderer renderer;
  FreeTypeGlyphProvider glyphs;
  // The globals will point at locals of this function, so the previous values must be back before
  // it returns.
  Renderer* previousRenderer = swf::renderer();
  GlyphProvider* previousGlyphs = swf::glyphProvider();
  swf::setRenderer(&renderer);
  // A provider already installed keeps serving glyphs; the local one only fills a gap.
  if (!previousGlyphs) swf::setGlyphProvider(&glyphs);
  const StageQuality previousQuality = movie.quality();
  movie.setQuality(request.quality);
  movie.display(m);
  movie.setQuality(previousQuality);
  swf::setRenderer(previousRenderer);
  swf::setGlyphProvider(previousGlyphs);
  gl->readPixels(rgba);
  // GL objects must go while `gl` still holds the context.
  renderer.releaseGl();
  return true;
}

// The PNG is written last, so a failure in reading, parsing or drawing leaves `pngPath` untouched.
bool snapshotMovieFile(const std::string& path, const SnapshotRequest& request,
                       const std::string& pngPath, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!readFile(path, bytes, error)) return false;
  std::shared_ptr<MovieDef> def = parseMovie(bytes.data(), bytes.size(), error);
  if (!def) return false;
  RefPtr<MovieInstance> movie = MovieInstance::create(MovieDefinition::create(std::move(def)));
  if (!movie) {
    error = "movie cannot be instantiated";
    return false;
  }
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
  if (!snapshotMovie(*movie, request, w, h, rgba, error)) return false;
  return writePng(pngPath, w, h, rgba, error);
}

}  // namespace render
}  // namespace swf
