// The system device enumerator over the host's device categories: the order devices were
// added in, property bags with their friendly names, a new object per bind, and an empty
// category answered with S_FALSE and no enumerator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/com_object.h"
#include "com/com_runtime.h"
#include "media/device_categories.h"
#include "media/device_enumeration.h"

namespace {

using namespace com;
using namespace media;

// Test interface whose serial shows which Thing a bind produced.
class IThing : public IUnknown {
public:
    static constexpr IID kIid = {0x7E57AB1E, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    virtual int32_t Serial() = 0;

protected:
    // The protected destructor means only Release may end an IThing.
    ~IThing() = default;
};

// Counts every Thing ever built; because it runs across tests, only differences between serials
// are checked.
int made = 0;

class Thing final : public ComObject<IThing> {
public:
    // Each construction takes the next count, so two binds in a row differ by exactly one.
    Thing() : serial_(++made) {}
    int32_t Serial() override { return serial_; }

private:
    int32_t serial_;
};

BindFunction binder() {
    // Each bind builds a new Thing and queries it for the asked interface, so a bind for an
    // interface Thing lacks fails through QueryInterface.
    return [](const IID& iid, void** object) { return makeComObject<Thing>()->QueryInterface(iid, object); };
}

// The friendly name of a moniker, or "(none)" when its bag has none.
std::u16string nameOf(IMoniker* moniker) {
    ComPtr<IPropertyBag> bag;
    EXPECT_EQ(moniker->BindToStorage(nullptr, nullptr, IPropertyBag::kIid, bag.putVoid()), S_OK);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    // A device added without a name has no FriendlyName, so the read fails, nothing needs clearing
    // and "(none)" is returned.
    if (failed(bag->Read(u"FriendlyName", &value, nullptr))) {
        return u"(none)";
    }
    std::u16string name(value.bstrVal, SysStringLen(value.bstrVal));
    VariantClear(&value);
    return name;
}

// Every added device is recorded and removed in TearDown, so no test sees another's devices, as
// the empty-category test needs.
class DeviceCategories : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        registerDeviceEnumerator();
        ASSERT_EQ(createInstance(CLSID_SystemDeviceEnum, enumerator_), S_OK);
    }
    void TearDown() override {
        for (DeviceId id : added_) {
            removeDevice(id);
        }
        enumerator_.reset();
        CoUninitialize();
    }
    // nullopt adds a device whose property bag has no FriendlyName.
    void add(const CLSID& category, std::optional<std::u16string> name) {
        added_.push_back(addDevice(category, std::move(name), binder()));
    }

    ComPtr<ICreateDevEnum> enumerator_;
    std::vector<DeviceId> added_;
};

