#pragma once

#include "media/video_converter_filter.h"

// The Color Space Converter: takes I420, YV12, YUY2, RGB24 and RGB555 video and offers
// bottom-up RGB24 of the same size, or the input's own type passed through unchanged.
namespace media {

class ColorSpaceConverter final : public VideoConverterFilter {
public:
    ColorSpaceConverter();

protected:
    std::vector<MediaType> outputTypes(const AM_MEDIA_TYPE& input) override;
};

}  // namespace media
