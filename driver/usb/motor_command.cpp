// The motor controller's serial command, clocked out on two general-purpose pins of bridge
// register 0x02 (bit p: level of pin p, bit p + 4: its output enable).
#include "usb/camera_device.h"

namespace vxcam {
namespace {

constexpr uint16_t kGpioRegister = 0x02;
constexpr uint32_t kLastPin = 3;
constexpr uint8_t kSteppedCommand = 9;
constexpr uint8_t kLastStep = 8;

uint8_t level(uint32_t pin) { return uint8_t(1u << pin); }
uint8_t enable(uint32_t pin) { return uint8_t(1u << (pin + 4)); }

}  // namespace

NTSTATUS CameraDevice::sendMotorCommand(const uint8_t (&command)[4], uint32_t clockPin,
                                        uint32_t dataPin) {
    // Pins past the register's four would land on the enable bits of others.
    if (clockPin > kLastPin || dataPin > kLastPin || clockPin == dataPin) {
        return STATUS_UNSUCCESSFUL;
    }
    uint32_t code = 0;
    uint32_t bits = 0;
    if (command[0] == kSteppedCommand) {
        if (command[1] > kLastStep) {
            return STATUS_UNSUCCESSFUL;
        }
        code = 0x9000u + uint32_t(command[1]) * 0x100u + command[2];
        bits = 16;
    } else if (command[0] <= 15) {
        code = command[0];
        bits = 4;
    } else {
        return STATUS_UNSUCCESSFUL;
    }

    kernel::MutexLock lock(modelLock);
    uint8_t gpio = 0;
    if (!bridgeAccess(0, 2, kGpioRegister, &gpio)) {
        return STATUS_UNSUCCESSFUL;
    }
    gpio = uint8_t((gpio & ~level(clockPin)) | enable(clockPin));
    bool ok = writeRegister(kGpioRegister, gpio);
    for (uint32_t i = 0; ok && i < bits; ++i) {
        const bool one = ((code >> (bits - 1 - i)) & 1) != 0;
        gpio = uint8_t(one ? gpio | level(dataPin) : gpio & ~level(dataPin));
        // The clock level rises on the first, third ... bit and falls on the others.
        gpio = uint8_t(i % 2 == 0 ? gpio | level(clockPin) : gpio & ~level(clockPin));
        gpio |= uint8_t(enable(clockPin) | enable(dataPin));
        ok = writeRegister(kGpioRegister, gpio);
    }
    if (ok) {
        gpio = uint8_t((gpio & ~level(clockPin)) | enable(clockPin));
        ok = writeRegister(kGpioRegister, gpio);
    }
    return ok ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

}  // namespace vxcam
