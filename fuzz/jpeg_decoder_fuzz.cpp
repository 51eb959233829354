// Fuzz target: the JPEG decoder on frames from the camera. The first byte picks the shape:
//   even: the rest is a whole stream (markers, tables and scan as given);
//   odd:  bytes 1..4 give the width and height, the rest is the scan behind the header the
//         read path writes (the realistic case: only the entropy-coded data is the device's).
// Planes are exactly the frame's size so that any stray write shows under ASan. Every path of
// the inverse DCT must produce the same planes, valid data or not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/jpeg_decoder.h"
#include "imaging/jpeg_header.h"
#include "imaging/jpeg_idct.h"

namespace {

using namespace vxcam;

struct Planes {
    explicit Planes(uint32_t w, uint32_t h)
        : width(w), height(h), y(size_t{w} * h), u(size_t{(w + 1) / 2} * ((h + 1) / 2)),
          v(u.size()) {}
    PlaneBuffer view() {
        return {y.data(), u.data(), v.data(), static_cast<ptrdiff_t>(width),
                static_cast<ptrdiff_t>((width + 1) / 2), width, height};
    }
    uint32_t width, height;
    std::vector<uint8_t> y, u, v;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    std::vector<uint8_t> input;
    uint32_t width = JpegDecoder::kMaxWidth;
    uint32_t height = JpegDecoder::kMaxHeight;
    if ((data[0] & 1) == 0) {
        input.assign(data + 1, data + size);
    } else {
        if (size < 5) {
            return 0;
        }
        width = 1 + (static_cast<uint32_t>(data[1] << 8 | data[2]) % JpegDecoder::kMaxWidth);
        height = 1 + (static_cast<uint32_t>(data[3] << 8 | data[4]) % JpegDecoder::kMaxHeight);
        static constexpr uint8_t kTable[64] = {4, 3, 3, 4, 3, 3, 4, 4, 4, 4, 5, 4, 4, 5, 6, 9,
                                               6, 6, 5, 5, 6, 11, 8, 8, 7, 9, 13, 11, 13, 13, 12,
                                               11, 12, 12, 14, 15, 19, 17, 14, 15, 18, 15, 12, 12,
                                               17, 23, 17, 18, 20, 21, 22, 22, 22, 13, 16, 24, 25,
                                               23, 21, 25, 19, 21, 22, 21};
        input.resize(JpegHeader::kSize);
        JpegHeader::WriteHeader(input, std::span<const uint8_t, 64>(kTable),
                                std::span<const uint8_t, 64>(kTable), width, height);
        input.insert(input.end(), data + 5, data + size);
    }

    static JpegDecoder decoder;
    Planes reference(width, height);
    decoder.SetIdctPath(idct::Path::Scalar);
    const bool ok = decoder.Decode(input, reference.view());
    const JpegError error = decoder.Error();
    if (ok != (error == JpegError::None)) {
        std::abort();
    }
    for (idct::Path path : {idct::Path::Sse2, idct::Path::Avx2}) {
        if (!idct::PathAvailable(path)) {
            continue;
        }
        Planes other(width, height);
        decoder.SetIdctPath(path);
        if (decoder.Decode(input, other.view()) != ok || decoder.Error() != error ||
            other.y != reference.y || other.u != reference.u || other.v != reference.v) {
            std::abort();
        }
    }
    // Read every output byte (uninitialised or stray data would show under the sanitizers).
    unsigned sum = 0;
    for (uint8_t b : reference.y) {
        sum += b;
    }
    return sum == 0xFFFFFFFFU ? 1 : 0;
}
