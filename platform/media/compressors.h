#pragma once

#include <vector>

#include "media/device_categories.h"

// The compressors the process offers, as devices of the compressor categories, each bind
// making a new filter:
//  - video (CLSID_VideoCompressorCategory), in this order:
//      "Microsoft MPEG-4 Video Codec V1"  Mpeg4Compressor V2 (MP42: there is no version 1
//                                         encoder, the version 2 bitstream stands in for it)
//      "Microsoft MPEG-4 Video Codec V2"  Mpeg4Compressor V2 (MP42)
//      "Microsoft MPEG-4 Video Codec V3"  Mpeg4Compressor V3 (MP43)
//  - audio (CLSID_AudioCompressorCategory): "Microsoft ADPCM", AdpcmCompressor.
namespace media {

struct RegisteredCompressors {
    std::vector<DeviceId> devices;  // in the order they were added
};

// Adds the devices after whatever the categories already list.
RegisteredCompressors registerCompressors();
// Removes them again.
void unregisterCompressors(const RegisteredCompressors& registered);

}  // namespace media
