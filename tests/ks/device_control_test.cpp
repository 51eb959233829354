// Property requests sent straight to the camera as its property page sends them: the
// capture filter's IKsObject handle, "KsProxy.ax" loaded by name and its export
// KsSynchronousDeviceControl, against the driver of a simulated camera.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "camera_fixture.h"
#include "com/module_registry.h"
#include "core/camera_settings.h"
#include "core/property_sets.h"
#include "host/proxy_module.h"
#include "ks/device_control.h"
#include "ks/device_handles.h"
#include "ks/ks_object.h"
#include "sample_sink.h"
#include "streamclass/ks_property.h"

namespace vxcam::test {
namespace {

using com::ComPtr;
using com::HRESULT;
using com::S_OK;

// A property set the driver does not support, used for the set-not-found cases.
const ks::GUID kUnknownSet = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

// What a call brought back.
struct Answer {
    // Input and output share one buffer, so buffer holds the header and value as the call left
    // them.
    HRESULT hr;
    uint32_t returned;
    ks::KSPROPERTY_VALUE_S buffer;
};

// Reaches the driver as a property page does: the proxy module loaded by name and its exported
// function resolved from it.
class DeviceControl : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // The module is registered first so that loadModule can find it by name; the error text is
        // shown if loading fails.
        host::registerProxyModule();
        std::string error;
        com::ModuleHandle module = com::loadModule(ks::kKsProxyModule, &error);
        ASSERT_NE(module, nullptr) << error;
        control_ = reinterpret_cast<ks::KsSynchronousDeviceControlFunction>(
            com::moduleSymbol(module, ks::kKsSynchronousDeviceControl));
        // A missing export fails the setup before any test calls through control_.
        ASSERT_NE(control_, nullptr);
    }

    // The handle of `filter` as a page finds it: from the object it was given, by IKsObject.
    static sc::HANDLE handleOf(ks::CaptureFilter& filter) {
        // Starts from IBaseFilter and queries IKsObject, as code holding only the filter would; a
        // failed query gives a null handle.
        ComPtr<media::IBaseFilter> outer(&filter);
        ComPtr<ks::IKsObject> object;
        EXPECT_EQ(outer.as(object), S_OK);
        return object ? object->KsGetObjectHandle() : nullptr;
    }

    // One value property call with one buffer for both directions, as the page makes it.
    Answer call(sc::HANDLE handle, uint32_t flags, const ks::GUID& set, uint32_t id,
                int32_t value = 0, uint32_t outLength = kValuePropertySize,
                uint32_t inLength = kValuePropertySize,
                uint32_t ioControl = ks::IOCTL_KS_PROPERTY) {
        // The same buffer goes in and out, and inLength and outLength can be shortened separately
        // to reach the size checks. returned starts at 0xFFFFFFFF so every case shows whether the
        // function wrote it.
        Answer a{};
        a.buffer.Property = ks::KSPROPERTY{set, id, flags};
        a.buffer.Value = value;
        a.returned = 0xFFFFFFFF;
        a.hr = control_(handle, ioControl, &a.buffer, inLength, &a.buffer, outLength, &a.returned);
        return a;
    }
    Answer getSetting(uint32_t id) {
        return call(handleOf(*filter_), ks::KSPROPERTY_TYPE_GET, PROPSETID_CAMERA_SETTINGS, id);
    }
    Answer setSetting(uint32_t id, int32_t value) {
        return call(handleOf(*filter_), ks::KSPROPERTY_TYPE_SET, PROPSETID_CAMERA_SETTINGS, id,
                    value);
    }

    // Null until SetUp resolves the export.
    ks::KsSynchronousDeviceControlFunction control_ = nullptr;
};

