#include "ks/camera_pages.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "com/com_runtime.h"

namespace ks {
namespace {

std::mutex& pagesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<com::CLSID>& registeredPages() {
    static std::vector<com::CLSID> pages;
    return pages;
}

}  // namespace

void registerCameraPropertyPage(const com::CLSID& page) {
    std::lock_guard lock(pagesMutex());
    auto& pages = registeredPages();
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
    pages->cElems = 0;
    pages->pElems = static_cast<com::GUID*>(com::CoTaskMemAlloc(usable.size() * sizeof(com::GUID)));
    if (pages->pElems == nullptr) {
        return com::E_OUTOFMEMORY;
    }
    std::copy(usable.begin(), usable.end(), pages->pElems);
    pages->cElems = static_cast<uint32_t>(usable.size());
    return com::S_OK;
}

}  // namespace ks
