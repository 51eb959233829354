/*
 * Runs a property frame with no screen. OleCreatePropertyFrame fills a PropertyFrame through a
 * PropertyFrameRun, which creates the pages, gives each a FrameSite and the objects, sizes and
 * creates the frame window and activates the first page. The process-wide script then drives the
 * frame and picks OK or Cancel. OK applies dirty pages, and the run then unhooks and releases the
 * pages and destroys the window. Sites share the frame's changed_ flag through a pointer that
 * close() clears.
 */
#include "ui/property_frame.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "com/com_object.h"
#include "com/com_runtime.h"

namespace ui {
namespace {

using com::HRESULT;
using com::S_OK;

// The frame's layout around its pages, in pixels: a margin, the tab strip above the pages
// and the row of OK, Cancel and Apply below them.
constexpr int32_t kMargin = 7;
constexpr int32_t kTabStrip = 24;
// With these, 397 x 568 pixel pages make a frame 411 wide (397 + 2 * 7) and 631 tall (24 + 568 +
// 39).
constexpr int32_t kButtonRow = 8 + 23 + 8;

std::mutex& scriptMutex() {
    static std::mutex mutex;
    return mutex;
}

PropertyFrameScript& script() {
    static PropertyFrameScript current;
    return current;
}

}  // namespace

// The site the frame gives each page: it reports the frame's locale and hears of changes.
class FrameSite final : public com::ComObject<IPropertyPageSite> {
public:
    FrameSite(bool* changed, uint32_t locale) : changed_(changed), locale_(locale) {}

    HRESULT OnStatusChange(uint32_t flags) override {
        // Only the dirty flag marks the frame changed, and nothing is written once the site is
        // detached.
        if (changed_ != nullptr && (flags & PROPPAGESTATUS_DIRTY) != 0) {
            *changed_ = true;
        }
        return S_OK;
    }
    HRESULT GetLocaleID(uint32_t* locale) override {
        if (locale == nullptr) {
            return com::E_POINTER;
        }
        *locale = locale_ != 0 ? locale_ : LOCALE_USER_DEFAULT;
        return S_OK;
    }
    HRESULT GetPageContainer(com::IUnknown** container) override {
        if (container != nullptr) {
            *container = nullptr;
        }
        return com::E_NOTIMPL;
    }
    HRESULT TranslateAccelerator(MSG*) override { return com::S_FALSE; }

    // The frame is closing: a page that keeps its site past that reaches nothing.
    void detach() { changed_ = nullptr; }

private:
    bool* changed_;
    const uint32_t locale_;
};

// One showing of the frame, from the pages' creation to their release.
class PropertyFrameRun {
public:
    explicit PropertyFrameRun(PropertyFrame& frame) : frame_(frame) {}
    // Closing from the destructor releases the pages on every early return of
    // OleCreatePropertyFrame; closed_ turns the second call after finish into nothing.
    ~PropertyFrameRun() { close(); }
    PropertyFrameRun(const PropertyFrameRun&) = delete;
    PropertyFrameRun& operator=(const PropertyFrameRun&) = delete;

    void describe(HWND owner, const char16_t* caption, uint32_t locale, com::IUnknown** objects,
                  uint32_t count) {
        frame_.caption_ = caption != nullptr ? caption : u"";
        frame_.owner_ = owner;
        frame_.locale_ = locale;
        frame_.objects_.assign(objects, objects + count);
    }

    // Every page is created before any gets a site, so a creation failure returns with no page
    // touched; a success code with a null page becomes E_FAIL.
    HRESULT open(const com::CLSID* classes, uint32_t count, int32_t x, int32_t y) {
        for (uint32_t i = 0; i < count; ++i) {
            PropertyFrame::Page entry{classes[i], {}, {}, {0, 0}};
            const HRESULT hr = com::createInstance(classes[i], entry.page);
            if (com::failed(hr) || !entry.page) {
                return com::failed(hr) ? hr : com::E_FAIL;
            }
            frame_.pages_.push_back(std::move(entry));
        }
        for (PropertyFrame::Page& entry : frame_.pages_) {
            auto site = com::makeComObject<FrameSite>(&frame_.changed_, frame_.locale_);
            sites_.push_back(site);
            entry.page->SetPageSite(site.get());
            entry.page->SetObjects(static_cast<uint32_t>(frame_.objects_.size()),
                                   frame_.objects_.data());
            PROPPAGEINFO info{};
            info.cb = sizeof(info);
            // Title and size are kept only when GetPageInfo succeeds, else the page keeps an empty
            // title and a 0 x 0 size; info was zeroed, so string pointers the page leaves unset
            // are null.
            if (com::succeeded(entry.page->GetPageInfo(&info))) {
                if (info.pszTitle != nullptr) {
                    entry.title = info.pszTitle;
                }
                entry.size = info.size;
            }
            com::CoTaskMemFree(info.pszTitle);
            com::CoTaskMemFree(info.pszDocString);
            com::CoTaskMemFree(info.pszHelpFile);
        }
        SIZE largest{0, 0};
        for (const PropertyFrame::Page& entry : frame_.pages_) {
            largest.cx = std::max(largest.cx, entry.size.cx);
            largest.cy = std::max(largest.cy, entry.size.cy);
        }
        RECT origin{0, 0, 0, 0};
        // Without an owner the offsets count from 0,0; with one, from the top-left of the owner's
        // window rectangle.
        if (frame_.owner_ != nullptr) {
            GetWindowRect(frame_.owner_, &origin);
        }
        const int32_t width = largest.cx + 2 * kMargin;
        const int32_t height = kTabStrip + largest.cy + kButtonRow;
        frame_.rect_ = {origin.left + x, origin.top + y, origin.left + x + width,
                        origin.top + y + height};
        frame_.window_ = CreateWindowModel(nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE, frame_.rect_);
        // In the frame window's coordinates: below the tab strip, inside the left margin, sized to
        // the largest page.
        frame_.pageRect_ = {kMargin, kTabStrip, kMargin + largest.cx, kTabStrip + largest.cy};
        return frame_.select(0);
    }

