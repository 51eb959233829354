#pragma once

#include <cstdint>
#include <span>

namespace vxcam::sim {

// A device on the bridge's two-wire serial bus (a sensor, the EEPROM). The bus master calls
// it once per transfer with the bytes of that transfer; returning false means the slave did
// not acknowledge (the transfer then has no effect). Slaves have no lock of their own: the
// master's owner serialises every call, and every inspection from outside.
class SerialSlave {
public:
    virtual ~SerialSlave() = default;

    // 7-bit slave address.
    virtual uint8_t address() const = 0;
    // A write transfer: bytes[0] is the sub-address (register or byte address), the rest
    // are data. One byte only sets the slave's address pointer.
    virtual bool write(std::span<const uint8_t> bytes) = 0;
    // A read transfer of out.size() bytes from the address pointer, which advances.
    // On false `out` is left as it was.
    virtual bool read(std::span<uint8_t> out) = 0;
};

}  // namespace vxcam::sim
