// Sprite frames by name, loaded from plist sprite sheets (a "frames" dictionary and a
// "metadata" dictionary naming the texture; the usual formats 0 to 3). Main (GL) thread only.
#pragma once

#include <map>
#include <set>
#include <string>

namespace engine {

class SpriteFrame;
class Texture2D;

class SpriteFrameCache {
 public:
  static SpriteFrameCache* getInstance();
  static void destroyInstance();

  // Loads the frames of a sheet, found through the search paths; its texture is the file named
  // by the metadata (next to the plist), else the plist's name with ".png". A sheet loaded
  // before is not read again. Returns the number of frames added; 0 with a log line when the
  // file is missing, is not a sprite sheet, or its texture cannot be loaded. Frames that do not
  // fit their texture are skipped with a log line.
  int addSpriteFramesWithFile(const std::string& plist);
  // The same with the texture given (the metadata is then ignored).
  int addSpriteFramesWithFile(const std::string& plist, Texture2D* texture);
  // Parses sheet bytes; textureDir is prepended to the metadata's texture name.
  int addSpriteFramesWithData(const char* data, size_t length, const std::string& textureDir,
                              Texture2D* texture, const std::string& what);

  void addSpriteFrame(SpriteFrame* frame, const std::string& name);
  // The frame, owned by the cache (not autoreleased); null with a log line for an unknown name.
  SpriteFrame* getSpriteFrameByName(const std::string& name) const;
  bool hasSpriteFrame(const std::string& name) const { return frames_.count(name) != 0; }
  void removeSpriteFrameByName(const std::string& name);
  void removeSpriteFrames();
  size_t count() const { return frames_.size(); }

 private:
  SpriteFrameCache() = default;
  ~SpriteFrameCache();

  std::map<std::string, SpriteFrame*> frames_;  // retained
  std::map<std::string, std::string> aliases_;
  std::set<std::string> loadedFiles_;
};

}  // namespace engine
