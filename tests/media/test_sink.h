#pragma once

// A sink filter for tests: one input pin ("In") of a major type that keeps what arrives
// (every sample's bytes and times, the end of the stream). It can be held: a held sink
// blocks in receive, as a slow renderer would, until it is released.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "media/base_filter.h"

namespace media::test {

inline constexpr com::CLSID kTestSink = {0x7E57F11E, 4, 4, {4, 4, 4, 4, 4, 4, 4, 4}};

struct ReceivedSample {
    std::vector<uint8_t> data;
    int64_t start = 0;
    int64_t stop = 0;
};

class TestSink final : public BaseFilter {
public:
    explicit TestSink(com::GUID majorType) : BaseFilter(kTestSink), in_(*this, majorType) {}

    std::vector<BasePin*> pins() override { return {&in_}; }
    BasePin& input() { return in_; }

    // Receives block from now on until release().
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    // Waits until `done` holds for what arrived, at most `limit`.
    bool waitFor(const std::function<bool(const std::vector<ReceivedSample>&, bool ended)>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return done(samples_, ended_); });
    }
    // Waits until a receive is blocked on the hold.
    bool waitBlocked(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return blocked_; });
    }
    std::vector<ReceivedSample> samples() {
        std::lock_guard lock(mutex_);
        return samples_;
    }
    bool ended() {
        std::lock_guard lock(mutex_);
        return ended_;
    }

private:
    class In final : public BasePin {
    public:
        In(TestSink& sink, com::GUID majorType) : BasePin(sink, PINDIR_INPUT, u"In"), sink_(sink), major_(majorType) {}

    protected:
        HRESULT checkMediaType(const AM_MEDIA_TYPE& type) override {
            return type.majortype == major_ ? com::S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        }
        HRESULT receive(const Sample& sample) override { return sink_.take(sample); }
        void endOfStream() override { sink_.end(); }

    private:
        TestSink& sink_;
        com::GUID major_;
    };

    HRESULT take(const Sample& sample) {
        std::unique_lock lock(mutex_);
        if (held_) {
            blocked_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return !held_; });
            blocked_ = false;
        }
        samples_.push_back(ReceivedSample{std::vector<uint8_t>(sample.data, sample.data + sample.length),
                                          sample.start, sample.stop});
        changed_.notify_all();
        return com::S_OK;
    }
    void end() {
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

    In in_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ReceivedSample> samples_;
    bool ended_ = false;
    bool held_ = false;
    bool blocked_ = false;
};

// The pin of `filter` called `name`, or null.
inline com::ComPtr<IPin> pinNamed(IBaseFilter* filter, const std::u16string& name) {
    com::ComPtr<IEnumPins> pins;
    if (com::failed(filter->EnumPins(pins.put()))) {
        return nullptr;
    }
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == com::S_OK) {
        auto held = com::ComPtr<IPin>::adopt(pin);
        PIN_INFO info{};
        held->QueryPinInfo(&info);
        if (info.pFilter != nullptr) {
            info.pFilter->Release();
        }
        if (name == info.achName) {
            return held;
        }
    }
    return nullptr;
}

}  // namespace media::test
