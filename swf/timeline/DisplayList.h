// A timeline's display list: the characters on stage, ordered by depth, with their placement.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "swf/parse/Character.h"
#include "swf/parse/Filter.h"
#include "swf/parse/Types.h"

namespace swf {

class SpriteInstance;

// One character on stage. `instance` is set for sprites: their own playing timeline.
struct DisplayEntry {
  uint16_t depth = 0;
  uint16_t characterId = 0;
  std::shared_ptr<const CharacterDef> character;  // null when the id is not in the dictionary
  Matrix matrix;
  ColorTransform colorTransform;  // with alpha
  uint16_t ratio = 0;
  std::string name;
  uint16_t clipDepth = 0;  // > 0: this entry masks depths (depth, clipDepth]
  std::shared_ptr<SpriteInstance> instance;
  // Which PlaceObject put the character here (its index in the timeline's places, plus one).
  // A goto keeps a sprite instance only when the target frame shows the same placement, so a
  // clip that stays on stage keeps playing across loops and jumps.
  uint32_t creation = 0;
  bool visible = true;                  // PlaceObject3's visibility flag
  uint8_t blendMode = 0;                // PlaceObject3's, as the file numbers it (0 and 1: normal)
  const FilterList* filters = nullptr;  // PlaceObject3's, in the timeline's definition
  bool cacheAsBitmap = false;           // PlaceObject3's
  bool hasBackground = false;           // PlaceObject3's opaque background fills the bounds
  RGBA background;
};

// Entries sorted by depth; iteration order is drawing order (lowest depth first). Kept in one
// array whose storage survives clear(), so a looping timeline that has seen its busiest frame
// places, moves and removes characters without allocating.
class DisplayList {
 public:
  using iterator = std::vector<DisplayEntry>::iterator;
  using const_iterator = std::vector<DisplayEntry>::const_iterator;

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // The entry at `depth`, or null.
  DisplayEntry* find(uint16_t depth) {
    auto it = lower(depth);
    return it != entries_.end() && it->depth == depth ? &*it : nullptr;
  }
  const DisplayEntry* find(uint16_t depth) const {
    return const_cast<DisplayList*>(this)->find(depth);
  }
  // A fresh entry at `depth` (every field at its default), replacing what was there.
  DisplayEntry& place(uint16_t depth) {
    auto it = lower(depth);
    if (it == entries_.end() || it->depth != depth) it = entries_.insert(it, DisplayEntry());
    *it = DisplayEntry();
    it->depth = depth;
    return *it;
  }
  void erase(uint16_t depth) {
    auto it = lower(depth);
    if (it != entries_.end() && it->depth == depth) entries_.erase(it);
  }
  // Empties the list and keeps its storage.
  void clear() { entries_.clear(); }
  void swap(DisplayList& other) { entries_.swap(other.entries_); }
  void reserve(size_t n) { entries_.reserve(n); }

 private:
  iterator lower(uint16_t depth) {
    return std::lower_bound(entries_.begin(), entries_.end(), depth,
                            [](const DisplayEntry& e, uint16_t d) { return e.depth < d; });
  }
  std::vector<DisplayEntry> entries_;
};

}  // namespace swf
