/*
 * Builds the capture filter from the driver's stream descriptions and fans its state changes out
 * to the pins. create asks the adapter for the streams before any object exists, so a driver
 * failure yields only an HRESULT. The constructor makes one pin per stream, opens a device handle
 * and aggregates the registered property-set handlers; pause, run and stop go to the pins in
 * stream order.
 */
#include "ks/capture_filter.h"

#include "ks/camera_pages.h"
#include "ks/device_handles.h"
#include "ks/driver_status.h"
#include "streamclass/stream_class_host.h"

namespace ks {

using com::HRESULT;

HRESULT CaptureFilter::create(sc::Adapter& adapter, std::shared_ptr<const void> anchor,
                              com::ComPtr<CaptureFilter>& filter) {
    // Emptied first, so the caller never keeps an older filter when this call fails.
    filter.reset();
    std::vector<StreamDescription> streams;
    const NTSTATUS status = describeOutputStreams(adapter, streams);
    if (status != STATUS_SUCCESS) {
        return hresultFromStatus(status);
    }
    filter = com::makeComObject<CaptureFilter>(adapter, std::move(streams), std::move(anchor));
    return com::S_OK;
}

CaptureFilter::CaptureFilter(sc::Adapter& adapter, std::vector<StreamDescription> streams,
                             std::shared_ptr<const void> anchor)
    : BaseFilter(CLSID_CameraCaptureFilter), anchor_(std::move(anchor)) {
    for (StreamDescription& stream : streams) {
        pins_.push_back(std::make_unique<CapturePin>(*this, adapter, std::move(stream)));
    }
    handle_ = DeviceHandles::open(adapter);
    // Cast through IBaseFilter to choose one IUnknown among the filter's several bases as the
    // handlers' outer object.
    handlers_ = createPropertyHandlers(static_cast<com::IUnknown*>(static_cast<media::IBaseFilter*>(this)));
}

CaptureFilter::~CaptureFilter() {
    // The handlers are released before the handle closes, while the filter they are aggregated
    // with is still whole; pins and anchor go afterwards with the members.
    handlers_.clear();
    DeviceHandles::close(handle_);
}

HRESULT CaptureFilter::GetPages(media::CAUUID* pages) { return cameraPageList(pages); }

HRESULT CaptureFilter::queryOther(com::REFIID iid, void** object) {
    if (iid == IKsObject::kIid) {
        *object = static_cast<IKsObject*>(this);
    } else if (iid == media::ISpecifyPropertyPages::kIid) {
        *object = static_cast<media::ISpecifyPropertyPages*>(this);
    } else {
        return BaseFilter::queryOther(iid, object);
    }
    // One AddRef serves either interface, since both share the filter's reference count.
    AddRef();
    return com::S_OK;
}

std::vector<media::BasePin*> CaptureFilter::pins() {
    std::vector<media::BasePin*> list;
    for (const auto& pin : pins_) {
        list.push_back(pin.get());
    }
    return list;
}

CapturePin* CaptureFilter::capturePin(size_t i) const {
    return i < pins_.size() ? pins_[i].get() : nullptr;
}

HRESULT CaptureFilter::onPause() {
    // Read before any pin changes: only a pause from Stopped closes again what it opened on
    // failure, and a pause from Running leaves the streams as they are.
    const bool wasStopped = state() == media::State_Stopped;
    for (const auto& pin : pins_) {
        if (const HRESULT hr = pin->pause(); com::failed(hr)) {
            if (wasStopped) {
                onStop();  // the pins opened so far close again: the filter stays stopped
            }
            return hr;
        }
    }
    return com::S_OK;
}

HRESULT CaptureFilter::onRun(int64_t) {
    for (const auto& pin : pins_) {
        // Stops at the first pin that fails; the pins before it keep running.
        if (const HRESULT hr = pin->run(); com::failed(hr)) {
            return hr;
        }
    }
    return com::S_OK;
}

HRESULT CaptureFilter::onStop() {
    HRESULT result = com::S_OK;
    for (const auto& pin : pins_) {
        // Every pin is asked to stop even after one fails, and the first failure is the result.
        if (const HRESULT hr = pin->stop(); com::failed(hr) && com::succeeded(result)) {
            result = hr;
        }
    }
    return result;
}

}  // namespace ks
