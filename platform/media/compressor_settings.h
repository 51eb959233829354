#pragma once

#include <cstdint>

#include "com/hresult.h"

// What the video compressors' settings dialog edits, and the state record that
// IAMVfwCompressDialogs::GetState hands out and SetState takes back: a record of this
// system's own layout, little-endian as the machine is,
//   uint32 magic 'VXC4', uint32 size (of the whole record), int32 bitRate,
//   int32 keyFrameInterval, int32 quality.
// A record is taken only whole: the right magic, the size it says equal to the bytes given,
// and every value within its range.
namespace media {

struct CompressorSettings {
    static constexpr int32_t kMinBitRate = 8'000;
    static constexpr int32_t kMaxBitRate = 50'000'000;
    static constexpr int32_t kMinKeyFrameInterval = 1;
    static constexpr int32_t kMaxKeyFrameInterval = 1'000;
    static constexpr int32_t kMaxQuality = 10'000;

    int32_t bitRate = 800'000;    // bits per second the encoder aims at
    int32_t keyFrameInterval = 15;  // frames from one key frame to the next
    int32_t quality = 7'500;       // 0 (smallest) to 10000 (best)

    bool valid() const;
    friend bool operator==(const CompressorSettings&, const CompressorSettings&) = default;
};

struct CompressorState {
    static constexpr uint32_t kMagic = 0x34435856;  // 'V' 'X' 'C' '4' in memory order

    uint32_t magic = kMagic;
    uint32_t size = sizeof(CompressorState);
    int32_t bitRate = 0;
    int32_t keyFrameInterval = 0;
    int32_t quality = 0;

    static CompressorState of(const CompressorSettings& settings);
    // The settings of a record of `length` bytes at `bytes`: E_POINTER for null,
    // E_INVALIDARG for a record that is not one of ours or holds a value out of range.
    static com::HRESULT read(const void* bytes, int32_t length, CompressorSettings* settings);
};
static_assert(sizeof(CompressorState) == 20);

}  // namespace media
