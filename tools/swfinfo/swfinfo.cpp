// swfinfo FILE: a movie's header, the labels of every timeline, its characters and tag counts.
// swfinfo FILE --png OUT --frame N [--size WxH] [--quality Q]: renders frame N (0-based)
// headless to a PNG; swfinfo --help prints the usage.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "swf/parse/MovieParser.h"
#include "swf/render/FrameSnapshot.h"

namespace {

// The switch has no default. A value outside the three enumerators falls through to the "?" after
// it, so the caller always gets a printable string.
const char* compressionName(swf::Compression c) {
  switch (c) {
    case swf::Compression::None:
      return "none (FWS)";
    case swf::Compression::Zlib:
      return "zlib (CWS)";
    case swf::Compression::Lzma:
      return "LZMA (ZWS)";
  }
  return "?";
}

// Prints one timeline. The opening line is left without its newline until the labels are checked,
// so an unlabelled timeline stays on one line, as in "sprite 7: 10 frames, no labels".
void printLabels(const char* owner, const swf::TimelineDef& t) {
  std::printf("%s: %u frames", owner, t.frameCount());
  if (t.labels.empty()) {
    std::printf(", no labels\n");
    return;
  }
  std::printf("\n");
  for (const auto& l : t.labels)
    std::printf("  frame %5u  %s%s\n", l.frame, l.name.c_str(), l.namedAnchor ? "  (anchor)" : "");
}

// Appends the file to out in chunks of up to 64 KiB and doesn't clear it first. An empty file
// counts as success. After a read error, out may hold the part read so far, so use it only when
// this returns true.
bool readFile(const char* path, std::vector<uint8_t>& out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  // fread returns 0 both at the end of the file and on an error. ferror tells them apart and has
  // to be asked before fclose ends the stream.
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

const char* kUsage =
    "usage: swfinfo FILE\n"
    "       swfinfo FILE --png OUT --frame N [--size WxH] [--quality low|medium|high|best]\n"
    "       swfinfo --help\n"
    "\n"
    "The first form prints the movie's header, the labels of every timeline, its characters\n"
    "and tag counts. The second draws frame N (0-based) headless into the PNG OUT: the stage\n"
    "fitted into WxH pixels as the player fits it (aspect kept, centred; the movie's own size\n"
    "by default), at the given stage quality (high by default; low draws no anti-aliasing).\n";

bool isHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// The --png form: the frame rectangle fitted into the size (the movie's own by default) on the
// movie's background colour.
int renderPng(int argc, char** argv) {
  std::string out;
  swf::render::SnapshotRequest req;
  bool haveFrame = false;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string opt = argv[i], value = argv[i + 1];
    char* end = nullptr;
    if (opt == "--png") {
      out = value;
    } else if (opt == "--frame") {
      long n = std::strtol(value.c_str(), &end, 10);
      // strtol gives 0 for an empty string with *end already at the terminator, so emptiness is
      // tested separately. "12a" stops at 'a' and is refused. The movie isn't loaded yet, so the
      // number can't be compared with its frame count here.
      if (value.empty() || *end || n < 0 || n > 65535) {
        std::fprintf(stderr, "swfinfo: bad frame number %s\n", value.c_str());
        return 2;
      }
      req.frame = int(n);
      haveFrame = true;
    } else if (opt == "--size") {
      long w = std::strtol(value.c_str(), &end, 10);
      // For "640x480" the first strtol stops at 'x' and the second reads 480 up to the terminator.
      // "640" gives h = 0 and "640x" converts nothing, also 0, so the h <= 0 test below refuses
      // both.
      long h = (*end == 'x') ? std::strtol(end + 1, &end, 10) : 0;
      if (*end || w <= 0 || h <= 0 || w > 8192 || h > 8192) {
        std::fprintf(stderr, "swfinfo: bad size %s (WxH, at most 8192x8192)\n", value.c_str());
        return 2;
      }
      req.width = int(w);
      req.height = int(h);
    } else if (opt == "--quality") {
      if (!swf::parseStageQuality(value, req.quality)) {
        std::fprintf(stderr, "swfinfo: bad quality %s (low, medium, high or best)\n",
                     value.c_str());
        return 2;
      }
    } else {
      std::fprintf(stderr, "%s", kUsage);
      return 2;
    }
  }
  // The program name, FILE and whole pairs make argc even. With "FILE --png o.png --frame" argc is
  // 5: the loop stops before the lone --frame, and the odd count brings up the usage here.
  if (out.empty() || !haveFrame || argc % 2 != 0) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  std::string error;
  if (!swf::render::snapshotMovieFile(argv[1], req, out, error)) {
    std::fprintf(stderr, "swfinfo: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::printf("wrote %s (frame %d, %s quality)\n", out.c_str(), req.frame,
              swf::stageQualityName(req.quality));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Help is looked for in every argument before any file is opened, so it wins even where an
  // option's value is expected, and exits with 0.
  for (int i = 1; i < argc; ++i)
    if (isHelp(argv[i])) {
      std::printf("%s", kUsage);
      return 0;
    }
  if (argc > 2) return renderPng(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  std::vector<uint8_t> bytes;
  if (!readFile(argv[1], bytes)) {
    std::fprintf(stderr, "swfinfo: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string error;
  auto movie = swf::parseMovie(bytes.data(), bytes.size(), error);
  if (!movie) {
    std::fprintf(stderr, "swfinfo: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const swf::MovieHeader& h = movie->header;
  std::printf("file:         %s\n", argv[1]);
  std::printf("version:      %u\n", h.version);
  std::printf("compression:  %s\n", compressionName(h.compression));
  std::printf("length:       %u bytes uncompressed\n", h.fileLength);
  // A twip is a twentieth of a pixel, so a width of 11000 twips prints as 550.00 px.
  std::printf("frame rect:   x %d..%d, y %d..%d twips (%.2f x %.2f px)\n", h.frameRect.xMin,
              h.frameRect.xMax, h.frameRect.yMin, h.frameRect.yMax, h.frameRect.width() / 20.0,
              h.frameRect.height() / 20.0);
  std::printf("frame rate:   %.3f fps\n", h.frameRate());
  // The header's count and the root timeline's own count are printed side by side, so a difference
  // between them shows.
  std::printf("frame count:  %u declared, %u read\n", h.frameCount, movie->root.frameCount());
  if (movie->skippedTagCount > 0) {
    std::printf("skipped:      %u malformed tag(s), the rest is kept\n", movie->skippedTagCount);
    for (const std::string& why : movie->skippedTags) std::printf("  %s\n", why.c_str());
  }
  if (movie->hasBackground)
    std::printf("background:   #%02x%02x%02x\n", movie->background.r, movie->background.g,
                movie->background.b);
  std::printf("\nlabels\n");
  printLabels("root", movie->root);
  for (const auto& [id, c] : movie->characters) {
    // The cast to SpriteDef below is unchecked and relies on this test of kind.
    if (c->kind != swf::CharacterKind::Sprite) continue;
    std::string owner = "sprite " + std::to_string(id);
    printLabels(owner.c_str(), static_cast<const swf::SpriteDef&>(*c).timeline);
  }
  // The map sorts the groups by kind name. Within a group, ids keep the order in which
  // movie->characters yields them.
  std::map<std::string, std::vector<uint16_t>> byKind;
  for (const auto& [id, c] : movie->characters)
    byKind[swf::characterKindName(c->kind)].push_back(id);
  std::printf("\ncharacters: %zu\n", movie->characters.size());
  for (const auto& [kind, ids] : byKind) {
    std::printf("  %-7s %4zu  ids", kind.c_str(), ids.size());
    size_t shown = 0;
    for (uint16_t id : ids) {
      // At most 12 ids are listed. The 13th prints " ..." instead and ends the row, while the
      // count before it still covers the whole group.
      if (++shown > 12) {
        std::printf(" ...");
        break;
      }
      std::printf(" %u", id);
    }
    std::printf("\n");
  }
  std::printf("\ntags (nested ones included)\n");
  for (const auto& [code, count] : movie->tagCounts)
    std::printf("  %-28s %3u  %u\n", swf::tagName(code).c_str(), code, count);
  return 0;
}
