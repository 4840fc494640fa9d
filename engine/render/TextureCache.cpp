// Texture2D cache over file paths and image keys.
#include "engine/render/TextureCache.h"

#include "engine/base/Log.h"
#include "engine/core/FileUtils.h"
#include "engine/render/Image.h"
#include "engine/render/Texture2D.h"

namespace engine {
namespace {
// Holds one reference to each texture under a string key, so that an image is decoded and uploaded
// once for as long as its entry stays. Files are keyed by resolved path and decoded images by the
// caller's key, both in the same map. Callers get a borrowed pointer and must retain it to keep it
// past a removal. Removing an entry gives back only the cache's reference, so a texture retained
// elsewhere lives on.
TextureCache* g_cache = nullptr;
}  // namespace

TextureCache* TextureCache::getInstance() {
  if (!g_cache) g_cache = new TextureCache();
  return g_cache;
}

void TextureCache::destroyInstance() {
  delete g_cache;
  g_cache = nullptr;
}

TextureCache::~TextureCache() { removeAllTextures(); }

Texture2D* TextureCache::addImage(const std::string& path) {
  if (path.empty()) {
    log("TextureCache: empty image path");
    return nullptr;
  }
  // Different spellings that resolve to the same file share one texture, because the resolved path
  // is the key.
  std::string full = FileUtils::getInstance()->fullPathForFilename(path);
  auto it = textures_.find(full);
  if (it != textures_.end()) return it->second;
  std::vector<unsigned char> bytes = FileUtils::getInstance()->getDataFromFile(full);
  if (bytes.empty()) {
    log("TextureCache: cannot read image %s", path.c_str());
    return nullptr;
  }
  Image image;
  if (!image.initWithImageData(bytes.data(), bytes.size())) {
    log("TextureCache: %s is not a decodable image", path.c_str());
    return nullptr;
  }
  auto* texture = new Texture2D();
  if (!texture->initWithImage(&image)) {
    texture->release();
    log("TextureCache: cannot upload %s", path.c_str());
    return nullptr;
  }
  // The reference from new passes to the map, hence neither retain nor autorelease here.
  textures_[full] = texture;
  return texture;
}

Texture2D* TextureCache::addImage(const Image* image, const std::string& key) {
  if (key.empty()) {
    log("TextureCache: empty key for an image");
    return nullptr;
  }
  auto it = textures_.find(key);
  // Comes before the image check, so a known key returns its texture even for a null image, and a
  // different image under that key is not uploaded.
  if (it != textures_.end()) return it->second;
  if (!image || image->isEmpty()) {
    log("TextureCache: no image to add under %s", key.c_str());
    return nullptr;
  }
  auto* texture = new Texture2D();
  if (!texture->initWithImage(image)) {
    texture->release();
    log("TextureCache: cannot upload the image for %s", key.c_str());
    return nullptr;
  }
  textures_[key] = texture;
  return texture;
}

Texture2D* TextureCache::textureForKey(const std::string& key) const {
  auto it = textures_.find(key);
  if (it != textures_.end()) return it->second;
  // The key is tried as given first because keys of decoded images need not be paths.
  it = textures_.find(FileUtils::getInstance()->fullPathForFilename(key));
  return it == textures_.end() ? nullptr : it->second;
}

void TextureCache::removeTexture(Texture2D* texture) {
  for (auto it = textures_.begin(); it != textures_.end();) {
    if (it->second == texture) {
      it->second->release();
      // erase returns the next entry; the erased iterator can no longer be advanced.
      it = textures_.erase(it);
    } else {
      ++it;
    }
  }
}

void TextureCache::removeTextureForKey(const std::string& key) {
  auto it = textures_.find(key);
  if (it == textures_.end())
    it = textures_.find(FileUtils::getInstance()->fullPathForFilename(key));
  if (it == textures_.end()) return;
  it->second->release();
  textures_.erase(it);
}

void TextureCache::removeUnusedTextures() {
  for (auto it = textures_.begin(); it != textures_.end();) {
    // A count of one means that only the map holds the texture. A sprite frame using it raises the
    // count, so such frames must be dropped first for the texture to go.
    if (it->second->getReferenceCount() == 1) {
      it->second->release();
      it = textures_.erase(it);
    } else {
      ++it;
    }
  }
}

void TextureCache::removeAllTextures() {
  for (auto& entry : textures_) entry.second->release();
  textures_.clear();
}

void TextureCache::releaseGLTextures() {
  // The GL objects go first because textures retained elsewhere survive the removal below and
  // would otherwise keep theirs. With the map empty, the next addImage uploads afresh.
  for (auto& entry : textures_) entry.second->releaseGLTexture();
  removeAllTextures();
}

}  // namespace engine
