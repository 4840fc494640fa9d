// Sprite-sheet loading: plist formats 0 (numbers), 1 and 2 (rect strings, 2 with rotation) and
// 3 (texture rect / sprite offset keys, aliases).
#include "engine/render/SpriteFrameCache.h"

#include <cmath>
#include <cstdio>

#include "engine/base/Log.h"
#include "engine/core/FileUtils.h"
#include "engine/render/Plist.h"
#include "engine/render/SpriteFrame.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureCache.h"

namespace engine {
namespace {

SpriteFrameCache* g_cache = nullptr;

bool finite(float v) { return std::isfinite(v); }

// "{x,y}" → two numbers.
bool parsePair(const std::string& s, float* a, float* b) {
  std::string t;
  for (char c : s)
    if (c != '{' && c != '}' && c != ' ') t += c;
  return std::sscanf(t.c_str(), "%f,%f", a, b) == 2 && finite(*a) && finite(*b);
}

// "{{x,y},{w,h}}" → rect.
bool parseRect(const std::string& s, Rect* r) {
  std::string t;
  for (char c : s)
    if (c != '{' && c != '}' && c != ' ') t += c;
  float x, y, w, h;
  if (std::sscanf(t.c_str(), "%f,%f,%f,%f", &x, &y, &w, &h) != 4) return false;
  if (!finite(x) || !finite(y) || !finite(w) || !finite(h)) return false;
  *r = Rect(x, y, w, h);
  return true;
}

std::string stringOf(const PlistValue* v) { return v ? v->text() : std::string(); }

float numberOf(const PlistValue* v, bool* ok) {
  if (!v) {
    *ok = false;
    return 0;
  }
  double d = v->asNumber(NAN);
  if (!std::isfinite(d)) *ok = false;
  return static_cast<float>(d);
}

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
  if (!texture && loadedFiles_.count(full)) return 0;
  if (!files->isFileExist(full)) {
    log("SpriteFrameCache: sprite sheet %s not found", plist.c_str());
    return 0;
  }
  std::string text = files->getStringFromFile(full);
  int added = addSpriteFramesWithData(text.data(), text.size(), directoryOf(full), texture, plist);
  if (added > 0 && !texture) loadedFiles_.insert(full);
  return added;
}

int SpriteFrameCache::addSpriteFramesWithData(const char* data, size_t length,
                                              const std::string& textureDir, Texture2D* texture,
                                              const std::string& what) {
  std::string error;
  std::unique_ptr<PlistValue> root = PlistValue::parse(data, length, &error);
  if (!root) {
    log("SpriteFrameCache: %s is not a property list: %s", what.c_str(), error.c_str());
    return 0;
  }
  if (!root->isDict() || !root->get("frames") || !root->get("frames")->isDict()) {
    log("SpriteFrameCache: %s is not a sprite sheet (no \"frames\" dictionary)", what.c_str());
    return 0;
  }
  if (!texture) {
    std::string name;
    if (const PlistValue* meta = root->get("metadata")) {
      name = stringOf(meta->get("realTextureFileName"));
      if (name.empty()) name = stringOf(meta->get("textureFileName"));
    }
    if (name.empty()) {
      // No metadata: the texture sits next to the plist under the same name.
      std::string base = what;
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
  return addFrames(*root, texture, what);
}

int SpriteFrameCache::addFrames(const PlistValue& root, Texture2D* texture, const std::string& what) {
  int format = 0;
  if (const PlistValue* meta = root.get("metadata"))
    if (const PlistValue* f = meta->get("format")) format = static_cast<int>(f->asNumber(0));
  if (format < 0 || format > 3) {
    log("SpriteFrameCache: %s has unsupported format %d", what.c_str(), format);
    return 0;
  }
  const float texW = static_cast<float>(texture->getPixelsWide());
  const float texH = static_cast<float>(texture->getPixelsHigh());
  int added = 0;
  for (const auto& entry : root.get("frames")->dict()) {
    const std::string& name = entry.first;
    const PlistValue& f = *entry.second;
    if (!f.isDict()) {
      log("SpriteFrameCache: frame %s of %s is not a dictionary; skipped", name.c_str(), what.c_str());
      continue;
    }
    Rect rect;
    Point offset;
    Size source;
    bool rotated = false;
    bool ok = true;
    if (format == 0) {
      float x = numberOf(f.get("x"), &ok), y = numberOf(f.get("y"), &ok);
      float w = numberOf(f.get("width"), &ok), h = numberOf(f.get("height"), &ok);
      float ox = f.get("offsetX") ? numberOf(f.get("offsetX"), &ok) : 0;
      float oy = f.get("offsetY") ? numberOf(f.get("offsetY"), &ok) : 0;
      float sw = f.get("originalWidth") ? std::fabs(numberOf(f.get("originalWidth"), &ok)) : w;
      float sh = f.get("originalHeight") ? std::fabs(numberOf(f.get("originalHeight"), &ok)) : h;
      rect = Rect(x, y, w, h);
      offset = Point(ox, oy);
      source = Size(sw, sh);
    } else if (format == 1 || format == 2) {
      ok = parseRect(stringOf(f.get("frame")), &rect);
      float ox = 0, oy = 0;
      if (ok && f.get("offset")) ok = parsePair(stringOf(f.get("offset")), &ox, &oy);
      float sw = rect.size.width, sh = rect.size.height;
      if (ok && f.get("sourceSize")) ok = parsePair(stringOf(f.get("sourceSize")), &sw, &sh);
      if (format == 2 && f.get("rotated")) rotated = f.get("rotated")->asBool(false);
      offset = Point(ox, oy);
      source = Size(sw, sh);
    } else {
      ok = parseRect(stringOf(f.get("textureRect")), &rect);
      float ox = 0, oy = 0;
      if (ok && f.get("spriteOffset")) ok = parsePair(stringOf(f.get("spriteOffset")), &ox, &oy);
      float sw = rect.size.width, sh = rect.size.height;
      if (ok && f.get("spriteSourceSize"))
        ok = parsePair(stringOf(f.get("spriteSourceSize")), &sw, &sh);
      if (f.get("textureRotated")) rotated = f.get("textureRotated")->asBool(false);
      offset = Point(ox, oy);
      source = Size(sw, sh);
      if (ok)
        if (const PlistValue* aliases = f.get("aliases"))
          for (const auto& a : aliases->array()) aliases_[a->text()] = name;
    }
    // The picture's footprint in the sheet (rotated frames lie on their side).
    float footW = rotated ? rect.size.height : rect.size.width;
    float footH = rotated ? rect.size.width : rect.size.height;
    if (!ok || rect.size.width <= 0 || rect.size.height <= 0 || rect.origin.x < 0 ||
        rect.origin.y < 0 || rect.origin.x + footW > texW || rect.origin.y + footH > texH ||
        source.width < 0 || source.height < 0) {
      log("SpriteFrameCache: frame %s of %s has a bad rectangle or does not fit its %gx%g "
          "texture; skipped",
          name.c_str(), what.c_str(), texW, texH);
      continue;
    }
    SpriteFrame* frame = SpriteFrame::create(texture, rect, rotated, offset, source);
    if (!frame) continue;
    addSpriteFrame(frame, name);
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
  loadedFiles_.clear();
}

}  // namespace engine
