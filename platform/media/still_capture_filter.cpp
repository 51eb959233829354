/*
 * Keeps a raw copy of each incoming frame and converts it to a 24-bit picture only when
 * IStillCapture::Request asks. Each input connection rebuilds the converter, from the input's
 * VideoFormat to its RGB24 form. transform copies the frame under mutex_ and lets the sample pass
 * on unchanged. Request answers either the byte size needed (header plus picture) or fills the
 * caller's buffer. Both happen under the same lock, so the frame and converter cannot change
 * meanwhile.
 */
#include "media/still_capture_filter.h"

#include <cstring>

namespace media {
namespace {

using com::S_OK;

constexpr uint32_t kHeaderSize = sizeof(BITMAPINFOHEADER);

BITMAPINFOHEADER pictureHeader(const VideoFormat& picture) {
    BITMAPINFOHEADER header{};
    header.biSize = kHeaderSize;
    header.biWidth = picture.width;
    header.biHeight = picture.height;  // bottom-up
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = 0;  // BI_RGB
    header.biSizeImage = picture.imageSize();
    return header;
}

}  // namespace

StillCaptureFilter::StillCaptureFilter() : TransformFilter(CLSID_StillCapture) {}

// Answers IStillCapture with this object and the filter's own reference count; any other interface
// is refused here.
HRESULT StillCaptureFilter::queryOther(REFIID iid, void** object) {
    if (iid != IStillCapture::kIid) {
        return com::E_NOINTERFACE;
    }
    *object = static_cast<IStillCapture*>(this);
    AddRef();
    return S_OK;
}

HRESULT StillCaptureFilter::checkInputType(const AM_MEDIA_TYPE& type) {
    return VideoFormat::of(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

std::vector<MediaType> StillCaptureFilter::outputTypes(const AM_MEDIA_TYPE& input) {
    return {MediaType(input)};
}

HRESULT StillCaptureFilter::inputConnected(const AM_MEDIA_TYPE* type) {
    std::lock_guard lock(mutex_);
    // A new connection or a disconnection (null type) forgets the held frame, whose layout
    // belonged to the old type.
    toPicture_.reset();
    held_ = false;
    if (type == nullptr) {
        return S_OK;
    }
    const std::optional<VideoFormat> format = VideoFormat::of(*type);
    if (format) {
        toPicture_ = FrameConverter::create(*format, format->asRgb24());
    }
    // A type that VideoFormat reads but FrameConverter cannot turn into RGB24 refuses the
    // connection.
    return toPicture_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT StillCaptureFilter::transform(const Sample& in, std::vector<uint8_t>&, Sample&) {
    std::lock_guard lock(mutex_);
    if (!toPicture_) {
        // With no converter, the frame is not kept.
        return com::S_FALSE;
    }
    const uint32_t size = toPicture_->from().imageSize();
    // A sample shorter than one frame of the input layout is refused; any bytes beyond one frame
    // are ignored.
    if (in.data == nullptr || in.length < size) {
        return com::E_INVALIDARG;
    }
    frame_.assign(in.data, in.data + size);  // within the kept capacity after the first
    held_ = true;
    return S_OK;  // the sample goes on as it came
}

HRESULT StillCaptureFilter::Request(int32_t code, void* data) {
    if (code != kStillRequestSize && code != kStillRequestPicture) {
        return com::E_INVALIDARG;
    }
    if (data == nullptr) {
        return com::E_POINTER;
    }
    std::lock_guard lock(mutex_);
    if (code == kStillRequestSize) {
        // A size of 0 tells the caller that no frame has arrived since the connection.
        const int32_t size =
            held_ ? static_cast<int32_t>(kHeaderSize + toPicture_->to().imageSize()) : 0;
        std::memcpy(data, &size, sizeof size);
        return S_OK;
    }
    if (!held_) {
        return com::E_FAIL;
    }
    const VideoFormat& picture = toPicture_->to();
    picture_.resize(picture.imageSize());
    // Conversion runs here, once per request, into picture_, which keeps its capacity between
    // requests.
    if (!toPicture_->convert(frame_.data(), picture_.data())) {
        return com::E_FAIL;
    }
    const BITMAPINFOHEADER header = pictureHeader(picture);
    auto* out = static_cast<uint8_t*>(data);
    std::memcpy(out, &header, kHeaderSize);
    // The caller's buffer must hold the size returned for kStillRequestSize; only that many bytes
    // are written.
    std::memcpy(out + kHeaderSize, picture_.data(), picture_.size());
    return S_OK;
}

}  // namespace media
