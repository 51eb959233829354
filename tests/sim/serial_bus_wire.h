#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/simulated_camera.h"
#include "usb/usb_device.h"

namespace vxcam::sim::test {

// The camera's bridge registers reached the way a driver reaches them: vendor requests.
class BridgeWire {
public:
    explicit BridgeWire(SimulatedCamera& camera) : camera_(camera) {}

    void write(uint16_t reg, std::span<const uint8_t> bytes) {
        std::vector<uint8_t> data(bytes.begin(), bytes.end());
        usb::USB_SETUP_PACKET setup{0x41, SimulatedCamera::kWriteRegisters, reg, 0, uint16_t(data.size())};
        camera_.controlTransfer(setup, data.data());
    }
    uint8_t read(uint16_t reg) {
        uint8_t byte = 0;
        usb::USB_SETUP_PACKET setup{0xC1, SimulatedCamera::kReadRegisters, reg, 0, 1};
        camera_.controlTransfer(setup, &byte);
        return byte;
    }
    std::array<uint8_t, 5> window() {
        std::array<uint8_t, 5> bytes{};
        usb::USB_SETUP_PACKET setup{0xC1, SimulatedCamera::kReadRegisters, 0x0A, 0, 5};
        camera_.controlTransfer(setup, bytes.data());
        return bytes;
    }

    // One serial transfer as an 8-byte block at register 0x08: control (count, direction),
    // slave, the five window bytes, and register 0x0F with the start bit and `options`.
    void transfer(uint8_t slave, bool read, uint8_t count, std::array<uint8_t, 5> bytes = {},
                  uint8_t options = 0) {
        const uint8_t block[8] = {uint8_t(0x80 | count << 4 | (read ? 0x02 : 0)), slave, bytes[0],
                                  bytes[1], bytes[2], bytes[3], bytes[4], uint8_t(0x10 | options)};
        write(0x08, block);
    }

private:
    SimulatedCamera& camera_;
};

}  // namespace vxcam::sim::test
