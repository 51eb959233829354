/*
 * Builds an 8-bit RGB PNG in memory, then writes it to disk. WritePng gives each row a leading
 * filter byte and deflates the whole image in one zlib call. PutChunk then appends the IHDR, IDAT
 * and IEND chunks after the signature, each framed by a big-endian length and a CRC.
 */
#include "png_writer.h"

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string_view>

namespace vxcam::frame_art {

namespace {

// Appends the most significant byte first, as PNG requires; 0x01020304 becomes 01 02 03 04.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// Length, type, data and the CRC over type and data.
void PutChunk(std::vector<uint8_t>& out, std::string_view type, const std::vector<uint8_t>& data) {
    PutU32(out, uint32_t(data.size()));
    std::vector<uint8_t> body(type.begin(), type.end());
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    // The CRC covers the type and data bytes but not the length, so body is assembled before
    // hashing.
    PutU32(out, uint32_t(crc32(0L, body.data(), uInt(body.size()))));
}

}  // namespace

bool WritePng(const std::string& path, const std::vector<Rgb>& pixels, int width, int height) {
    // Each row: filter type 0 (none), then red, green, blue per pixel.
    std::vector<uint8_t> raw;
    // Each row takes one filter byte plus three bytes per pixel, so a 2x2 image needs 2*(6+1)=14
    // bytes.
    raw.reserve(size_t(height) * (size_t(width) * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < width; ++x) {
            const Rgb p = pixels[size_t(y) * width + x];
            raw.push_back(p.r);
            raw.push_back(p.g);
            raw.push_back(p.b);
        }
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 9) != Z_OK) {
        return false;
    }
    packed.resize(packedSize);

    std::vector<uint8_t> header;
    PutU32(header, uint32_t(width));
    PutU32(header, uint32_t(height));
    header.insert(header.end(),
                  {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter set, no interlace

    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    PutChunk(file, "IHDR", header);
    PutChunk(file, "IDAT", packed);
    PutChunk(file, "IEND", {});

    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    // False if the file could not be opened or written.
    return bool(out);
}

}  // namespace vxcam::frame_art
