/*
 * Reports the output type for an input. Inputs that are not a recognised video format get none,
 * RGB24 is passed through unchanged, and anything else gets the RGB24 equivalent built from the
 * input type.
 */
#include "media/avi_decompressor.h"

#include "media/filter_classes.h"

namespace media {

AviDecompressor::AviDecompressor() : VideoConverterFilter(CLSID_AVIDec) {}

std::vector<MediaType> AviDecompressor::outputTypes(const AM_MEDIA_TYPE& input) {
    const std::optional<VideoFormat> format = VideoFormat::of(input);
    if (!format) {
        return {};
    }
    if (format->subtype == MEDIASUBTYPE_RGB24) {
        return {MediaType(input)};
    }
    return {format->asRgb24().mediaType(&input)};
}

}  // namespace media
