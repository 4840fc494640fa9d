// Textures by key, one texture per key: image files by their full path (found through
// FileUtils), decoded images by the key they are added under. Main (GL) thread only.
#pragma once

#include <map>
#include <string>

namespace engine {

class Image;
class Texture2D;

class TextureCache {
 public:
  static TextureCache* getInstance();
  // Drops every texture and the cache itself.
  static void destroyInstance();

  // The texture of an image file: resolved through the search paths, decoded and uploaded on
  // the first call, the cached one afterwards. The cache owns it (not autoreleased). Null with
  // a log line when the file is missing or not a decodable image.
  Texture2D* addImage(const std::string& path);
  // Uploads image under key, or returns the texture already filed under key. Null with a log
  // line for a null or empty image.
  Texture2D* addImage(const Image* image, const std::string& key);
  // The texture filed under key (as given, or as resolved through the search paths), or null.
  Texture2D* textureForKey(const std::string& key) const;

  void removeTexture(Texture2D* texture);
  void removeTextureForKey(const std::string& key);
  // Drops textures that only the cache holds.
  void removeUnusedTextures();
  void removeAllTextures();
  // The GL context is going away: every cached texture loses its GL object and is dropped.
  void releaseGLTextures();
  size_t count() const { return textures_.size(); }

 private:
  TextureCache() = default;
  ~TextureCache();
  std::map<std::string, Texture2D*> textures_;  // retained
};

}  // namespace engine
