/*
 * Implements the "Format" property page for a pin offering IAMStreamConfig. SetObjects takes the
 * stream config and, when available, the pin. Activate creates the window and reads the list;
 * Select marks a line dirty, and Apply sets it. The list holds the pin's proposed types with
 * sameLine repeats removed, so formats differing only in other fields show once, and the current
 * format's line is preselected. Apply carries the current frame duration over to a new video size.
 * The IStreamFormatPage methods expose the list read at activation; formatPageList names this page
 * as an object's only page.
 */
#include "media/stream_format_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "com/com_object.h"
#include "com/com_ptr.h"
#include "com/com_runtime.h"
#include "media/capture_interfaces.h"
#include "media/filter_interfaces.h"
#include "media/media_type.h"
#include "ui/property_page.h"

namespace media {
namespace {

using com::ComPtr;
using com::HRESULT;
using com::S_OK;

constexpr ui::SIZE kPageSize = {300, 200};
constexpr char16_t kTitle[] = u"Format";

std::string subtypeName(const com::GUID& subtype) {
    if (subtype == MEDIASUBTYPE_RGB24) {
        return "RGB24";
    }
    if (subtype == MEDIASUBTYPE_I420) {
        return "I420";
    }
    if (subtype == MEDIASUBTYPE_PCM) {
        return "PCM";
    }
    // Other subtypes show the four bytes of Data1, lowest first, with unprintable bytes as '?';
    // for example, Data1 0x32595559 gives "YUY2".
    std::string name;
    for (int shift = 0; shift < 32; shift += 8) {
        const char c = static_cast<char>((subtype.Data1 >> shift) & 0xFF);
        name += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return name;
}

std::string describe(const AM_MEDIA_TYPE& type) {
    // snprintf cuts any longer text to fit the buffer and keeps it terminated.
    char text[96];
    if (const VIDEOINFOHEADER* video = videoInfo(type)) {
        std::snprintf(text, sizeof text, "%s %d x %d", subtypeName(type.subtype).c_str(),
                      video->bmiHeader.biWidth, std::abs(video->bmiHeader.biHeight));
        return text;
    }
    if (const WAVEFORMATEX* wave = waveFormat(type)) {
        std::snprintf(text, sizeof text, "%s %u Hz %u-bit %s", subtypeName(type.subtype).c_str(),
                      wave->nSamplesPerSec, wave->wBitsPerSample,
                      wave->nChannels == 1 ? "mono" : wave->nChannels == 2 ? "stereo" : "multi");
        return text;
    }
    return subtypeName(type.subtype);
}

// Whether two types name the same line of the list: the subtype and the picture size, or
// the sound's rate, sample size and channels.
bool sameLine(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
    if (a.majortype != b.majortype || a.subtype != b.subtype) {
        return false;
    }
    const VIDEOINFOHEADER* va = videoInfo(a);
    const VIDEOINFOHEADER* vb = videoInfo(b);
    // Frame duration and other header fields are ignored, so types differing only in them make one
    // line.
    if (va != nullptr && vb != nullptr) {
        return va->bmiHeader.biWidth == vb->bmiHeader.biWidth &&
               std::abs(va->bmiHeader.biHeight) == std::abs(vb->bmiHeader.biHeight);
    }
    const WAVEFORMATEX* wa = waveFormat(a);
    const WAVEFORMATEX* wb = waveFormat(b);
    if (wa != nullptr && wb != nullptr) {
        return wa->nSamplesPerSec == wb->nSamplesPerSec &&
               wa->wBitsPerSample == wb->wBitsPerSample && wa->nChannels == wb->nChannels;
    }
    // Same-subtype types with no readable format on either side count as one line; one readable
    // and one not do not.
    return va == nullptr && vb == nullptr && wa == nullptr && wb == nullptr;
}

class StreamFormatPage final : public com::ComObject<ui::IPropertyPage, IStreamFormatPage> {
public:
    // IPropertyPage
    HRESULT SetPageSite(ui::IPropertyPageSite* site) override {
        // A second site while one is held is refused; null releases the held site.
        if (site != nullptr && site_) {
            return com::E_UNEXPECTED;
        }
        site_ = ComPtr<ui::IPropertyPageSite>(site);
        return S_OK;
    }
    HRESULT Activate(ui::HWND parent, const ui::RECT* rect, int32_t) override {
        if (window_ != nullptr) {
            return com::E_UNEXPECTED;
        }
        if (parent == nullptr || rect == nullptr) {
            return com::E_POINTER;
        }
        window_ = ui::CreateWindowModel(parent, ui::WS_CHILD | ui::WS_VISIBLE, *rect);
        if (window_ == nullptr) {
            return com::E_OUTOFMEMORY;
        }
        // The list is reread on each activation, so it follows the pin's current proposals and
        // clears any unapplied choice.
        readList();
        return S_OK;
    }
    HRESULT Deactivate() override {
        if (window_ == nullptr) {
            return com::E_UNEXPECTED;
        }
        ui::DestroyWindow(window_);
        window_ = nullptr;
        return S_OK;
    }
    HRESULT GetPageInfo(ui::PROPPAGEINFO* info) override {
        if (info == nullptr) {
            return com::E_POINTER;
        }
        // The title comes from the task allocator because PROPPAGEINFO's strings pass to the
        // caller, who frees them.
        auto* title = static_cast<char16_t*>(com::CoTaskMemAlloc(sizeof kTitle));
        if (title == nullptr) {
            return com::E_OUTOFMEMORY;
        }
        std::memcpy(title, kTitle, sizeof kTitle);
        *info = {sizeof(ui::PROPPAGEINFO), title, kPageSize, nullptr, nullptr, 0};
        return S_OK;
    }
    HRESULT SetObjects(uint32_t count, com::IUnknown** objects) override {
        // Earlier objects are dropped first, so a failure below leaves the page with none.
        config_.reset();
        pin_.reset();
        if (count == 0) {
            return S_OK;
        }
        if (objects == nullptr || objects[0] == nullptr) {
            return com::E_POINTER;
        }
        const HRESULT hr = objects[0]->QueryInterface(IAMStreamConfig::kIid, config_.putVoid());
        if (com::failed(hr)) {
            return hr;
        }
        // The pin is optional; without it, readList finds no types and the list stays empty.
        objects[0]->QueryInterface(IPin::kIid, pin_.putVoid());
        return S_OK;
    }
    HRESULT Show(uint32_t) override { return window_ != nullptr ? S_OK : com::E_UNEXPECTED; }
    HRESULT Move(const ui::RECT* rect) override {
        if (rect == nullptr) {
            return com::E_POINTER;
        }
        return window_ != nullptr && ui::MoveWindow(window_, *rect) ? S_OK : com::E_UNEXPECTED;
    }
    HRESULT IsPageDirty() override { return dirty_ ? S_OK : com::S_FALSE; }
    HRESULT Apply() override {
        if (!dirty_) {
            return S_OK;
        }
        // Applying a dirty page needs the stream config and an in-range selection.
        if (!config_ || selection_ < 0 || static_cast<size_t>(selection_) >= list_.size()) {
            return com::E_UNEXPECTED;
        }
        // Copied, so the frame duration set below leaves the list's entry unchanged.
        MediaType chosen = list_[static_cast<size_t>(selection_)];
        AM_MEDIA_TYPE* current = nullptr;
        if (config_->GetFormat(&current) == S_OK && current != nullptr) {
            const VIDEOINFOHEADER* was = videoInfo(*current);
            VIDEOINFOHEADER* will = videoInfo(chosen.get());
            // The current frame duration is carried to the chosen type, so changing size keeps the
            // frame rate; a zero duration, or a non-video type, keeps the listed one.
            if (was != nullptr && will != nullptr && was->AvgTimePerFrame > 0) {
                will->AvgTimePerFrame = was->AvgTimePerFrame;
            }
            // The returned type is this page's to free, whatever its kind.
            deleteMediaType(current);
        }
        const HRESULT hr = config_->SetFormat(&chosen.get());
        // On failure the page stays dirty, so the same choice can be applied again.
        if (com::succeeded(hr)) {
            dirty_ = false;
        }
        return hr;
    }
    HRESULT Help(const char16_t*) override { return com::E_NOTIMPL; }
    HRESULT TranslateAccelerator(ui::MSG*) override { return com::E_NOTIMPL; }

    // IStreamFormatPage
    HRESULT GetFormatCount(int32_t* count) override {
        if (count == nullptr) {
            return com::E_POINTER;
        }
        *count = static_cast<int32_t>(list_.size());
        return S_OK;
    }
    HRESULT GetFormatText(int32_t index, char* text, int32_t size) override {
        if (text == nullptr || size <= 0) {
            return com::E_POINTER;
        }
        if (index < 0 || static_cast<size_t>(index) >= list_.size()) {
            return com::E_INVALIDARG;
        }
        const std::string line = describe(list_[static_cast<size_t>(index)].get());
        // Text is cut to size - 1 bytes and always terminated; for example, size 8 for "RGB24 640
        // x 480" gives "RGB24 6".
        const size_t n = std::min(line.size(), static_cast<size_t>(size - 1));
        std::memcpy(text, line.data(), n);
        text[n] = '\0';
        return S_OK;
    }
    HRESULT GetSelection(int32_t* index) override {
        if (index == nullptr) {
            return com::E_POINTER;
        }
        *index = selection_;
        return S_OK;
    }
    HRESULT Select(int32_t index) override {
        if (index < 0 || static_cast<size_t>(index) >= list_.size()) {
            return com::E_INVALIDARG;
        }
        // Selecting the current line changes nothing and does not notify the site.
        if (index != selection_) {
            selection_ = index;
            dirty_ = true;
            if (site_) {
                site_->OnStatusChange(ui::PROPPAGESTATUS_DIRTY);
            }
        }
        return S_OK;
    }

private:
    // The pin's proposed types, and the current format's line among them.
    void readList() {
        list_.clear();
        selection_ = -1;
        dirty_ = false;
        if (!pin_) {
            return;
        }
        ComPtr<IEnumMediaTypes> types;
        if (pin_->EnumMediaTypes(types.put()) != S_OK || !types) {
            return;
        }
        AM_MEDIA_TYPE* type = nullptr;
        uint32_t fetched = 0;
        // Only the first type of each sameLine group is copied into the list; every fetched type
        // is freed here either way.
        while (types->Next(1, &type, &fetched) == S_OK && fetched == 1) {
            const bool repeated = std::any_of(list_.begin(), list_.end(), [&](const MediaType& m) {
                return sameLine(m.get(), *type);
            });
            if (!repeated) {
                list_.emplace_back(*type);
            }
            deleteMediaType(type);
        }
        AM_MEDIA_TYPE* current = nullptr;
        // If the current format matches no listed line, or cannot be read, the selection stays -1.
        if (config_ && config_->GetFormat(&current) == S_OK && current != nullptr) {
            for (size_t i = 0; i < list_.size(); ++i) {
                if (sameLine(list_[i].get(), *current)) {
                    selection_ = static_cast<int32_t>(i);
                    break;
                }
            }
            deleteMediaType(current);
        }
    }

    ComPtr<ui::IPropertyPageSite> site_;
    ComPtr<IAMStreamConfig> config_;
    ComPtr<IPin> pin_;
    ui::HWND window_ = nullptr;
    std::vector<MediaType> list_;
    int32_t selection_ = -1;
    bool dirty_ = false;
};

HRESULT createPage(com::IUnknown* outer, com::REFIID iid, void** object) {
    if (outer != nullptr) {
        return com::CLASS_E_NOAGGREGATION;
    }
    return com::makeComObject<StreamFormatPage>()->QueryInterface(iid, object);
}

}  // namespace

void registerStreamFormatPage() { com::registerClass(CLSID_StreamFormatPage, createPage); }

// The caller owns pElems and frees it with the task allocator; on failure cElems is 0 and pElems
// null.
HRESULT formatPageList(CAUUID* pages) {
    if (pages == nullptr) {
        return com::E_POINTER;
    }
    pages->pElems = static_cast<com::GUID*>(com::CoTaskMemAlloc(sizeof(com::GUID)));
    if (pages->pElems == nullptr) {
        pages->cElems = 0;
        return com::E_OUTOFMEMORY;
    }
    pages->pElems[0] = CLSID_StreamFormatPage;
    pages->cElems = 1;
    return S_OK;
}

}  // namespace media
