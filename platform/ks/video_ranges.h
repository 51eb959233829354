#pragma once

#include <span>

#include "media/media_type.h"
#include "streamclass/ks_video.h"

// A video pin's data ranges as media types: each range offers one subtype at one image
// size, with a frame interval between its limits.
namespace ks {

// MEDIATYPE_Video with the range's subtype and FORMAT_VideoInfo with the range's video info
// header (its frame time the range's default); samples of the image size, fixed or not and
// temporally compressed or not as the range says.
media::MediaType mediaTypeOf(const KS_DATARANGE_VIDEO& range);

// The first range that `type` names: a video type with a video info header whose subtype,
// width and height are the range's. Null when none does.
const KS_DATARANGE_VIDEO* rangeNamedBy(std::span<const KS_DATARANGE_VIDEO> ranges,
                                       const media::AM_MEDIA_TYPE& type);

// `type` (which names `range`) as the pin uses it: the bit count, compression and image
// size, and so the sample size, are the range's whatever `type` said; the frame time is
// clamped to the range's limits, and 0 stands for the range's default. The rest of the
// video info header (source and target rectangles, bit rates) is kept.
media::MediaType conformedToRange(const media::AM_MEDIA_TYPE& type, const KS_DATARANGE_VIDEO& range);

}  // namespace ks
