// The pool of references handed off by autorelease(), drained at the end of every frame.
#pragma once

#include <cstddef>
#include <vector>

namespace engine {

class Ref;

class AutoreleasePool {
 public:
  static AutoreleasePool& instance();

  // Takes over one reference of the object until the next clear().
  void addObject(Ref* object);
  // Releases every reference taken since the last clear, oldest first. Objects autoreleased
  // while clearing wait for the next clear.
  void clear();
  bool contains(const Ref* object) const;
  size_t size() const { return objects_.size(); }

 private:
  AutoreleasePool() { objects_.reserve(256); }
  std::vector<Ref*> objects_;
  std::vector<Ref*> draining_;
};

}  // namespace engine
