/*
 * Drives the video conversion. outputConnected reads both connection types as VideoFormat and,
 * when they differ, builds the single FrameConverter that transform applies to every frame,
 * writing into the filter's reused buffer.
 */
#include "media/video_converter_filter.h"

namespace media {

HRESULT VideoConverterFilter::checkInputType(const AM_MEDIA_TYPE& type) {
    return VideoFormat::of(type) ? com::S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT VideoConverterFilter::outputConnected(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output) {
    input_.reset();
    converter_.reset();
    if (input == nullptr || output == nullptr) {
        return com::S_OK;
    }
    const std::optional<VideoFormat> from = VideoFormat::of(*input);
    const std::optional<VideoFormat> to = VideoFormat::of(*output);
    if (!from || !to) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The comparison covers every field, bottomUp included, so bottom-up to top-down RGB24 of the
    // same size still gets a converter.
    if (*from != *to) {
        converter_ = FrameConverter::create(*from, *to);
        if (!converter_) {
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
    }
    input_ = from;
    return com::S_OK;
}

HRESULT VideoConverterFilter::transform(const Sample& in, std::vector<uint8_t>& buffer, Sample& out) {
    if (!input_) {
        return com::S_FALSE;  // the output is not connected: nothing to convert for
    }
    // A frame shorter than the input layout's imageSize is refused before it is read; for 640 x
    // 480 RGB24 that means anything under 921600 bytes.
    if (in.data == nullptr || in.length < input_->imageSize()) {
        return com::E_INVALIDARG;
    }
    if (!converter_) {
        return com::S_OK;  // `out` is the input sample as it came
    }
    const uint32_t size = converter_->to().imageSize();
    buffer.resize(size);  // allocates for the first frame of a connection only
    if (!converter_->convert(in.data, buffer.data())) {
        return com::E_FAIL;
    }
    out.data = buffer.data();
    out.length = size;
    return com::S_OK;
}

}  // namespace media
