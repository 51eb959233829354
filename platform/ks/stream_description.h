#pragma once

#include <cstdint>
#include <vector>

#include "com/guid.h"
#include "kernel/ntstatus.h"
#include "streamclass/ks_video.h"

namespace sc {
class Adapter;
}

// What a stream-class minidriver says about its streams (SRB_GET_STREAM_INFO), copied out
// of the driver's tables so that it stays valid whatever becomes of the device.
namespace ks {

struct StreamDescription {
    uint32_t number = 0;        // the stream number to open
    GUID category = GUID{};     // the pin category, or null when the driver names none
    GUID name = GUID{};         // the pin name identifier, or null
    // The stream's video data ranges in the driver's order; ranges of another kind (not
    // video with a video info header, or too short to be a video range) are left out.
    std::vector<KS_DATARANGE_VIDEO> ranges;
};

// Asks the adapter for its stream information and describes each output stream, in stream
// order; input streams are left out. The host's request holds the information of one
// stream, so a driver with more describes its first only. The request's status on failure.
NTSTATUS describeOutputStreams(sc::Adapter& adapter, std::vector<StreamDescription>& streams);

}  // namespace ks
