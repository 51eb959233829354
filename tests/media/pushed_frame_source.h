#pragma once

// A video source for tests: an output pin ("Capture") of one RGB24 or I420 type that, when
// the filter runs, delivers a fixed number of synthetic frames from a thread of its own,
// time-stamped at the frame period (frames listed as skipped are left out, as a camera
// drops them), then the end of the stream. Delivery is immediate, or paced by the steady
// clock from the run's start. Every pixel follows a pattern of the frame number, so a
// reader can check a decoded picture whole.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "media/base_filter.h"

namespace media::test {

inline constexpr com::CLSID kTestVideoSource = {0x7E57F11E, 3, 3, {3, 3, 3, 3, 3, 3, 3, 3}};

enum class PixelFormat { Rgb24, I420 };

struct VideoSourceSettings {
    PixelFormat format = PixelFormat::Rgb24;
    int32_t width = 64;
    int32_t height = 48;
    int64_t period = 333'333;  // 100 ns units
    int frames = 10;
    std::set<int> skipped;  // frame numbers not delivered
    bool paced = false;
};

// The pattern, picture rows counted from the top.
struct Rgb {
    uint8_t r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
inline Rgb patternRgb(int frame, int x, int y) {
    return Rgb{uint8_t(x * 4), uint8_t(frame * 16 + 3), uint8_t(y * 5)};
}
inline uint8_t patternLuma(int frame, int x, int y) { return uint8_t(x * 3 + y * 2 + frame * 7); }
inline uint8_t patternCb(int frame, int x, int y) { return uint8_t(64 + x + 2 * y + frame); }
inline uint8_t patternCr(int frame, int x, int y) { return uint8_t(192 - y + 3 * x - frame); }

inline int32_t rgbStride(int32_t width) { return (width * 3 + 3) & ~3; }

inline uint32_t frameBytes(const VideoSourceSettings& s) {
    if (s.format == PixelFormat::Rgb24) {
        return uint32_t(rgbStride(s.width) * s.height);
    }
    return uint32_t(s.width * s.height + 2 * (s.width / 2) * (s.height / 2));
}

inline MediaType videoSourceType(const VideoSourceSettings& s) {
    VIDEOINFOHEADER info{};
    info.AvgTimePerFrame = s.period;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = s.width;
    info.bmiHeader.biHeight = s.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = s.format == PixelFormat::Rgb24 ? 24 : 12;
    info.bmiHeader.biCompression = s.format == PixelFormat::Rgb24 ? ks::KS_BI_RGB : ks::FOURCC_I420;
    info.bmiHeader.biSizeImage = frameBytes(s);
    MediaType type;
    type.get().majortype = MEDIATYPE_Video;
    type.get().subtype = s.format == PixelFormat::Rgb24 ? MEDIASUBTYPE_RGB24 : MEDIASUBTYPE_I420;
    type.get().bFixedSizeSamples = 1;
    type.get().lSampleSize = info.bmiHeader.biSizeImage;
    type.setFormat(FORMAT_VideoInfo, &info, sizeof info);
    return type;
}

// Fills `out` with frame `frame` as the source delivers it: RGB24 as a bottom-up DIB with
// rows padded to 4 bytes, I420 as its three planes top-down.
inline void paintFrame(const VideoSourceSettings& s, int frame, std::vector<uint8_t>& out) {
    out.assign(frameBytes(s), 0);
    if (s.format == PixelFormat::Rgb24) {
        const int32_t stride = rgbStride(s.width);
        for (int y = 0; y < s.height; ++y) {
            uint8_t* row = out.data() + size_t(s.height - 1 - y) * size_t(stride);
            for (int x = 0; x < s.width; ++x) {
                const Rgb c = patternRgb(frame, x, y);
                row[x * 3 + 0] = c.b;
                row[x * 3 + 1] = c.g;
                row[x * 3 + 2] = c.r;
            }
        }
        return;
    }
    uint8_t* luma = out.data();
    uint8_t* cb = luma + s.width * s.height;
    uint8_t* cr = cb + (s.width / 2) * (s.height / 2);
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            luma[y * s.width + x] = patternLuma(frame, x, y);
        }
    }
    for (int y = 0; y < s.height / 2; ++y) {
        for (int x = 0; x < s.width / 2; ++x) {
            cb[y * (s.width / 2) + x] = patternCb(frame, x, y);
            cr[y * (s.width / 2) + x] = patternCr(frame, x, y);
        }
    }
}

class TestVideoSource final : public BaseFilter {
public:
    explicit TestVideoSource(VideoSourceSettings settings)
        : BaseFilter(kTestVideoSource), settings_(std::move(settings)), out_(*this, videoSourceType(settings_)) {}
    ~TestVideoSource() override { onStop(); }

    std::vector<BasePin*> pins() override { return {&out_}; }
    BasePin& output() { return out_; }
    // Waits until every frame was delivered, at most `limit`; false if they were not.
    bool waitDone(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return doneChanged_.wait_for(lock, limit, [this] { return done_; });
    }
    int delivered() const { return delivered_.load(); }
    // The first failure a delivery returned, S_OK without one.
    HRESULT deliveryError() const { return deliveryError_.load(); }

protected:
    HRESULT onRun(int64_t) override {
        stopThread();
        {
            std::lock_guard lock(mutex_);
            done_ = false;
            quit_ = false;
        }
        thread_ = std::thread([this] { run(); });
        return com::S_OK;
    }
    HRESULT onStop() override {
        stopThread();
        return com::S_OK;
    }

private:
    class Out final : public BasePin {
    public:
        Out(BaseFilter& filter, MediaType type) : BasePin(filter, PINDIR_OUTPUT, u"Capture"), type_(std::move(type)) {}

    protected:
        HRESULT checkMediaType(const AM_MEDIA_TYPE& type) override {
            return type.subtype == type_.get().subtype ? com::S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        }
        std::vector<MediaType> mediaTypes() override { return {type_}; }

    private:
        MediaType type_;
    };

    void run() {
        const auto start = std::chrono::steady_clock::now();
        std::vector<uint8_t> frame;
        for (int i = 0; i < settings_.frames; ++i) {
            if (settings_.skipped.count(i) != 0) {
                continue;
            }
            Sample sample;
            sample.start = i * settings_.period;
            sample.stop = sample.start + settings_.period;
            if (settings_.paced) {
                std::unique_lock lock(mutex_);
                const auto due = start + std::chrono::nanoseconds(sample.start * 100);
                if (doneChanged_.wait_until(lock, due, [this] { return quit_; })) {
                    break;
                }
            } else if (quitting()) {
                break;
            }
            paintFrame(settings_, i, frame);
            sample.data = frame.data();
            sample.length = uint32_t(frame.size());
            const HRESULT hr = out_.deliver(sample);
            HRESULT none = com::S_OK;
            if (com::failed(hr)) {
                deliveryError_.compare_exchange_strong(none, hr);
            }
            ++delivered_;
        }
        out_.deliverEndOfStream();
        std::lock_guard lock(mutex_);
        done_ = true;
        doneChanged_.notify_all();
    }
    bool quitting() {
        std::lock_guard lock(mutex_);
        return quit_;
    }
    void stopThread() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        doneChanged_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    const VideoSourceSettings settings_;
    Out out_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable doneChanged_;
    bool done_ = false;
    bool quit_ = false;
    std::atomic<int> delivered_{0};
    std::atomic<HRESULT> deliveryError_{com::S_OK};
};

}  // namespace media::test
