// The plugged camera among the machine's video input devices: listed under the
// installation's name, a new capture filter for every bind, counted until released, and
// nothing to bind once the camera is taken out of the list.
#include <gtest/gtest.h>

#include <string>

#include "camera_fixture.h"
#include "host/camera_installation.h"
#include "install/installation.h"
#include "ks/camera_devices.h"
#include "media/device_enumeration.h"

namespace vxcam::test {
namespace {

using com::ComPtr;
using com::S_OK;

// The monikers of the video input category, in their order.
std::vector<ComPtr<media::IMoniker>> videoInputs() {
    media::registerDeviceEnumerator();
    ComPtr<media::ICreateDevEnum> devices;
    EXPECT_EQ(com::createInstance(media::CLSID_SystemDeviceEnum, devices), S_OK);
    std::vector<ComPtr<media::IMoniker>> list;
    ComPtr<media::IEnumMoniker> monikers;
    if (!devices || devices->CreateClassEnumerator(media::CLSID_VideoInputDeviceCategory,
                                                   monikers.put(), 0) != S_OK) {
        return list;
    }
    media::IMoniker* next = nullptr;
    while (monikers->Next(1, &next, nullptr) == S_OK) {
        list.push_back(ComPtr<media::IMoniker>::adopt(next));
    }
    return list;
}

std::u16string friendlyName(media::IMoniker& moniker) {
    ComPtr<media::IPropertyBag> bag;
    EXPECT_EQ(moniker.BindToStorage(nullptr, nullptr, media::IPropertyBag::kIid, bag.putVoid()), S_OK);
    com::VARIANT value{};
    std::u16string name;
    if (bag && bag->Read(u"FriendlyName", &value, nullptr) == S_OK) {
        name = value.bstrVal;
    }
    com::VariantClear(&value);
    return name;
}

using CameraDevices = CameraFixture;

TEST_F(CameraDevices, TheInstallationDescribesTheDeviceByTheListedName) {
    std::u16string name(host::kCameraFriendlyName);
    EXPECT_NE(install::installationText().find(std::string(name.begin(), name.end())),
              std::string_view::npos);
}

TEST_F(CameraDevices, EveryBindMakesANewCaptureFilterUntilTheCameraIsTakenOut) {
    const size_t before = media::deviceCount(media::CLSID_VideoInputDeviceCategory);
    const media::DeviceId id = rig_->registerVideoInput();
    EXPECT_EQ(rig_->registerVideoInput(), id);  // listed once
    std::vector<ComPtr<media::IMoniker>> monikers = videoInputs();
    ASSERT_EQ(monikers.size(), before + 1);
    ComPtr<media::IMoniker> camera = monikers.back();
    EXPECT_EQ(friendlyName(*camera), host::kCameraFriendlyName);

    ComPtr<media::IBaseFilter> first, second;
    ASSERT_EQ(camera->BindToObject(nullptr, nullptr, media::IBaseFilter::kIid, first.putVoid()), S_OK);
    ASSERT_EQ(camera->BindToObject(nullptr, nullptr, media::IBaseFilter::kIid, second.putVoid()), S_OK);
    EXPECT_NE(first.get(), second.get());
    com::CLSID clsid{};
    EXPECT_EQ(first->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, ks::CLSID_CameraCaptureFilter);
    EXPECT_EQ(ks::liveFilters(id), 2u);
    first.reset();
    EXPECT_EQ(ks::liveFilters(id), 1u);

    EXPECT_EQ(rig_->unregisterVideoInput(), 1u);  // the second is still alive
    EXPECT_EQ(media::deviceCount(media::CLSID_VideoInputDeviceCategory), before);
    second.reset();
    // A moniker kept from before binds to nothing now.
    ComPtr<media::IBaseFilter> late;
    EXPECT_EQ(camera->BindToObject(nullptr, nullptr, media::IBaseFilter::kIid, late.putVoid()),
              com::E_FAIL);
    EXPECT_FALSE(late);
    EXPECT_EQ(rig_->unregisterVideoInput(), 0u);
}

}  // namespace
}  // namespace vxcam::test
