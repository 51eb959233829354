// The proxy module's one export; its contract and results are described in
// ks/device_control.h.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "kernel/ntstatus.h"
#include "ks/device_control.h"
#include "ks/device_handles.h"
#include "ks/driver_status.h"
#include "streamclass/ks_property.h"
#include "streamclass/stream_class_host.h"

namespace {

using com::HRESULT;

// The data size the described item of `property` needs, or 0 when the device did not
// describe it.
uint32_t describedMinData(const sc::Adapter& adapter, const ks::KSPROPERTY& property) {
    // A set the device did not describe yields 0, which leaves the needed size in resultOf to
    // bytesTransferred alone.
    const ks::KSPROPERTY_SET* set = adapter.describedDeviceSet(property.Set);
    if (set == nullptr) {
        return 0;
    }
    // The first item with a matching id wins; an id absent from a described set also gives 0.
    for (uint32_t i = 0; i < set->PropertiesCount; ++i) {
        if (set->PropertyItem[i].PropertyId == property.Id) {
            return set->PropertyItem[i].MinData;
        }
    }
    return 0;
}

// Maps the completed request's status to the caller's HRESULT. Only the buffer-too-small case
// writes *bytesReturned again, replacing the copied byte count with the size needed.
HRESULT resultOf(const sc::Adapter& adapter, const sc::Request& request,
                 const ks::KSPROPERTY& property, uint32_t outLength, uint32_t* bytesReturned) {
    const NTSTATUS status = request.status();
    switch (status) {
        case STATUS_SUCCESS:
            return com::S_OK;
        case STATUS_NOT_FOUND:
            // Tells an unknown property set apart from a known set that lacks the item, by whether
            // the device described the set.
            return adapter.describedDeviceSet(property.Set) == nullptr ? ks::HRESULT_SET_NOT_FOUND
                                                                       : ks::HRESULT_NOT_FOUND;
        case STATUS_BUFFER_TOO_SMALL: {
            // Takes the larger of the described MinData and what the device reported. Example:
            // MinData 8, 4 bytes transferred and outLength 4 give needed 8, which is written out.
            // When needed fits outLength, *bytesReturned keeps the transferred count.
            const uint32_t needed =
                std::max(describedMinData(adapter, property), request.bytesTransferred());
            if (bytesReturned != nullptr && needed > outLength) {
                *bytesReturned = needed;
            }
            return ks::HRESULT_INSUFFICIENT_BUFFER;
        }
        case STATUS_UNSUCCESSFUL:
            return com::E_FAIL;
        case STATUS_INVALID_PARAMETER:
            return com::E_INVALIDARG;
        default:
            return ks::hresultFromStatus(status);
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT KsSynchronousDeviceControl(
    sc::HANDLE handle, uint32_t ioControl, void* in, uint32_t inLength, void* out,
    uint32_t outLength, uint32_t* bytesReturned) {
    // Zeroed first so that every early return reports 0 bytes.
    if (bytesReturned != nullptr) {
        *bytesReturned = 0;
    }
    // Held to the end: the handle's close waits for it, so the adapter stays.
    const ks::DeviceHandles::Use use = ks::DeviceHandles::use(handle);
    if (!use) {
        return ks::HRESULT_INVALID_HANDLE;
    }
    // Only property requests are served. A null output with length 0 is accepted, but a null
    // output with a nonzero length is not.
    if (ioControl != ks::IOCTL_KS_PROPERTY || in == nullptr ||
        inLength < sizeof(ks::KSPROPERTY) || (out == nullptr && outLength != 0)) {
        return com::E_INVALIDARG;
    }
    ks::KSPROPERTY property;
    std::memcpy(&property, in, sizeof property);
    // Flags must be exactly GET or SET; any combination or other flag value is rejected.
    if (property.Flags != ks::KSPROPERTY_TYPE_GET && property.Flags != ks::KSPROPERTY_TYPE_SET) {
        return com::E_INVALIDARG;
    }
    const int32_t command = property.Flags == ks::KSPROPERTY_TYPE_GET
                                ? sc::SRB_GET_DEVICE_PROPERTY
                                : sc::SRB_SET_DEVICE_PROPERTY;

    // The request and its buffers belong to the adapter, which keeps them until it goes:
    // a device that completes after the limit never writes freed memory.
    sc::Adapter& adapter = use.adapter();
    sc::Request& request = adapter.newProperty(command, property.Set, property.Id,
                                               property.Flags, inLength, outLength);
    // The whole input is copied, so data after the KSPROPERTY header reaches the device too. The
    // output buffer is copied in as well, so a SET carries its value in propertyData.
    std::memcpy(request.property(), in, inLength);
    if (outLength != 0) {
        std::memcpy(request.propertyData(), out, outLength);
    }
    // STATUS_PENDING means the limit passed without completion. The request stays with the
    // adapter, and out and *bytesReturned are left untouched.
    if (adapter.call(request, std::chrono::milliseconds(ks::kDeviceControlLimitMs)) ==
        STATUS_PENDING) {
        return ks::HRESULT_TIMEOUT;
    }
    // Never copies more than the caller's buffer holds, even when the device reports more.
    const uint32_t transferred = std::min(request.bytesTransferred(), outLength);
    if (transferred != 0) {
        std::memcpy(out, request.propertyData(), transferred);
    }
    if (bytesReturned != nullptr) {
        *bytesReturned = transferred;
    }
    // By this point *bytesReturned holds the copied count, and resultOf may raise it.
    return resultOf(adapter, request, property, outLength, bytesReturned);
}
