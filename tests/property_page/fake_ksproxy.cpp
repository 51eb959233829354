// A stand-in for the proxy module: KsSynchronousDeviceControl answers the camera-settings
// requests from a table and logs them, so that a page's traffic can be read back.
#include <cstring>

#include "com/hresult.h"
#include "ks/device_control.h"
#include "ks_proxy_recorder.h"

// C linkage with default visibility keeps the exported names plain, so a loader can find them by
// the names a test asks for.
#define FAKE_KSPROXY_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A function-local static, so the module holds a single recorder, made on first use and shared by
// the export and every device control.
vxcam::test::KsProxyRecorder& recorder() {
    static vxcam::test::KsProxyRecorder instance;
    return instance;
}

}  // namespace

FAKE_KSPROXY_EXPORT vxcam::test::KsProxyRecorder* fake_ksproxy_recorder() { return &recorder(); }

FAKE_KSPROXY_EXPORT com::HRESULT KsSynchronousDeviceControl(sc::HANDLE handle, uint32_t ioControl, void* in,
                                                            uint32_t inLength, void* out, uint32_t outLength,
                                                            uint32_t* bytesReturned) {
    using vxcam::camera_set::Request;
    vxcam::test::KsProxyRecorder& log = recorder();
    // Every call is counted, even a refused one; only accepted calls reach requests.
    ++log.calls;
    // bytesReturned is zeroed first so that each failing return reports no bytes.
    if (bytesReturned != nullptr) {
        *bytesReturned = 0;
    }
    if (handle == nullptr) {
        return ks::HRESULT_INVALID_HANDLE;
    }
    // Only a property request whose input and output buffers both hold a whole Request is
    // accepted.
    if (ioControl != ks::IOCTL_KS_PROPERTY || in == nullptr || inLength < sizeof(Request) || out == nullptr ||
        outLength < sizeof(Request)) {
        return com::E_INVALIDARG;
    }
    Request request{};
    std::memcpy(&request, in, sizeof request);
    // Logged before the failing check, so a failed request still shows in requests.
    log.requests.push_back(request);
    if (log.failing.count(request.id) != 0) {
        return com::E_FAIL;
    }
    // A get takes its value from answers, or 0 for an id not listed; any other request is echoed
    // back as it came.
    if (request.flags == vxcam::camera_set::kTypeGet) {
        const auto answer = log.answers.find(request.id);
        request.value = answer != log.answers.end() ? answer->second : 0;
    }
    std::memcpy(out, &request, sizeof request);
    if (bytesReturned != nullptr) {
        *bytesReturned = sizeof request;
    }
    return com::S_OK;
}
