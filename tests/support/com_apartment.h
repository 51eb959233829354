#pragma once

#include "com/com_runtime.h"

namespace vxcam::test {

// The calling thread's component runtime, initialised for the object's life.
class ComApartment {
public:
    ComApartment() { com::CoInitialize(nullptr); }
    ~ComApartment() { com::CoUninitialize(); }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
};

}  // namespace vxcam::test