    void finish(FrameButton button) {
        if (button == FrameButton::Ok) {
            frame_.apply();
        }
        close();
    }

private:
    void close() {
        if (closed_) {
            return;
        }
        closed_ = true;
        for (size_t i = 0; i < frame_.pages_.size(); ++i) {
            IPropertyPage* page = frame_.pages_[i].page.get();
            // Pages past sites_.size() never got a site or objects, as after a creation failure,
            // so they are only released; only the active page, and only while shown, is
            // deactivated.
            if (i < sites_.size()) {
                if (frame_.shown_ && i == frame_.active_) {
                    page->Deactivate();
                    frame_.shown_ = false;
                }
                page->SetObjects(0, nullptr);
                page->SetPageSite(nullptr);
            }
        }
        for (auto& site : sites_) {
            site->detach();
        }
        frame_.pages_.clear();
        sites_.clear();
        if (frame_.window_ != nullptr) {
            DestroyWindow(frame_.window_);
        }
    }

    PropertyFrame& frame_;
    std::vector<com::ComPtr<FrameSite>> sites_;
    bool closed_ = false;
};

HRESULT PropertyFrame::select(size_t i) {
    if (i >= pages_.size()) {
        return com::E_INVALIDARG;
    }
    if (window_ == nullptr) {
        return com::E_UNEXPECTED;
    }
    // Selecting the active, shown page does nothing. active_ moves before Activate, so after a
    // failed activation it names the new page with shown_ false, and selecting it again retries.
    if (i != active_ || !shown_) {
        if (shown_) {
            pages_[active_].page->Deactivate();
            shown_ = false;
        }
        active_ = i;
        const HRESULT hr = pages_[i].page->Activate(window_, &pageRect_, 1);
        if (com::failed(hr)) {
            return hr;
        }
        shown_ = true;
        pages_[i].page->Show(static_cast<uint32_t>(SW_SHOW));
    }
    return S_OK;
}

HRESULT PropertyFrame::apply() {
    HRESULT first = S_OK;
    for (const Page& entry : pages_) {
        // Only an exact S_OK from IsPageDirty counts as dirty; each dirty page applies even after
        // an earlier failure, and changed_ is cleared either way.
        if (entry.page->IsPageDirty() != S_OK) {
            continue;
        }
        const HRESULT hr = entry.page->Apply();
        if (com::failed(hr) && first == S_OK) {
            first = hr;
        }
    }
    changed_ = false;
    return first;
}

void setPropertyFrameScript(PropertyFrameScript replacement) {
    std::lock_guard lock(scriptMutex());
    script() = std::move(replacement);
}

HRESULT OleCreatePropertyFrame(HWND owner, uint32_t x, uint32_t y, const char16_t* caption,
                               uint32_t objectCount, com::IUnknown** objects, uint32_t pageCount,
                               const com::CLSID* pages, uint32_t locale, uint32_t, void*) {
    // Pointers are checked before the count, so null pages with a nonzero count give E_POINTER
    // while a zero count gives E_INVALIDARG.
    if ((objectCount > 0 && objects == nullptr) || (pageCount > 0 && pages == nullptr)) {
        return com::E_POINTER;
    }
    if (pageCount == 0) {
        return com::E_INVALIDARG;
    }
    PropertyFrame frame;
    PropertyFrameRun run(frame);
    run.describe(owner, caption, locale, objects, objectCount);
    const HRESULT hr = run.open(pages, pageCount, static_cast<int32_t>(x), static_cast<int32_t>(y));
    if (com::failed(hr)) {
        return hr;
    }
    PropertyFrameScript current;
    {
        // The script is copied under the lock and called outside it, so it may replace the script
        // while it runs.
        std::lock_guard lock(scriptMutex());
        current = script();
    }
    const FrameButton button = current ? current(frame) : FrameButton::Cancel;
    run.finish(button);
    return S_OK;
}

}  // namespace ui
