#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "media/ffmpeg_pointers.h"
#include "media/transform_filter.h"

// The Microsoft ADPCM audio compressor, on libavcodec's "adpcm_ms" encoder: takes 16-bit
// PCM, mono or stereo, and delivers MS ADPCM (WAVE_FORMAT_ADPCM, 4 bits a sample) in whole
// blocks. The encoder is opened when the input connects, since the output type is what it
// reports: its block size (nBlockAlign, 1024 bytes for mono and stereo alike) and its extra
// format bytes (cbSize 32: the samples of a block, then the seven coefficient pairs).
// Input buffers are collected into blocks; each buffer delivers the blocks it completed as
// one sample, time-stamped from the input time of their first sample to the end of the last.
// What is left of a block when the stream ends or the filter stops is dropped.
namespace media {

inline constexpr com::CLSID CLSID_ACMWrapper = {
    0x6A08CF80, 0x0E18, 0x11CF, {0xA2, 0x4D, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}};

class AdpcmCompressor final : public TransformFilter {
public:
    AdpcmCompressor();
    ~AdpcmCompressor() override;

    // PCM samples (of every channel) in one block, 0 while the input is not connected.
    int samplesPerBlock() const;

protected:
    HRESULT checkInputType(const AM_MEDIA_TYPE& type) override;
    std::vector<MediaType> outputTypes(const AM_MEDIA_TYPE& input) override;
    HRESULT inputConnected(const AM_MEDIA_TYPE* type) override;
    HRESULT outputConnected(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output) override;
    HRESULT transform(const Sample& in, std::vector<uint8_t>& buffer, Sample& out) override;
    HRESULT onStop() override;

private:
    HRESULT openEncoder(int channels, int sampleRate);
    // Encodes the full block in frame_ and appends it to `buffer`.
    HRESULT encodeBlock(std::vector<uint8_t>& buffer);
    int64_t duration(int64_t samples) const;

    mutable std::mutex mutex_;  // everything below: the stream and the stop both reset the block
    ffmpeg::CodecPtr encoder_;
    ffmpeg::FramePtr frame_;  // the block being collected
    ffmpeg::PacketPtr packet_;
    std::optional<MediaType> output_;
    bool streaming_ = false;  // the output is connected
    int channels_ = 0;
    int sampleRate_ = 0;
    int filled_ = 0;          // samples in frame_
    int64_t blockStart_ = 0;  // input time of frame_'s first sample
    int64_t nextPts_ = 0;
};

}  // namespace media
