#pragma once

#include "com/unknown.h"
#include "streamclass/stream_class.h"

namespace ks {

// The device object behind a component: a user-mode library that talks to the device
// directly (a property page, the proxy's KsSynchronousDeviceControl) asks the component
// for this interface and sends its requests on the handle.
class IKsObject : public com::IUnknown {
public:
    static constexpr com::IID kIid = {0x423C13A2, 0x2070, 0x11D0,
                                      {0x9E, 0xF7, 0x00, 0xAA, 0x00, 0xA2, 0x16, 0xA1}};

    // The open device instance (see DeviceHandles); valid while the component lives.
    virtual sc::HANDLE KsGetObjectHandle() = 0;

protected:
    ~IKsObject() = default;
};

}  // namespace ks
