#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/base_filter.h"

// The Smart Tee: splits one video stream for capture and preview. The input pin ("Input")
// takes any video type; the output pins ("Capture", "Preview") connect, once the input is
// connected, with the input's type only. Every sample goes to Capture on the thread that
// delivered it. Preview gets the same pictures (time stamps kept) from a thread of its
// own, through a single slot: a picture that arrives while the one before has not yet been
// taken replaces it, so a slow preview loses pictures and never holds up the capture.
// The end of the stream goes to both, on Preview after its last picture.
namespace media {

class SmartTee final : public BaseFilter {
public:
    SmartTee();
    ~SmartTee() override;

    // The class's creation function for the component runtime.
    static HRESULT create(com::IUnknown* outer, REFIID iid, void** object);

    std::vector<BasePin*> pins() override;
    BasePin& input();
    BasePin& capture();
    BasePin& preview();
    // Pictures replaced in the preview slot before the preview took them.
    uint64_t previewDropped() const { return dropped_.load(); }

protected:
    HRESULT onPause() override;
    HRESULT onStop() override;

private:
    class InputPin;
    class OutputPin;

    HRESULT receive(const Sample& sample);
    void endOfStream();
    void offerPreview(const Sample& sample);
    void previewLoop();
    void stopPreview();

    std::unique_ptr<InputPin> input_;
    std::unique_ptr<OutputPin> capture_;
    std::unique_ptr<OutputPin> preview_;

    std::mutex mutex_;  // the preview slot and thread
    std::condition_variable wake_;
    std::vector<uint8_t> pending_;     // the picture waiting for the preview
    std::vector<uint8_t> delivering_;  // the one the preview thread hands on
    Sample pendingSample_;
    bool hasPending_ = false;
    bool pendingEnd_ = false;
    bool quit_ = false;
    std::thread thread_;
    std::atomic<uint64_t> dropped_{0};
};

}  // namespace media
