// Renders one frame of a movie headless into RGBA pixels or a PNG file: the movie makers'
// check of their exports (swfinfo --png) and the golden-image tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "swf/player/Player.h"
#include "swf/player/Renderer.h"

namespace swf {
namespace render {

struct SnapshotRequest {
  int frame = 0;              // 0-based frame of the root timeline
  int width = 0, height = 0;  // output size; 0 x 0 means the movie's own pixel size
  StageQuality quality = StageQuality::High;
};

// Plays `movie` from frame 0 up to request.frame, one frame at a time so that nested sprites
// run their own timelines as they would in play (a root timeline that stops on the way is
// moved on with a goto), then draws it with the frame rectangle fitted (aspect kept, centred)
// into the output on the movie's background colour (white when it has none). Uses its own
// headless GL context and renderer and installs nothing for good: the player's renderer is put
// back afterwards. Rows of `rgba` run top to bottom. False with `error` on failure.
bool snapshotMovie(MovieInstance& movie, const SnapshotRequest& request, int& width, int& height,
                   std::vector<uint8_t>& rgba, std::string& error);

// Reads and parses the movie file at `path`, snapshots it and writes `pngPath`.
bool snapshotMovieFile(const std::string& path, const SnapshotRequest& request,
                       const std::string& pngPath, std::string& error);

}  // namespace render
}  // namespace swf
