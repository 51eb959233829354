#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "media/base_filter.h"

namespace vxcam::test {

inline constexpr com::CLSID kSampleSinkClass = {
    0x7E57F11E, 0x5111, 0x4B1D, {0x9A, 0x33, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60}};

// What the sink kept of one sample.
struct SampleRecord {
    uint32_t length;
    int64_t start;
    int64_t stop;
    bool discontinuity;
    bool blank;  // every byte zero
};

// A sink with one input pin that takes any type and keeps a record of every sample. It
// notes samples that arrive once it has stopped (the graph stops it after the sources).
class SampleSink final : public media::BaseFilter {
public:
    SampleSink() : BaseFilter(kSampleSinkClass), in_(*this) { in_.records.reserve(256); }
    std::vector<media::BasePin*> pins() override { return {&in_}; }
    media::BasePin& in() { return in_; }

    // Waits until `count` samples have arrived since the last clear, at most `limit`.
    bool waitFor(size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(in_.mutex);
        return in_.arrived.wait_for(lock, limit, [&] { return in_.records.size() >= count; });
    }
    std::vector<SampleRecord> records() {
        std::lock_guard lock(in_.mutex);
        return in_.records;
    }
    void clear() {
        std::lock_guard lock(in_.mutex);
        in_.records.clear();
    }
    uint32_t lateSamples() const { return in_.late.load(); }

protected:
    com::HRESULT onPause() override {
        in_.stopped = false;
        return com::S_OK;
    }
    com::HRESULT onStop() override {
        in_.stopped = true;
        return com::S_OK;
    }

private:
    struct In final : public media::BasePin {
        explicit In(BaseFilter& f) : BasePin(f, media::PINDIR_INPUT, u"Input") {}
        com::HRESULT checkMediaType(const media::AM_MEDIA_TYPE&) override { return com::S_OK; }
        com::HRESULT receive(const media::Sample& sample) override {
            if (stopped) {
                ++late;
            }
            bool blank = true;
            for (uint32_t i = 0; i < sample.length && blank; ++i) {
                blank = sample.data[i] == 0;
            }
            {
                std::lock_guard lock(mutex);
                records.push_back(
                    {sample.length, sample.start, sample.stop, sample.discontinuity, blank});
            }
            arrived.notify_all();
            return com::S_OK;
        }

        std::mutex mutex;
        std::condition_variable arrived;
        std::vector<SampleRecord> records;
        std::atomic<bool> stopped{true};
        std::atomic<uint32_t> late{0};
    };

    In in_;
};

}  // namespace vxcam::test
