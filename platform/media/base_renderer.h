#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "media/base_filter.h"

// A filter at the end of a stream: one input pin, "Input", whose samples the subclass
// renders. It counts what it renders and reports EC_COMPLETE to its graph (through the
// graph's IMediaEventSink, when the graph offers one) once the stream has ended while the
// filter runs: at the end of stream itself, or when the filter is run after an end of
// stream that came while it was paused. A stop starts the next run afresh.
namespace media {

class BaseRenderer : public BaseFilter {
public:
    std::vector<BasePin*> pins() override { return {&input_}; }
    BasePin& input() { return input_; }
    // Samples rendered since the filter was made.
    uint64_t samplesRendered() const { return rendered_.load(); }

protected:
    explicit BaseRenderer(const com::CLSID& clsid);

    // S_OK for a type the renderer takes.
    virtual HRESULT checkInputType(const AM_MEDIA_TYPE& type) = 0;
    // The input connected (or, with null, disconnected).
    virtual HRESULT inputConnected(const AM_MEDIA_TYPE*) { return com::S_OK; }
    // One sample, on the delivering thread.
    virtual HRESULT render(const Sample& sample) = 0;

    HRESULT onRun(int64_t start) override;
    HRESULT onPause() override;
    HRESULT onStop() override;

private:
    class InputPin final : public BasePin {
    public:
        explicit InputPin(BaseRenderer& filter);

    protected:
        HRESULT checkMediaType(const AM_MEDIA_TYPE& type) override;
        HRESULT completeConnect(const AM_MEDIA_TYPE& type) override;
        void breakConnect() override;
        HRESULT receive(const Sample& sample) override;
        void endOfStream() override;

    private:
        BaseRenderer& owner_;
    };

    void endOfStream();
    // Reports EC_COMPLETE when the stream has ended, the filter runs and it has not yet.
    void completeIfDue(std::unique_lock<std::mutex>& lock);

    InputPin input_;
    std::atomic<uint64_t> rendered_{0};
    std::mutex mutex_;  // the run and end-of-stream flags
    bool running_ = false;
    bool ended_ = false;
    bool reported_ = false;
};

}  // namespace media
