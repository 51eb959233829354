#include "media/frame_converter.h"

#include <array>
#include <cstring>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace media {
namespace {

AVPixelFormat pixelFormat(const com::GUID& subtype) {
    if (subtype == MEDIASUBTYPE_RGB24) {
        return AV_PIX_FMT_BGR24;  // bytes blue, green, red
    }
    if (subtype == MEDIASUBTYPE_RGB555) {
        return AV_PIX_FMT_RGB555LE;  // x1 r5 g5 b5 in a little-endian word
    }
    if (subtype == MEDIASUBTYPE_YUY2) {
        return AV_PIX_FMT_YUYV422;
    }
    return AV_PIX_FMT_YUV420P;  // I420, and YV12 with its chroma planes swapped
}

// The planes of a frame as the scaler takes them: a bottom-up picture starts at its last
// row in memory and steps backwards, so that the scaler always walks from the top.
template <typename Byte>
struct Planes {
    std::array<Byte*, 4> data{};
    std::array<int, 4> strides{};
};

template <typename Byte>
Planes<Byte> planesOf(const VideoFormat& format, Byte* frame) {
    Planes<Byte> p;
    const auto stride = static_cast<int>(format.stride());
    if (VideoFormat::isRgb(format.subtype) || format.subtype == MEDIASUBTYPE_YUY2) {
        if (format.bottomUp) {
            p.data[0] = frame + static_cast<ptrdiff_t>(stride) * (format.height - 1);
            p.strides[0] = -stride;
        } else {
            p.data[0] = frame;
            p.strides[0] = stride;
        }
        return p;
    }
    const size_t luma = static_cast<size_t>(stride) * static_cast<size_t>(format.height);
    Byte* first = frame + luma;
    Byte* second = first + luma / 4;
    const bool swapped = format.subtype == MEDIASUBTYPE_YV12;
    p.data = {frame, swapped ? second : first, swapped ? first : second, nullptr};
    p.strides = {stride, stride / 2, stride / 2, 0};
    return p;
}

}  // namespace

void FrameConverter::ScalerDeleter::operator()(SwsContext* context) const { sws_freeContext(context); }

FrameConverter::FrameConverter(Key, const VideoFormat& from, const VideoFormat& to, Scaler scaler)
    : from_(from), to_(to), scaler_(std::move(scaler)) {}

FrameConverter::~FrameConverter() = default;

std::unique_ptr<FrameConverter> FrameConverter::create(const VideoFormat& from, const VideoFormat& to) {
    if (!VideoFormat::supported(from.subtype) || !VideoFormat::supported(to.subtype) ||
        from.width != to.width || from.height != to.height) {
        return nullptr;
    }
    Scaler scaler;
    if (from.subtype != to.subtype) {
        scaler.reset(sws_getContext(from.width, from.height, pixelFormat(from.subtype), to.width,
                                    to.height, pixelFormat(to.subtype),
                                    SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
        if (!scaler) {
            return nullptr;
        }
    }
    return std::make_unique<FrameConverter>(Key{}, from, to, std::move(scaler));
}

bool FrameConverter::convert(const uint8_t* source, uint8_t* target) {
    if (!scaler_) {
        // Same layout: a copy, row by row in reverse when the row order differs.
        if (from_.bottomUp == to_.bottomUp) {
            std::memcpy(target, source, from_.imageSize());
            return true;
        }
        const size_t stride = from_.stride();
        const auto rows = static_cast<size_t>(from_.height);
        for (size_t row = 0; row < rows; ++row) {
            std::memcpy(target + row * stride, source + (rows - 1 - row) * stride, stride);
        }
        return true;
    }
    const auto in = planesOf(from_, source);
    const auto out = planesOf(to_, target);
    return sws_scale(scaler_.get(), in.data.data(), in.strides.data(), 0, from_.height,
                     out.data.data(), out.strides.data()) == to_.height;
}

}  // namespace media
