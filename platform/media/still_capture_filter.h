#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "media/filter_classes.h"
#include "media/frame_converter.h"
#include "media/transform_filter.h"
#include "media/video_format.h"

// The still-capture filter: passes video through unchanged (the output's type is the
// input's) and keeps the latest frame as it came. IStillCapture::Request hands that frame
// out as a picture: a BITMAPINFOHEADER and 24-bit BGR rows, bottom-up, padded to 4 bytes,
// converted when asked for rather than for every frame. Request may come on any thread
// while frames stream.
namespace media {

class StillCaptureFilter final : public TransformFilter, public IStillCapture {
public:
    StillCaptureFilter();

    // IUnknown: the filter's, for every interface.
    HRESULT QueryInterface(REFIID iid, void** object) override { return BaseFilter::QueryInterface(iid, object); }
    uint32_t AddRef() override { return BaseFilter::AddRef(); }
    uint32_t Release() override { return BaseFilter::Release(); }

    // IStillCapture
    HRESULT Request(int32_t code, void* data) override;

protected:
    HRESULT checkInputType(const AM_MEDIA_TYPE& type) override;
    std::vector<MediaType> outputTypes(const AM_MEDIA_TYPE& input) override;
    HRESULT inputConnected(const AM_MEDIA_TYPE* type) override;
    HRESULT outputConnected(const AM_MEDIA_TYPE*, const AM_MEDIA_TYPE*) override { return com::S_OK; }
    HRESULT transform(const Sample& in, std::vector<uint8_t>& buffer, Sample& out) override;
    HRESULT queryOther(REFIID iid, void** object) override;

private:
    std::mutex mutex_;  // everything below: the stream writes the frame, Request reads it
    std::unique_ptr<FrameConverter> toPicture_;  // from the input's layout, for its connection
    std::vector<uint8_t> frame_;                 // the latest frame, kept from frame to frame
    bool held_ = false;
    std::vector<uint8_t> picture_;  // the converted pixels, kept from request to request
};

}  // namespace media
