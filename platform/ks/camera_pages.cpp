/*
 * Keeps two process-wide registries under one mutex: property-page classes in registration order,
 * and one handler class per property set. cameraPageList filters the pages with classRegistered
 * while locked and allocates the task-memory list after; createPropertyHandlers copies the handler
 * list while locked and creates the objects outside the lock, so handler construction never runs
 * with it held.
 */
#include "ks/camera_pages.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "com/com_runtime.h"

namespace ks {
namespace {

// Function-local statics make the mutex and both lists exist on first use, whatever the order of
// static initialisation.
std::mutex& pagesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<com::CLSID>& registeredPages() {
    static std::vector<com::CLSID> pages;
    return pages;
}

struct Handler {
    com::GUID set;
    com::CLSID clsid;
};

std::vector<Handler>& registeredHandlers() {
    static std::vector<Handler> handlers;
    return handlers;
}

}  // namespace

void registerCameraPropertyPage(const com::CLSID& page) {
    std::lock_guard lock(pagesMutex());
    auto& pages = registeredPages();
    // The linear search keeps the list free of repeats and in the order classes were first
    // registered.
    if (std::find(pages.begin(), pages.end(), page) == pages.end()) {
        pages.push_back(page);
    }
}

void unregisterCameraPropertyPage(const com::CLSID& page) {
    std::lock_guard lock(pagesMutex());
    auto& pages = registeredPages();
    pages.erase(std::remove(pages.begin(), pages.end(), page), pages.end());
}

com::HRESULT cameraPageList(media::CAUUID* pages) {
    if (pages == nullptr) {
        return com::E_POINTER;
    }
    std::vector<com::CLSID> usable;
    {
        std::lock_guard lock(pagesMutex());
        for (const com::CLSID& page : registeredPages()) {
            if (com::classRegistered(page)) {
                usable.push_back(page);
            }
        }
    }
    // The count is zeroed first, so a failed allocation leaves an empty list alongside
    // E_OUTOFMEMORY.
    pages->cElems = 0;
    pages->pElems = static_cast<com::GUID*>(com::CoTaskMemAlloc(usable.size() * sizeof(com::GUID)));
    if (pages->pElems == nullptr) {
        return com::E_OUTOFMEMORY;
    }
    std::copy(usable.begin(), usable.end(), pages->pElems);
    pages->cElems = static_cast<uint32_t>(usable.size());
    return com::S_OK;
}

void registerPropertyHandler(const com::GUID& set, const com::CLSID& handler) {
    std::lock_guard lock(pagesMutex());
    auto& handlers = registeredHandlers();
    // A set already present keeps its place and only its class changes, so each set has at most
    // one handler.
    for (Handler& h : handlers) {
        if (h.set == set) {
            h.clsid = handler;
            return;
        }
    }
    handlers.push_back({set, handler});
}

void unregisterPropertyHandler(const com::GUID& set) {
    std::lock_guard lock(pagesMutex());
    auto& handlers = registeredHandlers();
    handlers.erase(std::remove_if(handlers.begin(), handlers.end(), [&](const Handler& h) { return h.set == set; }),
                   handlers.end());
}

std::vector<com::ComPtr<com::IUnknown>> createPropertyHandlers(com::IUnknown* outer) {
    std::vector<Handler> handlers;
    {
        std::lock_guard lock(pagesMutex());
        handlers = registeredHandlers();
    }
    std::vector<com::ComPtr<com::IUnknown>> made;
    for (const Handler& h : handlers) {
        com::ComPtr<com::IUnknown> inner;
        // Each handler is created aggregated with outer and asked for IUnknown, as aggregation
        // requires; a failure or an empty result is skipped and the remaining handlers are still
        // made.
        if (com::succeeded(com::CoCreateInstance(h.clsid, outer, com::CLSCTX_INPROC_SERVER, com::IUnknown::kIid,
                                                 inner.putVoid())) &&
            inner) {
            made.push_back(std::move(inner));
        }
    }
    return made;
}

}  // namespace ks
