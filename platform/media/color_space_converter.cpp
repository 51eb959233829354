/*
 * Lists the converter's output types for an input; an input whose video format cannot be read gets
 * an empty list.
 */
#include "media/color_space_converter.h"

#include "media/filter_classes.h"

namespace media {

ColorSpaceConverter::ColorSpaceConverter() : VideoConverterFilter(CLSID_Colour) {}

std::vector<MediaType> ColorSpaceConverter::outputTypes(const AM_MEDIA_TYPE& input) {
    const std::optional<VideoFormat> format = VideoFormat::of(input);
    if (!format) {
        return {};
    }
    std::vector<MediaType> types{format->asRgb24().mediaType(&input)};
    // An input already in that RGB24 form is offered once, not twice.
    if (*format != format->asRgb24()) {
        types.emplace_back(input);
    }
    return types;
}

}  // namespace media
