#pragma once

#include "com/unknown.h"

// The class and interface of the runtime tests' in-process server. Interfaces that cross a
// module boundary are declared once, in a named namespace, for both sides.
namespace com_test {

inline constexpr com::CLSID kCounterClass = {
    0x5A1C0DE0, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01}};

class ICounter : public com::IUnknown {
public:
    static constexpr com::IID kIid = {
        0x5A1C0DE0, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x02}};
    virtual int32_t Next() = 0;

protected:
    ~ICounter() = default;
};

}  // namespace com_test
