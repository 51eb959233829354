// The compressors as the system device enumerator lists them: the friendly names in their
// order after whatever was there, a new filter of the right kind per bind, and gone again
// once unregistered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/com_runtime.h"
#include "com/variant.h"
#include "media/adpcm_compressor.h"
#include "media/compressors.h"
#include "media/device_enumeration.h"
#include "media/mpeg4_compressor.h"

namespace {

using namespace media;
using com::ComPtr;
using com::S_OK;

// COM is initialised and the device enumerator registered before the system device enumerator is
// created. TearDown releases that enumerator before CoUninitialize.
class Compressors : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(com::CoInitialize(nullptr), S_OK);
        registerDeviceEnumerator();
        ASSERT_EQ(com::createInstance(CLSID_SystemDeviceEnum, enumerator_), S_OK);
    }
    void TearDown() override {
        enumerator_.reset();
        com::CoUninitialize();
    }

    // The category's devices: names and a filter bound from each.
    struct Listed {
        std::u16string name;
        ComPtr<IBaseFilter> filter;
    };
    // Lists a category through CreateClassEnumerator. Any non-S_OK answer, such as S_FALSE for an
    // empty category, gives an empty list, which lets the counts taken before registration be
    // zero.
    std::vector<Listed> list(const com::CLSID& category) {
        std::vector<Listed> listed;
        ComPtr<IEnumMoniker> monikers;
        if (enumerator_->CreateClassEnumerator(category, monikers.put(), 0) != S_OK) {
            return listed;
        }
        IMoniker* moniker = nullptr;
        while (monikers->Next(1, &moniker, nullptr) == S_OK) {
            // Next hands over one reference per moniker; adopt takes it over so it is released at
            // the end of each pass.
            auto held = ComPtr<IMoniker>::adopt(moniker);
            Listed entry;
            ComPtr<IPropertyBag> bag;
            EXPECT_EQ(held->BindToStorage(nullptr, nullptr, IPropertyBag::kIid, bag.putVoid()), S_OK);
            com::VARIANT value;
            com::VariantInit(&value);
            // Setting VT_BSTR asks the bag for a string, the only type it answers the friendly
            // name in.
            value.vt = com::VT_BSTR;
            if (com::succeeded(bag->Read(u"FriendlyName", &value, nullptr))) {
                // The string is copied by its SysStringLen length, and VariantClear then frees the
                // BSTR.
                entry.name.assign(value.bstrVal, com::SysStringLen(value.bstrVal));
                com::VariantClear(&value);
            }
            EXPECT_EQ(held->BindToObject(nullptr, nullptr, IBaseFilter::kIid, entry.filter.putVoid()), S_OK);
            listed.push_back(std::move(entry));
        }
        return listed;
    }

    ComPtr<ICreateDevEnum> enumerator_;
};

TEST_F(Compressors, ListedInOrderEachBindANewFilter) {
    const size_t videoBefore = list(CLSID_VideoCompressorCategory).size();
    const size_t audioBefore = list(CLSID_AudioCompressorCategory).size();
    // The returned handles cover four devices, three video and one audio, and are what
    // unregisterCompressors takes back.
    const RegisteredCompressors registered = registerCompressors();
    EXPECT_EQ(registered.devices.size(), 4u);

    const std::vector<Listed> video = list(CLSID_VideoCompressorCategory);
    // New devices are appended after those already listed, so the compressors start at index
    // videoBefore.
    ASSERT_EQ(video.size(), videoBefore + 3);
    struct Expected {
        std::u16string name;
        Mpeg4Compressor::Version version;
    };
    const Expected expected[] = {{u"Microsoft MPEG-4 Video Codec V1", Mpeg4Compressor::Version::V2},
                                 {u"Microsoft MPEG-4 Video Codec V2", Mpeg4Compressor::Version::V2},
                                 {u"Microsoft MPEG-4 Video Codec V3", Mpeg4Compressor::Version::V3}};
    for (size_t i = 0; i < 3; ++i) {
        const Listed& entry = video[videoBefore + i];
        EXPECT_EQ(entry.name, expected[i].name);
        // dynamic_cast checks the concrete class behind each IBaseFilter, and version() which
        // variant was bound.
        auto* filter = dynamic_cast<Mpeg4Compressor*>(entry.filter.get());
        ASSERT_NE(filter, nullptr) << i;
        EXPECT_EQ(filter->version(), expected[i].version);
        ComPtr<IAMVfwCompressDialogs> dialogs;
        EXPECT_EQ(entry.filter->QueryInterface(IAMVfwCompressDialogs::kIid, dialogs.putVoid()), S_OK);
    }
    // A second listing binds a different filter object at the same position, so each bind makes a
    // new filter.
    EXPECT_NE(video[videoBefore].filter.get(), list(CLSID_VideoCompressorCategory)[videoBefore].filter.get());

    const std::vector<Listed> audio = list(CLSID_AudioCompressorCategory);
    ASSERT_EQ(audio.size(), audioBefore + 1);
    EXPECT_EQ(audio.back().name, u"Microsoft ADPCM");
    EXPECT_NE(dynamic_cast<AdpcmCompressor*>(audio.back().filter.get()), nullptr);

    // Only the registered devices are removed, so both categories return to their earlier counts.
    unregisterCompressors(registered);
    EXPECT_EQ(list(CLSID_VideoCompressorCategory).size(), videoBefore);
    EXPECT_EQ(list(CLSID_AudioCompressorCategory).size(), audioBefore);
}

}  // namespace