TEST_F(DeviceControl, RequestsAnswerWithTheirResult) {
    // A handle that was open once and is closed now.
    sc::HANDLE released = nullptr;
    {
        // A second filter is made and released inside this scope; its handle is kept to test a
        // handle that was closed.
        ComPtr<ks::CaptureFilter> other;
        ASSERT_EQ(ks::CaptureFilter::create(adapter(), nullptr, other), S_OK);
        released = handleOf(*other);
    }
    ASSERT_NE(released, nullptr);
    const sc::HANDLE open = handleOf(*filter_);
    // A handle value that no filter handed out.
    const sc::HANDLE bogus = reinterpret_cast<sc::HANDLE>(uintptr_t(0x7FFF0000));
    constexpr uint32_t GET = ks::KSPROPERTY_TYPE_GET;
    constexpr uint32_t SET = ks::KSPROPERTY_TYPE_SET;
    const ks::GUID& settings = PROPSETID_CAMERA_SETTINGS;
    const ks::GUID& procAmp = ks::PROPSETID_VIDCAP_VIDEOPROCAMP;

    // set is held by reference; every case names a GUID that outlives the loop.
    struct Case {
        const char* name;
        sc::HANDLE handle;
        uint32_t flags;
        const ks::GUID& set;
        uint32_t id;
        int32_t value;
        uint32_t outLength;
        uint32_t inLength;
        uint32_t ioControl;
        HRESULT hr;
        uint32_t returned;
    };
    const uint32_t kSize = kValuePropertySize;
    const uint32_t kIoctl = ks::IOCTL_KS_PROPERTY;
    // A get returns kSize bytes and a set returns 0. An unknown set and an unknown id give
    // different codes. A short output buffer fails, yet returned still gives the kSize needed.
    // Brightness 64 is outside the video proc amp range. A wrong control code, neither or both
    // directions, and an input of 20 bytes, shorter than the property part, are all refused as
    // invalid arguments.
    const Case cases[] = {
        {"get brightness", open, GET, settings, kBrightness, 0, kSize, kSize, kIoctl, S_OK, kSize},
        {"set brightness", open, SET, settings, kBrightness, 20, kSize, kSize, kIoctl, S_OK, 0},
        {"get from an unknown set", open, GET, kUnknownSet, 2, 0, kSize, kSize, kIoctl,
         ks::HRESULT_SET_NOT_FOUND, 0},
        {"set in an unknown set", open, SET, kUnknownSet, 2, 0, kSize, kSize, kIoctl,
         ks::HRESULT_SET_NOT_FOUND, 0},
        {"unknown id", open, GET, settings, 22, 0, kSize, kSize, kIoctl, ks::HRESULT_NOT_FOUND, 0},
        {"set of a get-only id", open, SET, settings, setting_property::kFormatWidth, 640, kSize,
         kSize, kIoctl, ks::HRESULT_NOT_FOUND, 0},
        {"short buffer", open, GET, settings, kBrightness, 0, kSize - 4, kSize, kIoctl,
         ks::HRESULT_INSUFFICIENT_BUFFER, kSize},
        {"value out of range", open, SET, procAmp, ks::KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, 64,
         kSize, kSize, kIoctl, com::E_INVALIDARG, 0},
        // The camera has no motor: the driver fails the request.
        {"motor command", open, SET, PROPSETID_CAMERA_MOTOR, 0, 0, kSize, kSize, kIoctl,
         com::E_FAIL, 0},
        {"bad handle", bogus, GET, settings, kBrightness, 0, kSize, kSize, kIoctl,
         ks::HRESULT_INVALID_HANDLE, 0},
        {"null handle", nullptr, GET, settings, kBrightness, 0, kSize, kSize, kIoctl,
         ks::HRESULT_INVALID_HANDLE, 0},
        {"released filter's handle", released, GET, settings, kBrightness, 0, kSize, kSize,
         kIoctl, ks::HRESULT_INVALID_HANDLE, 0},
        {"bad ioctl", open, GET, settings, kBrightness, 0, kSize, kSize, 0x002F0007,
         com::E_INVALIDARG, 0},
        {"no direction", open, 0, settings, kBrightness, 0, kSize, kSize, kIoctl,
         com::E_INVALIDARG, 0},
        {"both directions", open, GET | SET, settings, kBrightness, 0, kSize, kSize, kIoctl,
         com::E_INVALIDARG, 0},
        {"property part too short", open, GET, settings, kBrightness, 0, kSize, 20, kIoctl,
         com::E_INVALIDARG, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer a = call(c.handle, c.flags, c.set, c.id, c.value, c.outLength, c.inLength,
                              c.ioControl);
        // Both sides are cast to uint32_t so the codes are compared as the same unsigned type.
        EXPECT_EQ(uint32_t(a.hr), uint32_t(c.hr));
        EXPECT_EQ(a.returned, c.returned);
    }

    uint32_t returned = 7;
    // Null buffers are refused, and returned is set to 0 even on this failure.
    EXPECT_EQ(control_(open, kIoctl, nullptr, kSize, nullptr, 0, &returned), com::E_INVALIDARG);
    EXPECT_EQ(returned, 0u);
    // None of the cases above left a fault recorded by the adapter.
    EXPECT_TRUE(adapter().faults().empty());
}

// A set travels in the caller's buffer and a get brings it back, in the camera's own set and
// in the standard control kept in the same setting.
TEST_F(DeviceControl, ASetIsReadBack) {
    const Answer before = getSetting(kBrightness);
    ASSERT_EQ(before.hr, S_OK);
    // A get writes only the value, so the property header placed in the buffer is still there
    // afterwards.
    EXPECT_EQ(before.buffer.Property.Set, PROPSETID_CAMERA_SETTINGS);  // the header stays
    // Picks a value that differs from the current one, 21 unless it already is 21 and then 22, so
    // the set is seen in the readback.
    const int32_t v = before.buffer.Value == 21 ? 22 : 21;

    const Answer set = setSetting(kBrightness, v);
    ASSERT_EQ(set.hr, S_OK);
    EXPECT_EQ(set.returned, 0u);
    const Answer after = getSetting(kBrightness);
    ASSERT_EQ(after.hr, S_OK);
    EXPECT_EQ(after.returned, kValuePropertySize);
    EXPECT_EQ(after.buffer.Value, v);

    // The standard brightness control reads the value set through the camera's own set, so both
    // reach the same setting.
    const Answer standard = call(handleOf(*filter_), ks::KSPROPERTY_TYPE_GET,
                                 ks::PROPSETID_VIDCAP_VIDEOPROCAMP,
                                 ks::KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS);
    ASSERT_EQ(standard.hr, S_OK);
    EXPECT_EQ(standard.buffer.Value, v);
}

// Every filter opens an instance of its own for its life; a handle is never handed out again.
TEST_F(DeviceControl, EachFilterHasItsOwnHandleUntilItGoes) {
    // Counts the open handles first, so the checks below hold whatever the fixture's filter
    // opened.
    const size_t openBefore = ks::DeviceHandles::openCount();
    const sc::HANDLE first = handleOf(*filter_);
    sc::HANDLE second = nullptr;
    {
        ComPtr<ks::CaptureFilter> other;
        ASSERT_EQ(ks::CaptureFilter::create(adapter(), nullptr, other), S_OK);
        second = handleOf(*other);
        // Creating a second filter opens exactly one more handle, and that handle answers requests
        // on its own.
        EXPECT_EQ(ks::DeviceHandles::openCount(), openBefore + 1);
        EXPECT_NE(second, first);
        EXPECT_EQ(call(second, ks::KSPROPERTY_TYPE_GET, PROPSETID_CAMERA_SETTINGS, kBrightness).hr,
                  S_OK);
    }
    // Releasing the second filter closes its handle.
    EXPECT_EQ(ks::DeviceHandles::openCount(), openBefore);
    ComPtr<ks::CaptureFilter> third;
    ASSERT_EQ(ks::CaptureFilter::create(adapter(), nullptr, third), S_OK);
    // The third filter gets a handle different from both earlier ones, including the one that was
    // closed.
    EXPECT_NE(handleOf(*third), second);
    EXPECT_NE(handleOf(*third), first);

    // The interface belongs to the filter: its IUnknown is the filter's.
    ComPtr<ks::IKsObject> object;
    ASSERT_EQ(ComPtr<media::IBaseFilter>(filter_.get()).as(object), S_OK);
    ComPtr<com::IUnknown> viaObject;
    ComPtr<com::IUnknown> viaFilter;
    ASSERT_EQ(object.as(viaObject), S_OK);
    ASSERT_EQ(ComPtr<media::IBaseFilter>(filter_.get()).as(viaFilter), S_OK);
    // Both queries reach the same IUnknown, so IKsObject is part of the filter object itself.
    EXPECT_EQ(viaObject.get(), viaFilter.get());
}

// Listing the camera as a video input registers the module its page loads.
TEST_F(DeviceControl, TheCameraListingRegistersTheProxyModule) {
    // The registered path is saved, the module unregistered and the path checked empty; listing
    // the camera must bring back the same path.
    const std::string built = com::modulePath(ks::kKsProxyModule);
    com::unregisterModule(ks::kKsProxyModule);
    EXPECT_EQ(com::modulePath(ks::kKsProxyModule), "");
    rig_->registerVideoInput();
    EXPECT_EQ(com::modulePath(ks::kKsProxyModule), built);
    EXPECT_NE(com::loadModule(ks::kKsProxyModule), nullptr);
    // Takes the camera out of the video input list again.
    rig_->unregisterVideoInput();
}

// Requests on the handle while the filter streams: the pictures keep coming, also after a
// setting that restarts the capture, and every request is answered.
TEST_F(DeviceControl, RequestsWhileTheFilterStreams) {
    media::registerFilterGraph();
    ComPtr<media::IGraphBuilder> graph = newGraph();
    ASSERT_TRUE(graph);
    ComPtr<media::IMediaControl> control;
    ASSERT_EQ(graph.as(control), S_OK);
    ComPtr<SampleSink> sink = com::makeComObject<SampleSink>();
    ASSERT_EQ(graph->AddFilter(filter_.get(), u"Camera"), S_OK);
    ASSERT_EQ(graph->AddFilter(sink.get(), u"Sink"), S_OK);
    // Connected with no type proposed, so the pin's current format is used.
    ASSERT_EQ(graph->ConnectDirect(&pin(), &sink->in(), nullptr), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    constexpr std::chrono::seconds kArrivalLimit{10};
    // At least four pictures must have arrived, so the stream is running before the requests
    // start.
    ASSERT_TRUE(sink->waitFor(4, kArrivalLimit));

    const sc::HANDLE handle = handleOf(*filter_);
    std::atomic<int> failures{0};
    // A second thread plays the page: it sets brightness to 10, 11 and 12 and reads each back,
    // counting any failure or mismatch in an atomic because it runs off the test's thread.
    std::thread page([&] {
        for (int32_t i = 0; i < 3; ++i) {
            const Answer set = call(handle, ks::KSPROPERTY_TYPE_SET, PROPSETID_CAMERA_SETTINGS,
                                    kBrightness, 10 + i);
            const Answer get = call(handle, ks::KSPROPERTY_TYPE_GET, PROPSETID_CAMERA_SETTINGS,
                                    kBrightness);
            if (set.hr != S_OK || get.hr != S_OK || get.buffer.Value != 10 + i) {
                ++failures;
            }
        }
    });
    page.join();
    EXPECT_EQ(failures.load(), 0);
    // Four more pictures must arrive after the requests.
    const size_t before = sink->records().size();
    ASSERT_TRUE(sink->waitFor(before + 4, kArrivalLimit));

    // Reloading the defaults restarts the capture; the stream goes on.
    EXPECT_EQ(setSetting(setting_property::kReloadDefaults, 0).hr, S_OK);
    // The count is taken after the reload, so the four awaited pictures come from the restarted
    // capture.
    const size_t afterReload = sink->records().size();
    EXPECT_TRUE(sink->waitFor(afterReload + 4, kArrivalLimit));

    // The graph is stopped before it is released, and the adapter must have recorded no fault
    // across the run.
    ASSERT_EQ(control->Stop(), S_OK);
    control.reset();
    graph.reset();
    EXPECT_TRUE(adapter().faults().empty());
}

}  // namespace
}  // namespace vxcam::test
