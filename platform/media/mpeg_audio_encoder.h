#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "media/encoded_stream.h"
#include "media/encoder_interfaces.h"
#include "media/encoder_parameters.h"
#include "media/transform_filter.h"

// The MPEG audio encoder: 16-bit PCM in (any rate and 1 to 8 channels), MPEG-1 Layer II out
// (MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, FORMAT_WaveFormatEx with the tag
// WAVE_FORMAT_MPEG), one Layer II frame (1152 samples) a sample. The input is resampled to
// the configured rate and channels; time stamps count the encoded samples from the first
// input sample's start. What is left of the last frame is padded with silence and
// delivered when the filter stops, before the filters downstream stop.
//
// Parameters (IID_MpegAudioParameters): 0x101 channels (default 2; 1 or 2), 0x102 bit
// rate in kbit/s (default 224; the nearest Layer II rate is used), 0x105 sample rate
// (default 44100; 16000 to 48000 as Layer II knows them). Any other number (0x103, 0x104,
// 0x108...) is kept and read back. They take effect when the filter next pauses from
// stopped.
namespace media {

class MpegAudioEncoder final : public TransformFilter, public IEncoderParameters, public EncodedStream {
public:
    static constexpr int32_t kChannels = 0x101;
    static constexpr int32_t kBitRate = 0x102;
    static constexpr int32_t kSampleRate = 0x105;

    MpegAudioEncoder();
    ~MpegAudioEncoder() override;

    // The class's creation function for the component runtime.
    static HRESULT create(com::IUnknown* outer, REFIID iid, void** object);

    // IUnknown: one object behind the filter and its parameters.
    HRESULT QueryInterface(REFIID iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    // IEncoderParameters
    HRESULT GetParam(int32_t number, int32_t* value) override;
    HRESULT SetParam(int32_t number, int32_t value) override;
    // EncodedStream
    MediaType streamType() const override;

protected:
    HRESULT queryOther(REFIID iid, void** object) override;
    HRESULT checkInputType(const AM_MEDIA_TYPE& type) override;
    std::vector<MediaType> outputTypes(const AM_MEDIA_TYPE& input) override;
    HRESULT outputConnected(const AM_MEDIA_TYPE*, const AM_MEDIA_TYPE*) override { return com::S_OK; }
    HRESULT transform(const Sample& in, std::vector<uint8_t>& buffer, Sample& out) override;
    HRESULT onPause() override;
    HRESULT onStop() override;

private:
    struct Encoder;
    struct Settings {
        int channels;
        int sampleRate;
        int bitRate;  // bit/s
    };

    Settings settings() const;
    HRESULT encodeFrames(Encoder& e, bool flush);

    EncoderParameters parameters_;
    std::mutex streamMutex_;           // the encoder, between the stream and a stop
    std::unique_ptr<Encoder> encoder_;  // while streaming
};

}  // namespace media
