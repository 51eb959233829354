/*
 * Implements the Smart Tee's pins and its preview hand-off. The input pin forwards samples and end
 * of stream to the filter. Each output pin proposes and accepts only the input's exact connection
 * type. receive delivers to Capture synchronously and copies the picture into a one-picture slot
 * under mutex_. A preview thread, started on pause when Preview is connected and joined on stop or
 * destruction, takes the slot and delivers outside the lock. Two byte vectors are swapped rather
 * than copied, so a picture being delivered is never overwritten by the next arrival.
 */
#include "media/smart_tee.h"

#include <cstring>

#include "com/com_runtime.h"
#include "media/filter_classes.h"

namespace media {
namespace {

using com::S_OK;

// Types match only when major type, subtype, format type and every format byte agree; an empty
// format block compares equal without reading pbFormat.
bool sameType(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
    return a.majortype == b.majortype && a.subtype == b.subtype && a.formattype == b.formattype &&
           a.cbFormat == b.cbFormat &&
           (a.cbFormat == 0 || std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0);
}

}  // namespace

class SmartTee::InputPin final : public BasePin {
public:
    explicit InputPin(SmartTee& tee) : BasePin(tee, PINDIR_INPUT, u"Input"), tee_(tee) {}

protected:
    HRESULT checkMediaType(const AM_MEDIA_TYPE& type) override {
        return type.majortype == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT receive(const Sample& sample) override { return tee_.receive(sample); }
    void endOfStream() override { tee_.endOfStream(); }

private:
    SmartTee& tee_;
};

class SmartTee::OutputPin final : public BasePin {
public:
    OutputPin(SmartTee& tee, std::u16string name) : BasePin(tee, PINDIR_OUTPUT, std::move(name)), tee_(tee) {}

protected:
    HRESULT checkMediaType(const AM_MEDIA_TYPE& type) override {
        // Before the input connects there is no type to copy, so the outputs refuse every type and
        // propose none.
        if (!tee_.input().isConnected()) {
            return VFW_E_NOT_CONNECTED;
        }
        return sameType(type, tee_.input().connectionType().get()) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    std::vector<MediaType> mediaTypes() override {
        if (!tee_.input().isConnected()) {
            return {};
        }
        return {tee_.input().connectionType()};
    }

private:
    SmartTee& tee_;
};

SmartTee::SmartTee()
    : BaseFilter(CLSID_SmartTee),
      input_(std::make_unique<InputPin>(*this)),
      capture_(std::make_unique<OutputPin>(*this, u"Capture")),
      preview_(std::make_unique<OutputPin>(*this, u"Preview")) {}

// Joins the preview thread before the members it uses are destroyed.
SmartTee::~SmartTee() { stopPreview(); }

HRESULT SmartTee::create(com::IUnknown* outer, REFIID iid, void** object) {
    if (outer != nullptr) {
        return com::CLASS_E_NOAGGREGATION;
    }
    return com::makeComObject<SmartTee>()->QueryInterface(iid, object);
}

std::vector<BasePin*> SmartTee::pins() { return {input_.get(), capture_.get(), preview_.get()}; }
BasePin& SmartTee::input() { return *input_; }
BasePin& SmartTee::capture() { return *capture_; }
BasePin& SmartTee::preview() { return *preview_; }

HRESULT SmartTee::onPause() {
    // No thread starts here, so offerPreview later finds none and keeps nothing.
    if (!preview_->isConnected()) {
        return S_OK;  // nothing to preview
    }
    std::lock_guard lock(mutex_);
    // A pause after a pause keeps the running thread; only a fresh start clears the slot and the
    // stop flag.
    if (!thread_.joinable()) {
        quit_ = false;
        hasPending_ = false;
        pendingEnd_ = false;
        thread_ = std::thread([this] { previewLoop(); });
    }
    return S_OK;
}

HRESULT SmartTee::onStop() {
    stopPreview();
    return S_OK;
}

void SmartTee::stopPreview() {
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        // The thread is taken out under the lock but joined outside it, because previewLoop needs
        // the lock to see quit_ and return.
        thread.swap(thread_);
    }
    wake_.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
}

HRESULT SmartTee::receive(const Sample& sample) {
    // Upstream sees only the capture result; the preview never affects it.
    const HRESULT captured = capture_->isConnected() ? capture_->deliver(sample) : S_OK;
    if (preview_->isConnected()) {
        offerPreview(sample);
    }
    return captured;
}

void SmartTee::offerPreview(const Sample& sample) {
    {
        std::lock_guard lock(mutex_);
        // Before any pause with Preview connected, or once stopPreview has begun, the picture is
        // not kept.
        if (!thread_.joinable() || quit_) {
            return;  // stopped
        }
        // An untaken picture is overwritten and counted. For example, three pictures arriving
        // during one slow preview delivery count two drops: the first fills the emptied slot and
        // the next two replace it.
        if (hasPending_) {
            dropped_.fetch_add(1);
        }
        // The slot's buffer keeps its capacity: no allocation once pictures are of one size.
        pending_.assign(sample.data, sample.data + sample.length);
        // The sample's other fields, time stamps included, are copied; the preview thread points
        // data at its own buffer.
        pendingSample_ = sample;
        hasPending_ = true;
    }
    wake_.notify_one();
}

void SmartTee::endOfStream() {
    // Capture gets the end at once, on the calling thread.
    capture_->deliverEndOfStream();
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable() || quit_) {
            return;
        }
        pendingEnd_ = true;
    }
    wake_.notify_one();
}

void SmartTee::previewLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // quit_ is checked first, so a stop discards any untaken picture or end.
        wake_.wait(lock, [this] { return quit_ || hasPending_ || pendingEnd_; });
        if (quit_) {
            return;
        }
        if (hasPending_) {
            // The swap hands the picture to delivering_ and the old buffer back to pending_,
            // keeping both capacities.
            std::swap(pending_, delivering_);
            Sample sample = pendingSample_;
            hasPending_ = false;
            lock.unlock();
            sample.data = delivering_.data();
            sample.length = uint32_t(delivering_.size());
            preview_->deliver(sample);
            lock.lock();
            continue;  // a picture that came in meanwhile goes before the end
        }
        // Reached only with no picture pending, so the end follows every picture already offered.
        pendingEnd_ = false;
        lock.unlock();
        preview_->deliverEndOfStream();
        lock.lock();
    }
}

}  // namespace media
