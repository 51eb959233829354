/*
 * Reads uncompressed video layouts out of media types and writes them back. of checks the subtype
 * and size limits and turns the signed height into a row count plus bottomUp. stride, imageSize
 * and bitCount derive the buffer geometry that mediaType puts into a VIDEOINFOHEADER.
 */
#include "media/video_format.h"

#include <cstdlib>

namespace media {
namespace {

constexpr int32_t kLargestSide = 16384;
constexpr uint32_t BI_RGB = 0;

}  // namespace

bool VideoFormat::isRgb(const com::GUID& subtype) {
    return subtype == MEDIASUBTYPE_RGB24 || subtype == MEDIASUBTYPE_RGB555;
}

bool VideoFormat::supported(const com::GUID& subtype) {
    return isRgb(subtype) || subtype == MEDIASUBTYPE_I420 || subtype == MEDIASUBTYPE_YV12 ||
           subtype == MEDIASUBTYPE_YUY2;
}

std::optional<VideoFormat> VideoFormat::of(const AM_MEDIA_TYPE& type) {
    const VIDEOINFOHEADER* info = videoInfo(type);
    if (type.majortype != MEDIATYPE_Video || info == nullptr || !supported(type.subtype)) {
        return std::nullopt;
    }
    const int32_t width = info->bmiHeader.biWidth;
    const int32_t height = info->bmiHeader.biHeight;
    // Width must be 1 to 16384, and height must be nonzero and within plus or minus 16384. For YUV
    // the sign is dropped; for RGB it survives only as bottomUp.
    if (width <= 0 || width > kLargestSide || height == 0 || height < -kLargestSide ||
        height > kLargestSide) {
        return std::nullopt;
    }
    VideoFormat format;
    format.subtype = type.subtype;
    format.width = width;
    format.height = std::abs(height);
    format.bottomUp = isRgb(type.subtype) && height > 0;
    // I420 and YV12 need both sides even, YUY2 only an even width; for example, 640 x 481 is taken
    // as YUY2 but refused as I420.
    if (!isRgb(type.subtype) &&
        (width % 2 != 0 || (type.subtype != MEDIASUBTYPE_YUY2 && format.height % 2 != 0))) {
        return std::nullopt;
    }
    return format;
}

VideoFormat VideoFormat::asRgb24() const {
    return VideoFormat{MEDIASUBTYPE_RGB24, width, height, true};
}

uint16_t VideoFormat::bitCount() const {
    if (subtype == MEDIASUBTYPE_RGB24) {
        return 24;
    }
    if (subtype == MEDIASUBTYPE_RGB555 || subtype == MEDIASUBTYPE_YUY2) {
        return 16;
    }
    return 12;
}

uint32_t VideoFormat::stride() const {
    const auto w = static_cast<uint32_t>(width);
    if (isRgb(subtype)) {
        // RGB rows round up to a multiple of 4 bytes. 641 pixels of RGB24 take 1923 bytes, padded
        // to 1924; 3 pixels of RGB555 take 6, padded to 8.
        return (w * bitCount() / 8 + 3) & ~3u;
    }
    return subtype == MEDIASUBTYPE_YUY2 ? w * 2 : w;
}

// For 640 x 480, RGB24 gives 1920 * 480 = 921600 bytes and I420 gives 640 * 480 * 3 / 2 = 460800.
uint32_t VideoFormat::imageSize() const {
    const auto rows = static_cast<uint32_t>(height);
    if (isRgb(subtype) || subtype == MEDIASUBTYPE_YUY2) {
        return stride() * rows;
    }
    return stride() * rows * 3 / 2;  // a full luma plane and two quarter chroma planes
}

MediaType VideoFormat::mediaType(const AM_MEDIA_TYPE* like) const {
    VIDEOINFOHEADER info{};
    if (like != nullptr) {
        if (const VIDEOINFOHEADER* model = videoInfo(*like)) {
            info.rcSource = model->rcSource;
            info.rcTarget = model->rcTarget;
            info.AvgTimePerFrame = model->AvgTimePerFrame;
        }
    }
    BITMAPINFOHEADER& header = info.bmiHeader;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = isRgb(subtype) && !bottomUp ? -height : height;
    header.biPlanes = 1;
    header.biBitCount = bitCount();
    header.biCompression = isRgb(subtype) ? BI_RGB : subtype.Data1;  // the FOURCC
    header.biSizeImage = imageSize();
    // The bit rate is image bits per second, with AvgTimePerFrame in 100 ns units. 921600 bytes at
    // 400000 per frame gives 921600 * 8 * 25 = 184320000, clamped to UINT32_MAX.
    if (info.AvgTimePerFrame > 0) {
        const uint64_t bits = uint64_t{header.biSizeImage} * 8 * 10'000'000 /
                              static_cast<uint64_t>(info.AvgTimePerFrame);
        info.dwBitRate = bits > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bits);
    }
    MediaType type;
    AM_MEDIA_TYPE& t = type.get();
    t.majortype = MEDIATYPE_Video;
    t.subtype = subtype;
    t.bFixedSizeSamples = 1;
    t.bTemporalCompression = 0;
    t.lSampleSize = header.biSizeImage;
    type.setFormat(FORMAT_VideoInfo, &info, sizeof info);
    return type;
}

}  // namespace media
