#include "ks/camera_devices.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "ks/capture_filter.h"
#include "media/device_enumeration.h"

namespace ks {
namespace {

// A registered camera, shared by its bind function (and so by every moniker of it) and
// counted by every filter made from it.
struct RegisteredCamera {
    explicit RegisteredCamera(sc::Adapter& a) : adapter(a) {}
    sc::Adapter& adapter;
    std::mutex mutex;  // withdrawn, and a bind against the withdrawal
    bool withdrawn = false;
    std::atomic<size_t> filters{0};
};

struct Registrations {
    std::mutex mutex;
    std::map<DeviceId, std::shared_ptr<RegisteredCamera>> cameras;
};

Registrations& registrations() {
    static Registrations instance;
    return instance;
}

std::shared_ptr<RegisteredCamera> find(DeviceId id) {
    Registrations& r = registrations();
    std::lock_guard lock(r.mutex);
    const auto it = r.cameras.find(id);
    return it != r.cameras.end() ? it->second : nullptr;
}

com::HRESULT bind(const std::shared_ptr<RegisteredCamera>& camera, const com::IID& iid,
                  void** object) {
    {
        std::lock_guard lock(camera->mutex);
        if (camera->withdrawn) {
            return com::E_FAIL;
        }
        ++camera->filters;
    }
    // The filter's anchor counts it among the camera's live filters until it goes.
    std::shared_ptr<const void> anchor(nullptr, [camera](const void*) { --camera->filters; });
    com::ComPtr<CaptureFilter> filter;
    const com::HRESULT created = CaptureFilter::create(camera->adapter, std::move(anchor), filter);
    if (com::failed(created)) {
        return created;  // the anchor has gone, and the count is back
    }
    return filter->QueryInterface(iid, object);
}

}  // namespace

DeviceId registerCamera(sc::Adapter& adapter, std::u16string friendlyName) {
    auto camera = std::make_shared<RegisteredCamera>(adapter);
    const DeviceId id = media::addDevice(
        media::CLSID_VideoInputDeviceCategory, std::move(friendlyName),
        [camera](const com::IID& iid, void** object) { return bind(camera, iid, object); });
    Registrations& r = registrations();
    std::lock_guard lock(r.mutex);
    r.cameras[id] = std::move(camera);
    return id;
}

size_t unregisterCamera(DeviceId id) {
    std::shared_ptr<RegisteredCamera> camera;
    {
        Registrations& r = registrations();
        std::lock_guard lock(r.mutex);
        const auto it = r.cameras.find(id);
        if (it == r.cameras.end()) {
            return 0;
        }
        camera = std::move(it->second);
        r.cameras.erase(it);
    }
    media::removeDevice(id);
    std::lock_guard lock(camera->mutex);
    camera->withdrawn = true;
    return camera->filters.load();
}

size_t liveFilters(DeviceId id) {
    const std::shared_ptr<RegisteredCamera> camera = find(id);
    if (camera == nullptr) {
        return 0;
    }
    return camera->filters.load();
}

}  // namespace ks
