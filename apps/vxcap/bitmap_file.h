#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The files vxcap writes: 24-bit bitmaps and raw frames.
namespace vxcap {

// Bytes in one row of a 24-bit bitmap: three per pixel, padded to a multiple of four.
constexpr uint32_t bmpRowBytes(uint32_t width) { return (width * 3 + 3) / 4 * 4; }

// Size of the file header and the info header that start every bitmap vxcap writes.
inline constexpr uint32_t kBmpHeaderBytes = 54;

// The file header and BITMAPINFOHEADER of a bottom-up, uncompressed 24-bit bitmap whose
// pixel data (`imageBytes` long) follows at once.
std::vector<uint8_t> bmpHeader(uint32_t width, uint32_t height, uint32_t imageBytes);

// Writes `bytes` to `path`, replacing the file. False when it cannot be written completely.
bool writeFile(const std::string& path, std::span<const uint8_t> bytes);

// Writes a bottom-up 24-bit bitmap: the headers, then `rows` as they are (BGR, bottom row
// first, each row bmpRowBytes(width) long). False when `rows` is not exactly height rows or
// the file cannot be written.
bool writeBmp24(const std::string& path, uint32_t width, uint32_t height,
                std::span<const uint8_t> rows);

}  // namespace vxcap
