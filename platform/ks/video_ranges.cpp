/*
 * Converts between kernel-streaming video data ranges and media types. mediaTypeOf builds a type
 * from a range. rangeNamedBy finds the range that a requested type selects by subtype, width and
 * height. conformedToRange starts from mediaTypeOf's result and replaces only its format, so the
 * major type, subtype and sample size stay the range's.
 */
#include "ks/video_ranges.h"

#include <algorithm>

namespace ks {

media::MediaType mediaTypeOf(const KS_DATARANGE_VIDEO& range) {
    media::MediaType type;
    media::AM_MEDIA_TYPE& t = type.get();
    t.majortype = media::MEDIATYPE_Video;
    t.subtype = range.DataRange.SubFormat;
    t.bFixedSizeSamples = range.bFixedSizeSamples;
    t.bTemporalCompression = range.bTemporalCompression;
    t.lSampleSize = range.VideoInfoHeader.bmiHeader.biSizeImage;
    type.setFormat(media::FORMAT_VideoInfo, &range.VideoInfoHeader, sizeof range.VideoInfoHeader);
    return type;
}

const KS_DATARANGE_VIDEO* rangeNamedBy(std::span<const KS_DATARANGE_VIDEO> ranges,
                                       const media::AM_MEDIA_TYPE& type) {
    const media::VIDEOINFOHEADER* info = media::videoInfo(type);
    // A type that is not video, or has no video info header, matches no range. Heights are
    // compared with their sign, so a negative (top-down) height never matches a positive one.
    if (type.majortype != media::MEDIATYPE_Video || info == nullptr) {
        return nullptr;
    }
    for (const KS_DATARANGE_VIDEO& range : ranges) {
        const KS_BITMAPINFOHEADER& offered = range.VideoInfoHeader.bmiHeader;
        if (range.DataRange.SubFormat == type.subtype &&
            offered.biWidth == info->bmiHeader.biWidth &&
            offered.biHeight == info->bmiHeader.biHeight) {
            return &range;
        }
    }
    return nullptr;
}

media::MediaType conformedToRange(const media::AM_MEDIA_TYPE& type, const KS_DATARANGE_VIDEO& range) {
    // Without a video info header in `type`, the range's own header is the starting point, so a
    // bare type still conforms.
    media::VIDEOINFOHEADER info = range.VideoInfoHeader;
    if (const media::VIDEOINFOHEADER* given = media::videoInfo(type)) {
        info = *given;
    }
    const KS_BITMAPINFOHEADER& offered = range.VideoInfoHeader.bmiHeader;
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = offered.biWidth;
    info.bmiHeader.biHeight = offered.biHeight;
    info.bmiHeader.biPlanes = offered.biPlanes;
    info.bmiHeader.biBitCount = offered.biBitCount;
    info.bmiHeader.biCompression = offered.biCompression;
    info.bmiHeader.biSizeImage = offered.biSizeImage;
    const KS_VIDEO_STREAM_CONFIG_CAPS& caps = range.ConfigCaps;
    // With limits 333,333 and 666,666, a requested 100,000 becomes 333,333 and 1,000,000 becomes
    // 666,666. A requested 0 takes the range's default instead.
    info.AvgTimePerFrame = info.AvgTimePerFrame == 0
                               ? range.VideoInfoHeader.AvgTimePerFrame
                               : std::max(caps.MinFrameInterval,
                                          std::min(info.AvgTimePerFrame, caps.MaxFrameInterval));

    media::MediaType conformed = mediaTypeOf(range);
    conformed.setFormat(media::FORMAT_VideoInfo, &info, sizeof info);
    return conformed;
}

}  // namespace ks