TEST_F(DeviceCategories, ListsACategoryInOrderWithItsNames) {
    // The outstanding task-memory count is taken here and compared at the end to show every name
    // handed out was freed.
    const int64_t taskBlocks = taskMemoryOutstanding();
    add(CLSID_VideoInputDeviceCategory, u"VX2540 Camera");
    add(CLSID_AudioInputDeviceCategory, u"Simulated Microphone");
    // The nameless device sits between two named video devices; the audio device must not show up
    // in the video listing.
    add(CLSID_VideoInputDeviceCategory, std::nullopt);
    add(CLSID_VideoInputDeviceCategory, u"Second Camera \u6444\u50CF\u5934");

    ComPtr<IEnumMoniker> list;
    ASSERT_EQ(enumerator_->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, list.put(), 0), S_OK);
    std::vector<std::u16string> names;
    IMoniker* moniker = nullptr;
    while (list->Next(1, &moniker, nullptr) == S_OK) {
        names.push_back(nameOf(moniker));
        moniker->Release();
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"VX2540 Camera", u"(none)",
                                                  u"Second Camera \u6444\u50CF\u5934"}));

    // Several at a time, skipping, a clone that goes on from where its original was.
    ASSERT_EQ(list->Reset(), S_OK);
    IMoniker* two[2] = {};
    uint32_t fetched = 0;
    // After Skip(1) the list stands at the second device, and the clone made next starts there
    // too.
    EXPECT_EQ(list->Skip(1), S_OK);
    ComPtr<IEnumMoniker> clone;
    ASSERT_EQ(list->Clone(clone.put()), S_OK);
    // Next(2) fetches the second and third devices and reports 2.
    EXPECT_EQ(list->Next(2, two, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    two[0]->Release();
    two[1]->Release();
    // At the end Next returns S_FALSE with nothing fetched, and Skip past the end is also S_FALSE.
    EXPECT_EQ(list->Next(2, two, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(list->Skip(1), S_FALSE);
    // The clone did not move with the list, so its two are the second and third devices, and
    // two[1] is the third.
    EXPECT_EQ(clone->Next(2, two, &fetched), S_OK);
    EXPECT_EQ(nameOf(two[1]), u"Second Camera \u6444\u50CF\u5934");
    two[0]->Release();
    two[1]->Release();
    // Asking for two monikers with no fetched count is refused with E_POINTER.
    EXPECT_EQ(list->Next(2, two, nullptr), E_POINTER);
    EXPECT_EQ(taskMemoryOutstanding(), taskBlocks);  // every name given back
}

TEST_F(DeviceCategories, EveryBindMakesANewObject) {
    add(CLSID_VideoInputDeviceCategory, u"VX2540 Camera");
    ComPtr<IEnumMoniker> list;
    ASSERT_EQ(enumerator_->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, list.put(), 0), S_OK);
    ComPtr<IMoniker> moniker;
    ASSERT_EQ(list->Next(1, moniker.put(), nullptr), S_OK);
    ComPtr<IThing> first;
    ComPtr<IThing> second;
    ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IThing::kIid, first.putVoid()), S_OK);
    ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IThing::kIid, second.putVoid()), S_OK);
    EXPECT_NE(first.get(), second.get());
    // The second bind built a new Thing right after the first, hence the serial one higher.
    EXPECT_EQ(second->Serial(), first->Serial() + 1);
    // The pointer starts out pointing at itself, so a null afterwards proves BindToObject cleared
    // the output on failure.
    void* none = &none;
    EXPECT_EQ(moniker->BindToObject(nullptr, nullptr, IPropertyBag::kIid, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
}

TEST_F(DeviceCategories, AnEmptyCategoryHasNoEnumerator) {
    add(CLSID_VideoInputDeviceCategory, u"VX2540 Camera");
    // Self-pointing sentinel, so a null afterwards shows the output was cleared.
    IEnumMoniker* list = reinterpret_cast<IEnumMoniker*>(&list);
    // An empty category answers S_FALSE and a null output, not an empty enumerator.
    EXPECT_EQ(enumerator_->CreateClassEnumerator(CLSID_VideoCompressorCategory, &list, 0), S_FALSE);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(enumerator_->CreateClassEnumerator(CLSID_VideoCompressorCategory, nullptr, 0), E_POINTER);

    // A device removed (a camera unplugged) is not listed by enumerators made after it.
    removeDevice(added_.back());
    // Popped so TearDown does not remove the device a second time.
    added_.pop_back();
    EXPECT_EQ(deviceCount(CLSID_VideoInputDeviceCategory), 0u);
    EXPECT_EQ(enumerator_->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &list, 0), S_FALSE);
}

TEST_F(DeviceCategories, PropertyBagsReadOnlyTheFriendlyNameAsAString) {
    add(CLSID_AudioInputDeviceCategory, u"Simulated Microphone");
    ComPtr<IEnumMoniker> list;
    ASSERT_EQ(enumerator_->CreateClassEnumerator(CLSID_AudioInputDeviceCategory, list.put(), 0), S_OK);
    ComPtr<IMoniker> moniker;
    ASSERT_EQ(list->Next(1, moniker.put(), nullptr), S_OK);
    ComPtr<IPropertyBag> bag;
    ASSERT_EQ(moniker->BindToStorage(nullptr, nullptr, IPropertyBag::kIid, bag.putVoid()), S_OK);
    VARIANT value;
    VariantInit(&value);
    // The variant starts as VT_EMPTY and still comes back as a BSTR.
    EXPECT_EQ(bag->Read(u"friendlyname", &value, nullptr), S_OK);  // names ignore case
    EXPECT_EQ(value.vt, VT_BSTR);
    // "Simulated Microphone" is 20 characters.
    EXPECT_EQ(SysStringLen(value.bstrVal), 20u);
    VariantClear(&value);
    EXPECT_EQ(bag->Read(u"CLSID", &value, nullptr), E_FAIL);
    // Asking for an integer fails, so the name is given only as a string.
    value.vt = VT_I4;
    EXPECT_EQ(bag->Read(u"FriendlyName", &value, nullptr), E_FAIL);
    EXPECT_EQ(bag->Read(u"FriendlyName", nullptr, nullptr), E_POINTER);
}

}  // namespace
