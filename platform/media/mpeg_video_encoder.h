#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "media/encoded_stream.h"
#include "media/encoder_interfaces.h"
#include "media/encoder_parameters.h"
#include "media/transform_filter.h"

// The MPEG video encoder: uncompressed video in (I420 as it is; RGB24 and the other layouts
// of VideoFormat through the frame converter; even sizes), an MPEG-1 video elementary
// stream out (MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload, FORMAT_VideoInfo whose
// compression code is 'mpg1'), one encoded picture per sample.
//
// MPEG-1 knows only a few frame rates: the stream runs at 25 frames a second for a 25 fps
// input and at 30 for any other. Input frames are placed on that grid by their time stamps:
// a frame that comes later than the next slot leaves the picture before repeated in the
// slots between (a 15 fps camera gives every picture twice), frames that come faster than
// the grid are dropped, and at the end the last picture fills the slots up to its stop time.
//
// Samples leave in decode order: `start` is the picture's presentation time and
// `decodeTime` its decode time (B-frames come after the anchor they precede), syncPoint set
// on I-pictures. The encoder delays pictures by the anchor distance; what it still holds is
// delivered when the filter stops, before the filters downstream stop.
//
// Parameters (IID_MpegVideoParameters): 9 the bit rate in kbit/s (default 1120), 11 the
// GOP length in pictures (default 12), 12 the anchor distance M (default 3: two B-pictures
// between anchors). Any other number is kept and read back. They take effect when the
// filter next starts streaming (pauses from stopped).
namespace media {

class MpegVideoEncoder final : public TransformFilter, public IEncoderParameters, public EncodedStream {
public:
    static constexpr int32_t kBitRate = 9;
    static constexpr int32_t kGopLength = 11;
    static constexpr int32_t kAnchorDistance = 12;

    MpegVideoEncoder();
    ~MpegVideoEncoder() override;

    // The class's creation function for the component runtime.
    static HRESULT create(com::IUnknown* outer, REFIID iid, void** object);
    // The stream's frame period (100 ns) for an input of this frame period.
    static int64_t framePeriodFor(int64_t inputPeriod);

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

    MediaType typeFor(const AM_MEDIA_TYPE& input) const;

    EncoderParameters parameters_;
    std::mutex streamMutex_;           // the encoder, between the stream and a stop
    std::unique_ptr<Encoder> encoder_;  // while streaming
};

}  // namespace media
