/*
 * Keeps the application's name under a mutex and shows message boxes captioned with a copy of it.
 */
#include "ui/afx.h"

#include <mutex>

#include "ui/message_box.h"

namespace ui {
namespace {

std::mutex nameMutex;
std::string appName;

}  // namespace

void AfxSetAppName(const char* name) {
    std::lock_guard lock(nameMutex);
    // A null name clears the name to empty.
    appName = name != nullptr ? name : "";
}

std::string AfxGetAppName() {
    std::lock_guard lock(nameMutex);
    return appName;
}

int32_t AfxMessageBox(const char* text) {
    const std::string caption = AfxGetAppName();
    return MessageBoxA(nullptr, text, caption.c_str(), MB_OK);
}

}  // namespace ui
