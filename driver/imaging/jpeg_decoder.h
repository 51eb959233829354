#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "imaging/jpeg_bit_reader.h"
#include "imaging/jpeg_error.h"
#include "imaging/jpeg_idct.h"

namespace vxcam {

// Where the decoder writes: three planes of an I420 picture. `width` x `height` is the luma
// capacity; the chroma planes hold (width + 1) / 2 x (height + 1) / 2 samples.
struct PlaneBuffer {
    uint8_t* y = nullptr;
    uint8_t* u = nullptr;
    uint8_t* v = nullptr;
    ptrdiff_t strideY = 0;
    ptrdiff_t strideUV = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Baseline JPEG decoder for the frames of the bridge: 8-bit sequential DCT, at most
// 640 x 480, three components sampled 4:2:2 (Y 2x1, Cb and Cr 1x1), the four Huffman tables
// of T.81 annex K whatever the stream's DHT says, no restart intervals. It writes I420
// directly: each MCU row of 8 lines gives 8 luma lines and the even chroma rows as 4 chroma
// lines. Anything else is refused with a numbered error.
//
// The object is made once per device and reused for every frame; decoding allocates nothing.
// On an error the code is kept (the first one of the frame), every stage returns at once and
// the frame's remaining calls are refused.
class JpegDecoder {
public:
    static constexpr uint32_t kMaxWidth = 640;
    static constexpr uint32_t kMaxHeight = 480;
    static constexpr uint32_t kMaxBlocksPerRow = 160;

    JpegDecoder();

    // Decodes the JPEG stream `input` (SOI ... SOS, scan, then exactly two more bytes) into
    // `planes`. The frame must fit the planes as well as 640 x 480. True on success; otherwise
    // Error() tells why and the planes may hold part of the picture.
    bool Decode(std::span<const uint8_t> input, const PlaneBuffer& planes);

    JpegError Error() const { return error_; }
    // Size of the frame from the last SOF read.
    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }

    // The inverse-DCT kernels in use (the fastest available unless set).
    void SetIdctPath(idct::Path path) { kernels_ = &idct::KernelsFor(path); }
    idct::Path IdctPath() const { return kernels_->path; }

private:
    struct Component {
        uint32_t id = 0;
        uint32_t h = 0;
        uint32_t v = 0;
        uint32_t table = 0;
    };

    // Stages, in calling order.
    bool Open();        // reset, SOI, tables, SOF
    bool BeginScan();   // up to and including SOS; primes the bit reader
    int DecodeRow();    // 0 after a row, 1 after the last, -227 on an error now, -1 if failed
    void Close();

    bool Fail(JpegError error);
    uint32_t ReadByte();
    uint32_t ReadWord();
    uint32_t NextMarker();
    bool SkipSegment();
    bool ReadQuantTables();
    bool ReadFrameHeader();
    bool ReadScanHeader();
    bool DecodeMcu(BitReader& bits, bool* hasAc);
    void OutputMcu(uint32_t mcu, const bool* hasAc);

    alignas(16) int16_t blocks_[4 * 64];      // one MCU: Y0, Y1, Cb, Cr; zero between uses
    alignas(16) int16_t quant_[4][64];        // prescaled, natural order
    std::array<bool, 4> quantDefined_{};

    const idct::Kernels* kernels_;
    PlaneBuffer planes_;
    const uint8_t* begin_ = nullptr;
    const uint8_t* position_ = nullptr;
    const uint8_t* end_ = nullptr;
    uint32_t filler_ = 0;  // bytes supplied past the end: FF, D9, FF, D9 ...
    BitReader bits_;

    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t componentCount_ = 0;
    std::array<Component, 3> components_{};
    uint32_t mcusPerRow_ = 0;
    uint32_t mcuRows_ = 0;
    uint32_t row_ = 0;
    std::array<int32_t, 3> predictors_{};

    JpegError error_ = JpegError::None;
};

}  // namespace vxcam
