/*
 * Turns a drawn frame into the driver's stored form and verifies the result. StorageBytes reorders
 * a top-row-first RGB picture into bottom-row-first blue-green-red bytes. WriteFrameFile deflates
 * those bytes at level 9 and writes them. CheckFrameFile reads the written file back, inflates it
 * and scans its pixels, so it tests what actually reached disk. It judges lens-coloured pixels
 * against the frame index and accepts them only for frame 9.
 */
#include "frame_file.h"

#include <zlib.h>

#include <fstream>
#include <iterator>

namespace vxcam::frame_art {

std::vector<uint8_t> StorageBytes(const std::vector<Rgb>& picture) {
    std::vector<uint8_t> bytes(kFrameBytes);
    for (int row = 0; row < Canvas::kHeight; ++row) {
        // Storage row 0 takes the picture's last row: with 480 rows, storage row 0 reads display
        // row 479 and storage row 479 reads display row 0.
        const int displayRow = Canvas::kHeight - 1 - row;
        for (int x = 0; x < Canvas::kWidth; ++x) {
            const Rgb p = picture[size_t(displayRow) * Canvas::kWidth + x];
            uint8_t* out = &bytes[(size_t(row) * Canvas::kWidth + x) * 3];
            out[0] = p.b;
            out[1] = p.g;
            out[2] = p.r;
        }
    }
    return bytes;
}

size_t WriteFrameFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // compressBound gives the worst-case deflated size, so compress2 cannot run out of room;
    // compress2 then shrinks packedSize to the bytes actually produced.
    uLongf packedSize = compressBound(uLong(bytes.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, bytes.data(), uLong(bytes.size()), 9) != Z_OK) {
        return 0;
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packedSize));
    // A stream that failed to open or to write tests false, so both cases return 0, the same as a
    // compression failure.
    return out ? size_t(packedSize) : 0;
}

FrameCheck CheckFrameFile(const std::string& path, int index) {
    FrameCheck check;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> packed{std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>()};
    if (packed.empty()) {
        check.problem = "cannot read the file";
        return check;
    }
    // One byte of room more than needed tells a longer stream from an exact one.
    std::vector<uint8_t> bytes(kFrameBytes + 1);
    uLongf size = uLongf(bytes.size());
    if (uncompress(bytes.data(), &size, packed.data(), uLong(packed.size())) != Z_OK ||
        size != kFrameBytes) {
        check.problem = "does not inflate to exactly 921,600 bytes";
        return check;
    }
    for (int row = 0; row < Canvas::kHeight; ++row) {
        for (int x = 0; x < Canvas::kWidth; ++x) {
            const uint8_t* p = &bytes[(size_t(row) * Canvas::kWidth + x) * 3];
            if (p[0] == 255 && p[1] == 0 && p[2] == 0) {
                ++check.keyPixels;
            } else if (p[0] == 0 && p[1] == 255 && p[2] == 0) {
                ++check.lensPixels;
                // The lens is a disc within the square.
                const double dx = x - (kLensColumn0 + kLensColumn1) / 2.0;
                const double dy = row - (kLensRow0 + kLensRow1) / 2.0;
                const double radius = (kLensColumn1 - kLensColumn0 + 1) / 2.0;
                // A lens-coloured pixel fails the file at once if the frame is not 9, or if the
                // pixel lies outside the square or outside the disc.
                if (index != 9 || row < kLensRow0 || row > kLensRow1 || x < kLensColumn0 ||
                    x > kLensColumn1 || dx * dx + dy * dy > radius * radius) {
                    check.problem = "lens colour outside the lens disc";
                    return check;
                }
            }
        }
    }
    if (check.keyPixels == 0) {
        check.problem = "no key pixels";
        return check;
    }
    if (index == 9 && check.lensPixels == 0) {
        check.problem = "no lens pixels";
        return check;
    }
    check.ok = true;
    return check;
}

}  // namespace vxcam::frame_art
