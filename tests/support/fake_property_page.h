/*
 * Provides a property page that writes each call a frame makes into a shared PageLog, and a
 * PageClass guard that registers a class id with the COM runtime. PageClass stores the log and
 * title in one of two static slots chosen by class id. The matching create<N> reads that slot each
 * time the runtime asks for a page. So kFakePageClass and one other id can be live at once, and a
 * second PageClass for an id overwrites the first one's slot.
 */
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "com/com_object.h"
#include "com/com_runtime.h"
#include "ui/property_page.h"

// A property page that records what its frame does to it, for tests of frames and of the
// code that shows them. Its class is registered for the life of a PageClass object; the log
// is shared by every page of the class.
namespace vxcam::test {

inline constexpr com::CLSID kFakePageClass = {0x0FACE0A1, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr com::CLSID kOtherFakePageClass = {0x0FACE0A2, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};

// calls keeps call names in order, for example SetObjects(1) for one object. pagesAlive is pages
// constructed minus pages destroyed, so zero after a frame closes means every page was released.
struct PageLog {
    std::vector<std::string> calls;
    std::vector<com::IUnknown*> objects;  // identities given to SetObjects
    uint32_t locale = 0;
    ui::HWND parent = nullptr;
    // Tests set this flag; IsPageDirty reports it and Apply clears it.
    bool dirty = false;
    int pagesAlive = 0;
};

class FakePropertyPage final : public com::ComObject<ui::IPropertyPage> {
public:
    FakePropertyPage(PageLog& log, std::u16string title) : log_(log), title_(std::move(title)) {
        ++log_.pagesAlive;
    }
    ~FakePropertyPage() override { --log_.pagesAlive; }

    com::HRESULT SetPageSite(ui::IPropertyPageSite* site) override {
        // A null site is logged under its own name, so detaching shows up in the log.
        log_.calls.push_back(site != nullptr ? "SetPageSite" : "SetPageSite(null)");
        site_ = com::ComPtr<ui::IPropertyPageSite>(site);
        if (site != nullptr) {
            // The locale is taken from the site at the moment it is attached.
            site->GetLocaleID(&log_.locale);
        }
        return com::S_OK;
    }
    com::HRESULT Activate(ui::HWND parent, const ui::RECT*, int32_t) override {
        log_.calls.push_back("Activate");
        log_.parent = parent;
        return com::S_OK;
    }
    com::HRESULT Deactivate() override {
        log_.calls.push_back("Deactivate");
        return com::S_OK;
    }
    com::HRESULT GetPageInfo(ui::PROPPAGEINFO* info) override {
        log_.calls.push_back("GetPageInfo");
        // The size includes the terminator: the title "Fake" takes 5 char16_t, which is 10 bytes.
        const size_t bytes = (title_.size() + 1) * sizeof(char16_t);
        auto* title = static_cast<char16_t*>(com::CoTaskMemAlloc(bytes));
        std::memcpy(title, title_.c_str(), bytes);
        *info = {sizeof(ui::PROPPAGEINFO), title, {200, 100}, nullptr, nullptr, 0};
        return com::S_OK;
    }
    com::HRESULT SetObjects(uint32_t count, com::IUnknown** objects) override {
        log_.calls.push_back("SetObjects(" + std::to_string(count) + ")");
        for (uint32_t i = 0; i < count; ++i) {
            com::IUnknown* identity = nullptr;
            // Each object is reduced to its IUnknown identity, so tests can compare it with what
            // they passed whichever interface the frame handed over.
            objects[i]->QueryInterface(com::IUnknown::kIid, reinterpret_cast<void**>(&identity));
            log_.objects.push_back(identity);
            identity->Release();
        }
        return com::S_OK;
    }
    com::HRESULT Show(uint32_t) override {
        log_.calls.push_back("Show");
        return com::S_OK;
    }
    com::HRESULT Move(const ui::RECT*) override { return com::S_OK; }
    // This returns S_OK when the shared dirty flag is set and S_FALSE when it is clear.
    com::HRESULT IsPageDirty() override { return log_.dirty ? com::S_OK : com::S_FALSE; }
    com::HRESULT Apply() override {
        log_.calls.push_back("Apply");
        log_.dirty = false;
        return com::S_OK;
    }
    com::HRESULT Help(const char16_t*) override { return com::E_NOTIMPL; }
    com::HRESULT TranslateAccelerator(ui::MSG*) override { return com::E_NOTIMPL; }

private:
    PageLog& log_;
    const std::u16string title_;
    com::ComPtr<ui::IPropertyPageSite> site_;
};

// Registers `clsid` as a page class that logs into `log`, for the object's life.
class PageClass {
public:
    PageClass(const com::CLSID& clsid, PageLog& log, std::u16string title = u"Fake")
        : clsid_(clsid) {
        current(clsid) = {&log, std::move(title)};
        // Only two create functions exist: kFakePageClass uses slot 0 and create<0>, while any
        // other id uses slot 1 and create<1>.
        com::registerClass(clsid, clsid == kFakePageClass ? &create<0> : &create<1>);
    }
    ~PageClass() {
        com::unregisterClass(clsid_);
        // The slot is emptied after unregistering, so it no longer points at this log.
        current(clsid_) = {};
    }
    PageClass(const PageClass&) = delete;
    PageClass& operator=(const PageClass&) = delete;

private:
    struct Slot {
        PageLog* log = nullptr;
        std::u16string title;
    };
    static Slot& current(const com::CLSID& clsid) {
        // The slots are function-local statics, shared by every PageClass and by the create
        // functions that have no object to hold state.
        static Slot slots[2];
        return slots[clsid == kFakePageClass ? 0 : 1];
    }
    template <int N>
    static com::HRESULT create(com::IUnknown*, com::REFIID iid, void** object) {
        const Slot& slot = current(N == 0 ? kFakePageClass : kOtherFakePageClass);
        // A new page is made for every creation, and the caller gets whichever interface it asked
        // for.
        return com::makeComObject<FakePropertyPage>(*slot.log, slot.title)->QueryInterface(iid, object);
    }

    const com::CLSID clsid_;
};

}  // namespace vxcam::test
