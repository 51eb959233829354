#pragma once

#include <cstdint>
#include <optional>

#include "com/guid.h"
#include "media/media_type.h"

// The uncompressed video layouts the layer converts and renders, as read from a media type.
// RGB follows the device-independent bitmap rules: rows padded to 4 bytes, bottom-up when
// biHeight is positive and top-down when it is negative. The YUV layouts are always top-down
// with unpadded rows (planar 4:2:0 as I420 or YV12, packed 4:2:2 as YUY2) and need even sizes.
namespace media {

struct VideoFormat {
    com::GUID subtype;
    int32_t width = 0;
    int32_t height = 0;     // rows, always positive
    bool bottomUp = false;  // RGB only: the first row in memory is the bottom of the picture

    // The layout a media type describes: video with a VIDEOINFOHEADER, a subtype of the
    // list above and a sensible size; nothing otherwise.
    static std::optional<VideoFormat> of(const AM_MEDIA_TYPE& type);
    static bool supported(const com::GUID& subtype);
    static bool isRgb(const com::GUID& subtype);
    // Bottom-up 24-bit BGR of this size.
    VideoFormat asRgb24() const;

    // Bytes of one row of the first plane, padding included.
    uint32_t stride() const;
    uint32_t imageSize() const;
    uint16_t bitCount() const;

    // A media type for the layout; the rectangles, frame duration and bit rates come from
    // `like` when it carries a VIDEOINFOHEADER.
    MediaType mediaType(const AM_MEDIA_TYPE* like = nullptr) const;

    friend bool operator==(const VideoFormat&, const VideoFormat&) = default;
};

}  // namespace media
