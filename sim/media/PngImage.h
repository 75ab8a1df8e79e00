#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace PngImage
{
// An 8-bit RGB picture (three bytes a pixel, lines top down) as the bytes of a PNG file, coded
// for speed rather than size. False, with `error` saying why, when the picture's bytes do not
// match its size or the library refuses it.
bool EncodeRgb(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb, std::string& png,
               std::string& error);
}  // namespace PngImage
