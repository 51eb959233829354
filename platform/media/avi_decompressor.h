#pragma once

#include "media/video_converter_filter.h"

// The AVI Decompressor: turns I420, YV12, YUY2 and RGB555 video into bottom-up RGB24 of the
// same size, and passes RGB24 through unchanged, so that a graph that names it works for a
// source that already delivers RGB.
namespace media {

class AviDecompressor final : public VideoConverterFilter {
public:
    AviDecompressor();

protected:
    std::vector<MediaType> outputTypes(const AM_MEDIA_TYPE& input) override;
};

}  // namespace media
