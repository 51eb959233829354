#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "media/frame_converter.h"
#include "media/transform_filter.h"
#include "media/video_format.h"

// A transform that converts uncompressed video between the layouts of VideoFormat, the same
// size in and out, or passes it through untouched when the output type is the input's. The
// converter is made when the output connects and serves every frame of that connection.
// Subclasses say which output types they offer.
namespace media {

class VideoConverterFilter : public TransformFilter {
protected:
    explicit VideoConverterFilter(const com::CLSID& clsid) : TransformFilter(clsid) {}

    HRESULT checkInputType(const AM_MEDIA_TYPE& type) override;
    HRESULT outputConnected(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output) override;
    HRESULT transform(const Sample& in, std::vector<uint8_t>& buffer, Sample& out) override;

private:
    std::optional<VideoFormat> input_;
    std::unique_ptr<FrameConverter> converter_;  // null when passing through
};

}  // namespace media
