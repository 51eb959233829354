/*
 * Keeps the state shared by every object of the module behind one mutex: the object and
 * server-lock counts, the uncounted device pointer, and the window-to-page table. Pages report
 * their creation and destruction in pairs, name or forget the device, and enter their dialog
 * window on WM_INITDIALOG. The dialog procedure then finds its page through pageOf, and the window
 * is removed before or while it is destroyed.
 */
#include "property_page/module_state.h"

namespace vxprop {

ModuleState& ModuleState::instance() {
    // A function-local static is built on first use, and C++ makes that initialization
    // thread-safe.
    static ModuleState state;
    return state;
}

void ModuleState::objectCreated() {
    std::lock_guard lock(mutex_);
    ++objects_;
}

void ModuleState::objectDestroyed() {
    std::lock_guard lock(mutex_);
    --objects_;
}

void ModuleState::lockServer(bool lock) {
    std::lock_guard guard(mutex_);
    // locks_ can go below zero when unlocks outnumber locks; canUnload treats any count of zero or
    // less as no lock held.
    locks_ += lock ? 1 : -1;
}

bool ModuleState::canUnload() const {
    std::lock_guard lock(mutex_);
    return objects_ == 0 && locks_ <= 0;
}

int32_t ModuleState::liveObjects() const {
    std::lock_guard lock(mutex_);
    return objects_;
}

void ModuleState::setDevice(com::IUnknown* device) {
    std::lock_guard lock(mutex_);
    device_ = device;
}

void ModuleState::forgetDevice(com::IUnknown* device) {
    std::lock_guard lock(mutex_);
    if (device_ == device) {
        device_ = nullptr;
    }
}

com::ComPtr<com::IUnknown> ModuleState::device() const {
    std::lock_guard lock(mutex_);
    // The pointer is read under the lock, so a concurrent forgetDevice cannot clear it while it is
    // being read.
    return com::ComPtr<com::IUnknown>(device_);
}

bool ModuleState::enterWindow(ui::HWND window, SettingsPage* page) {
    std::lock_guard lock(mutex_);
    for (Entry& entry : windows_) {
        // An entry is free when its window is null. With all kPageWindows (16) entries taken, a
        // 17th window is not entered.
        if (entry.window == nullptr) {
            entry = {window, page};
            return true;
        }
    }
    return false;
}

SettingsPage* ModuleState::pageOf(ui::HWND window) const {
    std::lock_guard lock(mutex_);
    for (const Entry& entry : windows_) {
        // A null window never matches, so a free entry is never returned as a page.
        if (entry.window == window && window != nullptr) {
            return entry.page;
        }
    }
    return nullptr;
}

void ModuleState::removeWindow(ui::HWND window) {
    std::lock_guard lock(mutex_);
    for (Entry& entry : windows_) {
        // Clears every entry naming this window, not only the first. A window that is not in the
        // table leaves the table unchanged.
        if (entry.window == window) {
            entry = {};
        }
    }
}

}  // namespace vxprop
