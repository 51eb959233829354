/*
 * Turns each received frame into the caller's output picture, one frame late. SetFrame hands over
 * the buffers and a copy of the bank tables, and ProcessPicture then runs three steps in a fixed
 * order: it converts the picture already in the plane buffer into the output, applies a deferred
 * geometry whose countdown has run out, and only then overwrites the planes with the current
 * frame. The current frame is either decoded behind a freshly written header or copied as raw
 * luminance, and is then enlarged in place by the scaler. Failures leave the planes alone and only
 * bump the error or drop counters.
 */
#include "imaging/frame_pipeline.h"

#include <cstring>

#include "core/driver_memory.h"
#include "imaging/jpeg_header.h"
#include "imaging/pixel_planes.h"

namespace vxcam {

namespace {

// Byte that fills the whole output picture when a pre-fill is due.
constexpr uint8_t kPrefill = 127;
// Value written to both chroma planes of a raw-luminance frame.
constexpr uint8_t kNeutralChroma = 128;

}  // namespace

FramePipeline::FramePipeline(const FrameStatistics& statistics)
    : statistics_(statistics), decoder_(makePooled<JpegDecoder>()) {}

void FramePipeline::SetFrame(uint32_t frameSize, std::span<uint8_t> frameBuffer,
                             std::span<uint8_t> planes, std::span<uint8_t> output,
                             const QuantBankTables& bank) {
    frameSize_ = frameSize;
    frameBuffer_ = frameBuffer;
    // A plane buffer that is too short is replaced by an empty span, and every later step checks
    // for that before touching the planes.
    planes_ = planes.size() >= kPlaneBytes ? planes : std::span<uint8_t>();
    output_ = output;
    bank_ = bank;
}

bool FramePipeline::SetGeometry(uint32_t planeStride, uint32_t planeRows, uint32_t x0,
                                uint32_t y0, uint32_t width, uint32_t height,
                                uint32_t outputWidth, uint32_t outputHeight, uint32_t shift,
                                uint32_t scale, bool deferred) {
    const OutputGeometry geometry{planeStride, planeRows,    x0,    y0,   width, height,
                                  outputWidth, outputHeight, shift, scale};
    // The planes are the fixed buffer; the decoder writes at most 640 x 480 into them.
    if (planeStride != kPlaneStride || planeRows != kPlaneRows ||
        width > JpegDecoder::kMaxWidth || height > JpegDecoder::kMaxHeight ||
        !FrameScaler::Valid(geometry)) {
        return false;
    }
    // With a countdown of 3, the geometry takes effect inside the third ProcessPicture call, after
    // that call's conversion. The third call's decode is then the first to use it, and the fourth
    // call's conversion shows it.
    if (deferred) {
        pending_ = geometry;
        pendingCountdown_ = 3;
        return true;
    }
    // An immediate geometry cancels any pending one, so that an older deferred geometry cannot
    // replace it later.
    pendingCountdown_ = 0;
    return scaler_.SetGeometry(geometry);
}

void FramePipeline::LoadShell(const std::array<uint32_t, 4>& shell) {
    shell_ = shell;
    // shell[1..3] set only the defaults; the setters can override each of them afterwards.
    mirror_ = shell[1] != 0;
    flip_ = shell[2] != 0;
    rgbOutput_ = shell[3] != 0;
}

size_t FramePipeline::OutputSize() const {
    const OutputGeometry& g = scaler_.Geometry();
    const size_t w = g.outputWidth;
    const size_t h = g.outputHeight;
    // Example for 640x480: RGB needs 921600 bytes, and I420 needs 307200 + 2 x 76800 = 460800. Odd
    // sizes round the chroma down, so 5x3 gives 15 + 2 x 2 x 1 = 19.
    return rgbOutput_ ? w * h * 3 : w * h + 2 * (w / 2) * (h / 2);
}

void FramePipeline::ProcessPicture(bool noOutput) {
    // 1. The picture decoded last time.
    if (!noOutput && lastDecodeOk_) {
        // This must run before step 3, because decoding overwrites the planes this call reads.
        ConvertPrevious();
    }
    // 2. A deferred geometry.
    if (pendingCountdown_ > 0 && --pendingCountdown_ == 0) {
        // pending_ already passed the same checks when it was stored.
        scaler_.SetGeometry(pending_);
    }
    // 3. This frame.
    if (statistics_.overflow != 0) {
        // lastDecodeOk_ is left as it was, so the next call converts the same planes again.
        ++droppedFrames_;  // the planes keep the previous picture
        return;
    }
    lastDecodeOk_ = statistics_.noCompression != 0 ? CopyRawLuma() : DecodeCurrent();
    if (!lastDecodeOk_) {
        // lastDecodeOk_ is now false, so the next call writes no output and the caller's buffer
        // keeps its old contents.
        ++decodeErrors_;
        return;
    }
    lastError_ = JpegError::None;
    // 4. Enlargement.
    scaler_.ScaleInPlace(planes_.data());
}

bool FramePipeline::DecodeCurrent() {
    const OutputGeometry& g = scaler_.Geometry();
    // Only bit 0 of the statistics bank selects the table pair.
    const uint32_t bank = statistics_.bank & 1;
    if (decoder_ == nullptr) {
        lastError_ = JpegError::NoMemory;
        return false;
    }
    // Refused when the bank named by the frame was never loaded, when there is no usable plane
    // buffer, or when no geometry has been set.
    if (!bank_.loaded[bank] || planes_.empty() || g.width == 0) {
        lastError_ = JpegError::MissingTable;
        return false;
    }
    // The decoder sees the header, the scan and the first two bytes after it.
    if (frameSize_ < kFrameOverhead ||
        JpegHeader::kSize + (frameSize_ - kFrameOverhead) > frameBuffer_.size()) {
        // Example: frameSize_ 1112 means a scan of 1000 bytes, so the header space plus 1000 bytes
        // must fit in frameBuffer_.
        lastError_ = JpegError::InputExhausted;
        return false;
    }
    const size_t length = JpegHeader::kSize + (frameSize_ - kFrameOverhead);
    // The header goes at the front of frameBuffer_, just before the slot. The decoded size
    // therefore follows the geometry, not the frame.
    JpegHeader::WriteHeader(frameBuffer_, bank_.luma[bank], bank_.chroma[bank], g.width,
                            g.height);
    PlaneBuffer planes;
    planes.y = planes_.data();
    // U starts after the 1296 x 976 luma bytes, and V after the 648 x 488 U bytes.
    planes.u = planes.y + size_t{kPlaneStride} * kPlaneRows;
    planes.v = planes.u + size_t{kPlaneStride / 2} * (kPlaneRows / 2);
    planes.strideY = kPlaneStride;
    planes.strideUV = kPlaneStride / 2;
    // The decoder is bounded by the whole plane buffer, not by the decoded size.
    planes.width = kPlaneStride;
    planes.height = kPlaneRows;
    if (!decoder_->Decode(frameBuffer_.first(length), planes)) {
        lastError_ = decoder_->Error();
        return false;
    }
    return true;
}

// A frame of raw 8-bit luminance: decoded-height rows of decoded-width bytes from the start of
// the scan, neutral chroma. A scan shorter than the picture is a decode error.
bool FramePipeline::CopyRawLuma() {
    const OutputGeometry& g = scaler_.Geometry();
    const size_t pixels = size_t{g.width} * g.height;
    // The frame size counts two bytes past the slot; the scan proper is 2 bytes shorter.
    const size_t scan = frameSize_ >= kFrameOverhead + 2 ? frameSize_ - kFrameOverhead - 2 : 0;
    if (planes_.empty() || g.width == 0 || scan < pixels ||
        JpegHeader::kSize + pixels > frameBuffer_.size()) {
        lastError_ = JpegError::InputExhausted;
        return false;
    }
    uint8_t* y = planes_.data();
    uint8_t* u = y + size_t{kPlaneStride} * kPlaneRows;
    uint8_t* v = u + size_t{kPlaneStride / 2} * (kPlaneRows / 2);
    // The raw bytes start where the slot starts, right after the header space.
    const uint8_t* source = frameBuffer_.data() + JpegHeader::kSize;
    for (uint32_t row = 0; row < g.height; ++row) {
        // Source rows are packed at width bytes each; destination rows are spread at the plane
        // stride.
        std::memcpy(y + size_t{row} * kPlaneStride, source + size_t{row} * g.width, g.width);
    }
    // Chroma rows and columns round up, so a 641x481 picture gets 241 rows of 321 bytes.
    for (uint32_t row = 0; row < (g.height + 1) / 2; ++row) {
        std::memset(u + size_t{row} * (kPlaneStride / 2), kNeutralChroma, (g.width + 1) / 2);
        std::memset(v + size_t{row} * (kPlaneStride / 2), kNeutralChroma, (g.width + 1) / 2);
    }
    return true;
}

void FramePipeline::ConvertPrevious() {
    const size_t size = OutputSize();
    // Never past the caller's buffer, whatever geometry is in force.
    if (planes_.empty() || size == 0 || output_.size() < size) {
        return;
    }
    // A pre-fill happens once after ResetForConfiguration, or when the orientation differs from
    // the last conversion.
    if (prefill_ || orientation_ != lastOrientation_) {
        std::memset(output_.data(), kPrefill, size);
        prefill_ = false;
    }
    if (rgbOutput_) {
        ConvertToRgb();
    } else {
        CopyToI420();
    }
    lastOrientation_ = orientation_;
}

void FramePipeline::ConvertToRgb() {
    const OutputGeometry& g = scaler_.Geometry();
    const uint8_t* y = planes_.data();
    const uint8_t* u = y + size_t{kPlaneStride} * kPlaneRows;
    const uint8_t* v = u + size_t{kPlaneStride / 2} * (kPlaneRows / 2);
    // The offsets locate the output region's origin. With x0=10 and y0=6, luma is 6 x 1296 + 10 =
    // 7786 and chroma is 3 x 648 + 5 = 1949.
    const ptrdiff_t luma = ptrdiff_t{g.y0} * kPlaneStride + g.x0;
    const ptrdiff_t chroma = ptrdiff_t{g.y0 / 2} * (kPlaneStride / 2) + g.x0 / 2;
    const int width = static_cast<int>(g.outputWidth);
    const int height = static_cast<int>(g.outputHeight);
    // Flip is passed as a negative height. The sample step is 2^shift, and the destination stride
    // is 3 bytes per output pixel.
    pixel::I420ToBgr24(y + luma, kPlaneStride, u + chroma, v + chroma, kPlaneStride / 2,
                       output_.data(), ptrdiff_t{width} * 3, width, flip_ ? -height : height,
                       1 << g.shift, mirror_);
}

void FramePipeline::CopyToI420() {
    const OutputGeometry& g = scaler_.Geometry();
    const uint8_t* y = planes_.data();
    const uint8_t* u = y + size_t{kPlaneStride} * kPlaneRows;
    const uint8_t* v = u + size_t{kPlaneStride / 2} * (kPlaneRows / 2);
    const ptrdiff_t luma = ptrdiff_t{g.y0} * kPlaneStride + g.x0;
    const ptrdiff_t chroma = ptrdiff_t{g.y0 / 2} * (kPlaneStride / 2) + g.x0 / 2;
    const int height = static_cast<int>(g.outputHeight);
    pixel::I420Copy(y + luma, kPlaneStride, u + chroma, v + chroma, kPlaneStride / 2,
                    output_.data(), static_cast<int>(g.outputWidth), flip_ ? -height : height,
                    1 << g.shift, mirror_);
}

}  // namespace vxcam
