#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "imaging/frame_scaler.h"
#include "imaging/frame_statistics.h"
#include "imaging/jpeg_decoder.h"
#include "imaging/jpeg_error.h"
#include "kernel/pool.h"

namespace vxcam {

// The quantisation tables of both bridge banks as they stood when the frame was processed,
// taken by value (64 entries each, zigzag order). A bank never loaded is marked so, and a
// frame that names it cannot be decoded.
struct QuantBankTables {
    std::array<std::array<uint8_t, 64>, 2> luma{};
    std::array<std::array<uint8_t, 64>, 2> chroma{};
    std::array<bool, 2> loaded{};
};

// Turns every received frame into an output picture. Per frame the read path calls SetFrame
// and then ProcessPicture, which converts the picture decoded on the previous call into the
// caller's buffer (I420 or bottom-up 24-bit RGB with mirror, flip and sub-sampling), decodes
// the current frame into the plane buffer and enlarges it in place when a scale factor is set.
// The output therefore trails the input by one frame.
//
// The decoder is allocated once with the pipeline; nothing is allocated per frame. Without it
// (pool exhausted) every compressed frame counts as a decode error (-233).
class FramePipeline {
public:
    // The fixed I420 plane buffer: Y stride 1296 and 976 rows, then U and V at half size.
    static constexpr uint32_t kPlaneStride = 1296;
    static constexpr uint32_t kPlaneRows = 976;
    static constexpr size_t kPlaneBytes = size_t{kPlaneStride} * kPlaneRows * 3 / 2;
    // Bytes around the scan: the 56-byte bridge headers before and after it.
    static constexpr uint32_t kFrameOverhead = 112;

    explicit FramePipeline(const FrameStatistics& statistics);

    // The frame to process: `frameSize` is the slot's fill + 2, `frameBuffer` the decoding
    // buffer (the header space, then the slot from offset 533), `planes` the plane buffer
    // (kPlaneBytes at least), `output` the caller's buffer. The bank tables are copied.
    void SetFrame(uint32_t frameSize, std::span<uint8_t> frameBuffer, std::span<uint8_t> planes,
                  std::span<uint8_t> output, const QuantBankTables& bank);

    // Once per frame. noOutput skips the conversion of the previous picture.
    void ProcessPicture(bool noOutput);

    // Takes a geometry at once, or after three more ProcessPicture calls when deferred. False,
    // keeping the old one, when it is out of range (see FrameScaler::Valid).
    bool SetGeometry(uint32_t planeStride, uint32_t planeRows, uint32_t x0, uint32_t y0,
                     uint32_t width, uint32_t height, uint32_t outputWidth, uint32_t outputHeight,
                     uint32_t shift, uint32_t scale, bool deferred);
    const OutputGeometry& Geometry() const { return scaler_.Geometry(); }
    bool GeometryPending() const { return pendingCountdown_ > 0; }

    // The four "Shell%04d" values: [1] default mirror, [2] default flip, [3] RGB output.
    void LoadShell(const std::array<uint32_t, 4>& shell);
    void SetMirror(bool mirror) { mirror_ = mirror; }
    void SetFlip(bool flip) { flip_ = flip; }
    void SetRgbOutput(bool rgb) { rgbOutput_ = rgb; }
    // Only orientation 0 is drawn; a change still makes the next conversion pre-fill.
    void SetOrientation(uint32_t orientation) { orientation_ = orientation; }
    // The next conversion pre-fills its output with 127.
    void ResetForConfiguration() { prefill_ = true; }

    // Bytes of one output picture in the current format and geometry.
    size_t OutputSize() const;

    uint32_t DroppedFrames() const { return droppedFrames_; }
    uint32_t DecodeErrors() const { return decodeErrors_; }
    JpegError LastDecodeError() const { return lastError_; }
    bool LastDecodeSucceeded() const { return lastDecodeOk_; }
    JpegDecoder* Decoder() { return decoder_.get(); }

private:
    bool DecodeCurrent();
    bool CopyRawLuma();
    void ConvertPrevious();
    void ConvertToRgb();
    void CopyToI420();

    const FrameStatistics& statistics_;
    kernel::PoolPtr<JpegDecoder> decoder_;
    FrameScaler scaler_;

    std::array<uint32_t, 4> shell_{};
    bool mirror_ = false;
    bool flip_ = false;
    bool rgbOutput_ = false;
    uint32_t orientation_ = 0;
    uint32_t lastOrientation_ = 0;
    bool prefill_ = true;

    uint32_t frameSize_ = 0;
    std::span<uint8_t> frameBuffer_;
    std::span<uint8_t> planes_;
    std::span<uint8_t> output_;
    QuantBankTables bank_{};

    OutputGeometry pending_{};
    uint32_t pendingCountdown_ = 0;

    uint32_t droppedFrames_ = 0;
    uint32_t decodeErrors_ = 0;
    bool lastDecodeOk_ = false;  // nothing decoded yet: nothing to convert
    JpegError lastError_ = JpegError::None;
};

}  // namespace vxcam
