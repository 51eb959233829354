#pragma once

#include <cstdint>

#include "com/hresult.h"
#include "streamclass/stream_class.h"

// Requests sent straight to a device instance, as a user-mode library sends them through
// the proxy module: load "KsProxy.ax", find its export "KsSynchronousDeviceControl" and call
// it with the handle a component's IKsObject gives.
//
// KsSynchronousDeviceControl(handle, ioControl, in, inLength, out, outLength, bytesReturned)
// takes IOCTL_KS_PROPERTY with `in` holding the property part (a KSPROPERTY {set, id, flags}
// first, flags KSPROPERTY_TYPE_GET or KSPROPERTY_TYPE_SET, then whatever the property adds)
// and `out` the data buffer, read for a set and written for a get: the caller may pass one
// buffer as both. The request goes to the device as a device property request and the call
// waits for its completion (kDeviceControlLimitMs at most: some settings restart the capture).
// Then up to outLength of the bytes the device transferred come back in `out`, their count in
// *bytesReturned (which may be null).
//
// Results:
//   handle unknown or closed                     HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE)
//   another ioControl, `in` null or shorter than a KSPROPERTY, `out` null with a length, or
//   flags other than GET or SET                  E_INVALIDARG
//   STATUS_SUCCESS                               S_OK
//   STATUS_NOT_FOUND for a set the device did not describe
//                                                HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND)
//   STATUS_NOT_FOUND otherwise (an undescribed id, a direction the id does not support)
//                                                HRESULT_FROM_WIN32(ERROR_NOT_FOUND)
//   STATUS_BUFFER_TOO_SMALL                      HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER),
//       *bytesReturned the data size the property needs when `out` is shorter than that
//       (from the device's described tables, else from what the device reported), else 0
//   STATUS_UNSUCCESSFUL                          E_FAIL
//   STATUS_INVALID_PARAMETER                     E_INVALIDARG
//   no completion within kDeviceControlLimitMs   HRESULT_FROM_WIN32(ERROR_TIMEOUT)
//   any other status                             as hresultFromStatus (driver_status.h): a
//       failure with the facility bit of kernel statuses (status | 0x10000000), another
//       success E_FAIL
// The set-not-found case is decided from the property sets the device described in its
// stream information, which the capture filter that opened the handle has read.
namespace ks {

inline constexpr uint32_t IOCTL_KS_PROPERTY = 0x002F0003;

constexpr com::HRESULT hresultFromWin32(uint32_t error) {
    return com::HRESULT(0x80070000u | (error & 0xFFFFu));
}
inline constexpr com::HRESULT HRESULT_INVALID_HANDLE = hresultFromWin32(6);
inline constexpr com::HRESULT HRESULT_INSUFFICIENT_BUFFER = hresultFromWin32(122);
inline constexpr com::HRESULT HRESULT_NOT_FOUND = hresultFromWin32(1168);
inline constexpr com::HRESULT HRESULT_SET_NOT_FOUND = hresultFromWin32(1170);
inline constexpr com::HRESULT HRESULT_TIMEOUT = hresultFromWin32(1460);

// The name the proxy module is registered under, and its export.
inline constexpr char kKsProxyModule[] = "KsProxy.ax";
inline constexpr char kKsSynchronousDeviceControl[] = "KsSynchronousDeviceControl";
using KsSynchronousDeviceControlFunction = com::HRESULT (*)(sc::HANDLE handle,
                                                            uint32_t ioControl, void* in,
                                                            uint32_t inLength, void* out,
                                                            uint32_t outLength,
                                                            uint32_t* bytesReturned);

// How long a request may take before the call gives up on it, in milliseconds.
inline constexpr uint32_t kDeviceControlLimitMs = 30'000;

}  // namespace ks
