#pragma once

#include <cstdint>

namespace vxcam {

// Transport of bridge register reads and writes: one vendor control request to the
// camera's interface 0. The camera device implements it over USB; the register models
// (bridge, sensor and EEPROM) send everything through it.
class BridgeRegisterPort {
public:
    virtual ~BridgeRegisterPort() = default;

    // One request. `code` bit 0 set = write, clear = read. `length` is the byte count plus
    // one (2 for a single register, 9 for eight). `firstRegister` is 0x000..0x17F; the
    // request covers consecutive registers from there. `buffer` holds the bytes to write or
    // receives the bytes read. True when the request succeeded.
    virtual bool bridgeAccess(uint8_t code, uint32_t length, uint16_t firstRegister,
                              uint8_t* buffer) = 0;
};

// Largest number of registers one request carries (the count plus one travels in a byte).
inline constexpr uint32_t kMaxRegistersPerRequest = 254;

}  // namespace vxcam
