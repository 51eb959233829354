/*
 * Saves the still-capture filter's current picture to a bitmap file. captureStillToFile finds the
 * filter by name in the device's graph, asks it first for the picture's byte count and then for
 * the picture, puts a 14-byte BMP file header in front and writes both. A failed write or close
 * deletes the partial file.
 */
#include "capture_helper/still_capture.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "capture_helper/device_tables.h"
#include "capture_helper/format_access.h"
#include "capture_helper/graph_helpers.h"
#include "capture_helper/graph_recipes.h"
#include "capture_helper/messages.h"
#include "media/filter_classes.h"

namespace vidflow {
namespace {

// Larger than any picture a capture pin delivers (a 24-bit 4096 x 4096 frame and its header).
constexpr int32_t kLargestPicture = 40 + 4096 * 4096 * 3;

// The BMP header stores its fields little-endian, low byte first.
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
    put16(p, static_cast<uint16_t>(v));
    put16(p + 2, static_cast<uint16_t>(v >> 16));
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

com::HRESULT captureStillToFile(int index, const char* path) {
    VideoDeviceRecord* record = videoRecord(index);
    if (record == nullptr) {
        return com::E_INVALIDARG;
    }
    if (path == nullptr) {
        return com::E_FAIL;
    }
    ComPtr<IBaseFilter> filter = findByName(*record, kStillName);
    if (!filter) {
        return com::E_FAIL;
    }
    ComPtr<media::IStillCapture> still;
    com::HRESULT hr = filter->QueryInterface(media::IStillCapture::kIid, still.putVoid());
    if (com::failed(hr) || !still) {
        return com::failed(hr) ? hr : com::E_FAIL;
    }
    int32_t size = 0;
    hr = still->Request(media::kStillRequestSize, &size);
    // A failed request returns its error; a size of zero or less returns hr, which may be a
    // success code with no file written.
    if (com::failed(hr) || size <= 0) {
        return hr;
    }
    if (size > kLargestPicture) {
        return com::E_OUTOFMEMORY;
    }
    std::unique_ptr<uint8_t[]> picture(new (std::nothrow) uint8_t[static_cast<size_t>(size)]());
    if (!picture) {
        return com::E_OUTOFMEMORY;
    }
    still->Request(media::kStillRequestPicture, picture.get());
    VideoInfoRecord info{};
    const com::HRESULT recordStatus = getVideoInfo(index, &info, kCapturePin);

    // The file's size is what it holds: this header and the picture.
    uint8_t header[14] = {'B', 'M'};
    // For a 640 x 480 24-bit picture of 40 + 921600 bytes, the file size is 921654; pixel data
    // begins at 54, after these 14 bytes and the 40-byte info header.
    put32(header + 2, static_cast<uint32_t>(sizeof header) + static_cast<uint32_t>(size));
    put32(header + 10, 54);

    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "wb"));
    if (!file) {
        showMessage(kMsgBmpOpenFailed);
        return com::E_ACCESSDENIED;
    }
    const bool written = std::fwrite(header, sizeof header, 1, file.get()) == 1 &&
                         std::fwrite(picture.get(), static_cast<size_t>(size), 1, file.get()) == 1;
    const bool closed = std::fclose(file.release()) == 0;
    if (!written || !closed) {
        std::remove(path);
        return com::E_FAIL;
    }
    // The file is written even when reading the capture pin's format failed, and that failure is
    // what is returned.
    return recordStatus;
}

}  // namespace vidflow
