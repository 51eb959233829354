/*
 * Checks settings against their ranges and converts them to and from the fixed-size state record,
 * refusing any record that is malformed or out of range.
 */
#include "media/compressor_settings.h"

#include <cstring>

namespace media {

bool CompressorSettings::valid() const {
    return bitRate >= kMinBitRate && bitRate <= kMaxBitRate && keyFrameInterval >= kMinKeyFrameInterval &&
           keyFrameInterval <= kMaxKeyFrameInterval && quality >= 0 && quality <= kMaxQuality;
}

CompressorState CompressorState::of(const CompressorSettings& settings) {
    CompressorState state;
    state.bitRate = settings.bitRate;
    state.keyFrameInterval = settings.keyFrameInterval;
    state.quality = settings.quality;
    return state;
}

com::HRESULT CompressorState::read(const void* bytes, int32_t length, CompressorSettings* settings) {
    if (bytes == nullptr || settings == nullptr) {
        return com::E_POINTER;
    }
    // The length is checked before copying, so memcpy never reads past the given bytes or leaves
    // part of the record unfilled.
    if (length != int32_t(sizeof(CompressorState))) {
        return com::E_INVALIDARG;
    }
    CompressorState state;
    std::memcpy(&state, bytes, sizeof state);
    if (state.magic != kMagic || state.size != sizeof(CompressorState)) {
        return com::E_INVALIDARG;
    }
    // The values go into a local copy first, so *settings is left untouched when validation fails.
    CompressorSettings read;
    read.bitRate = state.bitRate;
    read.keyFrameInterval = state.keyFrameInterval;
    read.quality = state.quality;
    if (!read.valid()) {
        return com::E_INVALIDARG;
    }
    *settings = read;
    return com::S_OK;
}

}  // namespace media
