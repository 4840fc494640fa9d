// PNG files of whole frames: straight RGBA rows, top to bottom (screenshots, golden images).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {
namespace graphics {

// Writes width x height RGBA pixels as a PNG file. False with `error` set on failure.
bool writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
              std::string& error);
// Reads a PNG file as RGBA. False with `error` set on failure.
bool readPng(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgba,
             std::string& error);

}  // namespace graphics
}  // namespace engine
