/*
 * Holds the run and end-of-stream flags behind the renderer's single EC_COMPLETE report, and
 * routes the input pin's calls to the subclass hooks and to the count of rendered samples. onRun
 * and endOfStream each set their flag and call completeIfDue, so whichever of them comes second
 * sends the report. onStop clears all three flags.
 */
#include "media/base_renderer.h"

#include "media/window_interfaces.h"

namespace media {

BaseRenderer::BaseRenderer(const com::CLSID& clsid) : BaseFilter(clsid), input_(*this) {}

HRESULT BaseRenderer::onRun(int64_t) {
    std::unique_lock lock(mutex_);
    running_ = true;
    completeIfDue(lock);
    return com::S_OK;
}

HRESULT BaseRenderer::onPause() {
    std::lock_guard lock(mutex_);
    running_ = false;
    return com::S_OK;
}

HRESULT BaseRenderer::onStop() {
    std::lock_guard lock(mutex_);
    running_ = false;
    ended_ = false;
    reported_ = false;
    return com::S_OK;
}

void BaseRenderer::endOfStream() {
    std::unique_lock lock(mutex_);
    ended_ = true;
    completeIfDue(lock);
}

// reported_ is set while still locked, so two racing callers can't both notify.
void BaseRenderer::completeIfDue(std::unique_lock<std::mutex>& lock) {
    if (!running_ || !ended_ || reported_) {
        return;
    }
    reported_ = true;
    lock.unlock();  // the graph's sink may call back into the filter
    IFilterGraph* graph = this->graph();
    if (graph == nullptr) {
        return;
    }
    com::ComPtr<IMediaEventSink> events;
    if (com::succeeded(graph->QueryInterface(IMediaEventSink::kIid, events.putVoid())) && events) {
        // The filter passes itself as the event's parameter.
        events->Notify(EC_COMPLETE, com::S_OK,
                       reinterpret_cast<intptr_t>(static_cast<IBaseFilter*>(this)));
    }
}

// ---------------------------------------------------------------------------------------
// Input

BaseRenderer::InputPin::InputPin(BaseRenderer& filter)
    : BasePin(filter, PINDIR_INPUT, u"Input"), owner_(filter) {}

HRESULT BaseRenderer::InputPin::checkMediaType(const AM_MEDIA_TYPE& type) {
    return com::succeeded(owner_.checkInputType(type)) ? com::S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT BaseRenderer::InputPin::completeConnect(const AM_MEDIA_TYPE& type) {
    return owner_.inputConnected(&type);
}

void BaseRenderer::InputPin::breakConnect() { owner_.inputConnected(nullptr); }

HRESULT BaseRenderer::InputPin::receive(const Sample& sample) {
    // Samples are taken while paused or running, and only samples that render successfully are
    // counted.
    if (owner_.state() == State_Stopped) {
        return VFW_E_WRONG_STATE;
    }
    const HRESULT hr = owner_.render(sample);
    if (com::succeeded(hr)) {
        ++owner_.rendered_;
    }
    return hr;
}

void BaseRenderer::InputPin::endOfStream() { owner_.endOfStream(); }

}  // namespace media
