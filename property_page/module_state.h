#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "com/com_ptr.h"
#include "com/unknown.h"
#include "ui/window.h"

namespace vxprop {

class SettingsPage;

// What the module keeps for all its objects: the count of live objects and of server locks
// (whether it may be unloaded), the device the pages talk to, and the table that finds a
// page from its dialog window.
//
// The device is the outer object of the last page created aggregated (by the streaming
// proxy, which is the device's capture filter). The slot does not hold a reference: the
// filter owns that page, so a counted reference would keep filter and page alive for ever.
// The page clears the slot when it goes, and whoever uses the device takes a reference for
// the time of the use.
class ModuleState {
public:
    static constexpr size_t kPageWindows = 16;

    static ModuleState& instance();

    void objectCreated();
    void objectDestroyed();
    void lockServer(bool lock);
    // No object lives and no lock is held.
    bool canUnload() const;
    int32_t liveObjects() const;

    void setDevice(com::IUnknown* device);
    // Clears the slot when it still names `device`.
    void forgetDevice(com::IUnknown* device);
    // The device, with a reference for the caller; null when there is none.
    com::ComPtr<com::IUnknown> device() const;

    // Enters (window, page) in the first empty entry; false when all are taken.
    bool enterWindow(ui::HWND window, SettingsPage* page);
    SettingsPage* pageOf(ui::HWND window) const;
    void removeWindow(ui::HWND window);

private:
    ModuleState() = default;

    mutable std::mutex mutex_;
    int32_t objects_ = 0;
    int32_t locks_ = 0;
    com::IUnknown* device_ = nullptr;
    struct Entry {
        ui::HWND window = nullptr;
        SettingsPage* page = nullptr;
    };
    std::array<Entry, kPageWindows> windows_{};
};

}  // namespace vxprop
