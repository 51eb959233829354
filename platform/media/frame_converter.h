#pragma once

#include <cstdint>
#include <memory>

#include "media/video_format.h"

struct SwsContext;

// Converts frames of one video layout into another of the same size, flipping between
// bottom-up RGB and top-down pictures so that the top row stays the top row. The scaler is
// set up once, when the converter is made, and reused for every frame.
namespace media {

class FrameConverter {
public:
    // Null when either layout is not one of VideoFormat's or the sizes differ.
    static std::unique_ptr<FrameConverter> create(const VideoFormat& from, const VideoFormat& to);
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    const VideoFormat& from() const { return from_; }
    const VideoFormat& to() const { return to_; }
    // `source` holds from().imageSize() bytes, `target` room for to().imageSize(). One
    // frame at a time: the scaler keeps state while it works. False when the scaler failed.
    bool convert(const uint8_t* source, uint8_t* target);

private:
    struct ScalerDeleter {
        void operator()(SwsContext* context) const;
    };
    using Scaler = std::unique_ptr<SwsContext, ScalerDeleter>;
    struct Key {
        explicit Key() = default;
    };

public:
    // For create only (the key is private).
    FrameConverter(Key, const VideoFormat& from, const VideoFormat& to, Scaler scaler);

private:

    const VideoFormat from_;
    const VideoFormat to_;
    Scaler scaler_;  // null when only the row order changes, or nothing does
};

}  // namespace media
