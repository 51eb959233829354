#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "com/guid.h"
#include "ui/property_page.h"
#include "ui/window.h"

// The property frame: a modal window with one tab per page, shown for a set of objects.
// There is no screen; the frame is a window of the model, and what a user would do in it
// (switch tabs, work a page's controls, press OK, Cancel or Apply) is a script the process
// sets. Without a script the frame is closed at once with Cancel, as by a user who looked
// and changed nothing.
namespace ui {

enum class FrameButton { Ok, Cancel };

// The open frame as its script sees it.
class PropertyFrame {
public:
    struct Page {
        com::CLSID clsid;
        com::ComPtr<IPropertyPage> page;
        std::u16string title;
        SIZE size;
    };

    const std::u16string& caption() const { return caption_; }
    HWND owner() const { return owner_; }
    // The frame's window while the script runs, and where it was placed.
    HWND window() const { return window_; }
    RECT rect() const { return rect_; }
    uint32_t locale() const { return locale_; }
    const std::vector<com::IUnknown*>& objects() const { return objects_; }
    const std::vector<Page>& pages() const { return pages_; }
    // The page whose tab is showing; it is active, the others are not.
    size_t activePage() const { return active_; }
    // Where a page sits in the frame's window.
    RECT pageRect() const { return pageRect_; }

    // Switches tabs: deactivates the active page and activates page `i`.
    com::HRESULT select(size_t i);
    // The Apply button: every page that reports changes applies them. The first failure, else
    // S_OK.
    com::HRESULT apply();
    // Pages that have told the site their state changed since the last apply.
    bool changed() const { return changed_; }

private:
    friend class PropertyFrameRun;
    std::u16string caption_;
    HWND owner_ = nullptr;
    HWND window_ = nullptr;
    RECT rect_{};
    RECT pageRect_{};
    uint32_t locale_ = 0;
    std::vector<com::IUnknown*> objects_;
    std::vector<Page> pages_;
    size_t active_ = 0;
    bool shown_ = false;  // the active page is activated
    bool changed_ = false;
};

using PropertyFrameScript = std::function<FrameButton(PropertyFrame& frame)>;

// Replaces the process's script; an empty function restores the default (Cancel).
void setPropertyFrameScript(PropertyFrameScript script);

// Shows the frame for `objects` with the pages of the classes `pages`, created in-process
// through the component runtime. Each page gets a site (which answers `locale`, or the
// user's default for 0), the objects, and a tab; the first is activated and shown. When
// the script closes the frame with OK, the pages apply their changes; then each page is
// deactivated and given no objects and no site, and released. S_OK once the frame has been
// closed; E_POINTER for a missing array; the creation failure of a page, with nothing shown;
// E_INVALIDARG for no page at all; a page that cannot be activated, once the pages have
// been released. `x` and `y` place the frame in the owner's client area
// (on the screen without an owner).
com::HRESULT OleCreatePropertyFrame(HWND owner, uint32_t x, uint32_t y, const char16_t* caption,
                                    uint32_t objectCount, com::IUnknown** objects,
                                    uint32_t pageCount, const com::CLSID* pages, uint32_t locale,
                                    uint32_t reserved, void* reservedPointer);

}  // namespace ui
