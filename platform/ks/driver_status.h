#pragma once

#include "com/hresult.h"
#include "kernel/ntstatus.h"

namespace ks {

// A driver's request status as a component status: S_OK for success, E_FAIL for a request
// the driver did not complete in time (STATUS_PENDING), else the failure with the facility
// bit that marks it as a kernel status (0xC0000001 becomes 0xD0000001).
constexpr com::HRESULT hresultFromStatus(NTSTATUS status) {
    if (status == STATUS_SUCCESS) {
        return com::S_OK;
    }
    if (ntSuccess(status)) {
        return com::E_FAIL;
    }
    return com::HRESULT(uint32_t(status) | 0x10000000u);
}

}  // namespace ks
