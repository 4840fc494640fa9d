// Sprite frames by name, filled from sheets read by readSpriteSheet.
#include "engine/render/SpriteFrameCache.h"

#include "engine/base/Log.h"
#include "engine/core/FileUtils.h"
#include "engine/render/SpriteFrame.h"
#include "engine/render/SpriteSheet.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureCache.h"

namespace engine {
namespace {

// Turns the frames of a parsed sheet into retained SpriteFrame objects and hands them out by name
// or alias. A load from a file resolves the path, reads the text and passes it to
// addSpriteFramesWithData, which parses it, asks TextureCache for the texture when none is given,
// and files the frames that fit that texture. The map of frames owns one reference to each, while
// aliases lead to frame names and not to the frames themselves. The instance is created on first
// use and lives until destroyInstance.
SpriteFrameCache* g_cache = nullptr;

// Keeps the slash so that a file name can be appended directly: "ui/menu.plist" gives "ui/", and a
// path without a slash gives an empty string.
std::string directoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

SpriteFrameCache* SpriteFrameCache::getInstance() {
  if (!g_cache) g_cache = new SpriteFrameCache();
  return g_cache;
}

void SpriteFrameCache::destroyInstance() {
  delete g_cache;
  g_cache = nullptr;
}

SpriteFrameCache::~SpriteFrameCache() { removeSpriteFrames(); }

int SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist) {
  return addSpriteFramesWithFile(plist, nullptr);
}

int SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, Texture2D* texture) {
  FileUtils* files = FileUtils::getInstance();
  std::string full = files->fullPathForFilename(plist);
  // Only loads without a given texture are skipped here, so a caller can read the same sheet again
  // to bind its frames to another texture. This 0 means already loaded and comes without a log
  // line.
  if (!texture && loadedFiles_.count(full)) return 0;
  if (!files->isFileExist(full)) {
    log("SpriteFrameCache: sprite sheet %s not found", plist.c_str());
    return 0;
  }
  std::string text = files->getStringFromFile(full);
  int added = addSpriteFramesWithData(text.data(), text.size(), directoryOf(full), texture, plist);
  // A sheet that added nothing is not recorded, so a later call tries it again.
  if (added > 0 && !texture) loadedFiles_.insert(full);
  return added;
}

int SpriteFrameCache::addSpriteFramesWithData(const char* data, size_t length,
                                              const std::string& textureDir, Texture2D* texture,
                                              const std::string& what) {
  SpriteSheet sheet;
  std::string error;
  if (!readSpriteSheet(data, length, &sheet, &error)) {
    log("SpriteFrameCache: %s: %s", what.c_str(), error.c_str());
    return 0;
  }
  for (const std::string& reason : sheet.skipped)
    log("SpriteFrameCache: %s: %s; skipped", what.c_str(), reason.c_str());
  if (!texture) {
    std::string name = sheet.textureFile;
    if (name.empty()) {
      // No texture named: it sits next to the plist under the same name.
      std::string base = what;
      // With "ui/menu.plist" the base becomes "ui/menu" and the name "menu.png"; the directory is
      // cut off because textureDir puts it back below.
      size_t dot = base.rfind('.');
      if (dot != std::string::npos) base = base.substr(0, dot);
      size_t slash = base.rfind('/');
      name = (slash == std::string::npos ? base : base.substr(slash + 1)) + ".png";
    }
    std::string path = FileUtils::isAbsolutePath(name) ? name : textureDir + name;
    texture = TextureCache::getInstance()->addImage(path);
    if (!texture) {
      log("SpriteFrameCache: texture %s of %s cannot be loaded", name.c_str(), what.c_str());
      return 0;
    }
  }
  const float texW = static_cast<float>(texture->getPixelsWide());
  const float texH = static_cast<float>(texture->getPixelsHigh());
  int added = 0;
  for (const SheetFrame& f : sheet.frames) {
    // The bounds are checked with the size in the sheet. A rotated frame shown as 30x10 at x = 90
    // takes 10 across, so it just fits a texture 100 wide, though 90 + 30 would not.
    const Size foot = f.footprint();
    if (f.rect.origin.x < 0 || f.rect.origin.y < 0 || f.rect.origin.x + foot.width > texW ||
        f.rect.origin.y + foot.height > texH) {
      log("SpriteFrameCache: frame %s of %s does not fit its %gx%g texture; skipped",
          f.name.c_str(), what.c_str(), static_cast<double>(texW), static_cast<double>(texH));
      continue;
    }
    SpriteFrame* frame = SpriteFrame::create(texture, f.rect, f.rotated, f.offset, f.originalSize);
    if (!frame) continue;
    addSpriteFrame(frame, f.name);
    // The alias stores the frame's name, so it follows whatever frame is later filed under that
    // name.
    for (const std::string& alias : f.aliases) aliases_[alias] = f.name;
    ++added;
  }
  if (added == 0) log("SpriteFrameCache: %s holds no usable frame", what.c_str());
  return added;
}

void SpriteFrameCache::addSpriteFrame(SpriteFrame* frame, const std::string& name) {
  if (!frame) return;
  auto it = frames_.find(name);
  if (it != frames_.end()) {
    assignRetained(it->second, frame);
    return;
  }
  frame->retain();
  frames_[name] = frame;
}

SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name) const {
  auto it = frames_.find(name);
  if (it == frames_.end()) {
    // Real names win over aliases, and an alias is followed one step only.
    auto alias = aliases_.find(name);
    if (alias != aliases_.end()) it = frames_.find(alias->second);
  }
  if (it == frames_.end()) {
    log("SpriteFrameCache: frame '%s' not found", name.c_str());
    return nullptr;
  }
  return it->second;
}

void SpriteFrameCache::removeSpriteFrameByName(const std::string& name) {
  auto it = frames_.find(name);
  if (it == frames_.end()) return;
  it->second->release();
  frames_.erase(it);
}

void SpriteFrameCache::removeSpriteFrames() {
  for (auto& entry : frames_) entry.second->release();
  frames_.clear();
  aliases_.clear();
  // Forgetting the files as well lets the same sheets be loaded again after a full clear.
  loadedFiles_.clear();
}

}  // namespace engine
