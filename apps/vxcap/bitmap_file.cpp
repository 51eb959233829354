/*
 * Builds uncompressed 24-bit bitmap files. bmpHeader lays out the 54 header bytes. writeBmp24
 * checks the pixel rows against the size the header will claim, appends them after the header and
 * hands the whole buffer to writeFile, which writes it with one call.
 */
#include "bitmap_file.h"

#include <cstdio>

namespace vxcap {
namespace {

// Stores `value` little-endian in the four bytes from `at`; the vector must already be long
// enough, as bmpHeader's 54 zeroed bytes are.
void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

}  // namespace

std::vector<uint8_t> bmpHeader(uint32_t width, uint32_t height, uint32_t imageBytes) {
    std::vector<uint8_t> bmp(kBmpHeaderBytes, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(bmp, 2, kBmpHeaderBytes + imageBytes);  // file size
    put32(bmp, 10, kBmpHeaderBytes);              // offset of the pixel data
    put32(bmp, 14, 40);                           // info header size
    put32(bmp, 18, width);
    put32(bmp, 22, height);  // positive: bottom row first
    bmp[26] = 1;             // planes
    bmp[28] = 24;            // bits per pixel; compression 0 (none)
    put32(bmp, 34, imageBytes);
    put32(bmp, 38, 2835);  // 72 dpi
    put32(bmp, 42, 2835);
    return bmp;
}

bool writeFile(const std::string& path, std::span<const uint8_t> bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose runs even after a short write, so the handle is released either way, and a failure to
    // flush at close also yields false.
    return std::fclose(out) == 0 && written;
}

bool writeBmp24(const std::string& path, uint32_t width, uint32_t height,
                std::span<const uint8_t> rows) {
    // Computed in 64 bits so width times height cannot wrap. For width 3, a row is 9 bytes padded
    // to 12, so height 2 needs exactly 24 bytes.
    const uint64_t imageBytes = uint64_t{bmpRowBytes(width)} * height;
    // The bound keeps the file size field (54 plus imageBytes) within 32 bits.
    if (rows.size() != imageBytes || imageBytes > 0x7FFFFFFF) {
        return false;
    }
    std::vector<uint8_t> file = bmpHeader(width, height, static_cast<uint32_t>(imageBytes));
    file.insert(file.end(), rows.begin(), rows.end());
    return writeFile(path, file);
}

}  // namespace vxcap
