/*
 * Serves the simulated camera with a configuration descriptor edited so that alternate 0 lists one
 * endpoint, then checks what CameraDevice keeps after selecting alternate 0, then 1, then 0 again.
 * GET_DESCRIPTOR for the configuration is answered from the edited copy, and every other control
 * request goes to the simulated camera. The device and configuration descriptors must be read, and
 * the configuration selected, before any alternate can be selected.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "usb_camera.h"

namespace vxcam::test {
namespace {

// The simulated camera with two alternate settings, of which alternate 0 describes only
// its isochronous endpoint: the interface information stored after the configuration is
// selected (one pipe) must still take the three pipes of alternate 1.
class FewerPipesAtZero final : public usb::UsbDevice {
public:
    FewerPipesAtZero() : camera_(config()) {
        std::span<const uint8_t> full = camera_.configurationDescriptor();
        descriptor_.assign(full.begin(), full.end());
        // The standard layout is a 9-byte configuration descriptor, a 9-byte interface descriptor,
        // then 7-byte endpoint descriptors. Erasing bytes 25 to 38 removes alternate 0's second
        // and third endpoints, 14 bytes in all.
        descriptor_.erase(descriptor_.begin() + 9 + 9 + 7, descriptor_.begin() + 9 + 9 + 21);
        // wTotalLength is little-endian and must match the shortened copy.
        descriptor_[2] = uint8_t(descriptor_.size());
        descriptor_[3] = uint8_t(descriptor_.size() >> 8);
        descriptor_[9 + 4] = 1;  // alternate 0: bNumEndpoints
    }

    usb::ControlResult controlTransfer(const usb::USB_SETUP_PACKET& setup, uint8_t* data) override {
        if (setup.bRequest == usb::USB_REQUEST_GET_DESCRIPTOR &&
            setup.wValue >> 8 == usb::USB_CONFIGURATION_DESCRIPTOR_TYPE) {
            // Copies at most wLength bytes, so a request for only the leading bytes gets a partial
            // descriptor.
            const uint32_t n = std::min<uint32_t>(setup.wLength, uint32_t(descriptor_.size()));
            std::copy_n(descriptor_.begin(), n, data);
            return {usb::ControlOutcome::Ack, n};
        }
        return camera_.controlTransfer(setup, data);
    }
    std::span<const uint8_t> configurationDescriptor() const override { return descriptor_; }
    void attached(usb::UsbHost* host) override { camera_.attached(host); }

private:
    static sim::SimulatedCameraConfig config() {
        sim::SimulatedCameraConfig c;
        c.alternates = 2;
        return c;
    }

    sim::SimulatedCamera camera_;
    std::vector<uint8_t> descriptor_;
};

TEST(InterfaceInformation, StoredCopyTakesThePipesOfEveryAlternate) {
    FewerPipesAtZero camera;
    usb::UsbHost host;
    host.plug(camera);
    kernel::PoolPtr<CameraDevice> device = makePooled<CameraDevice>();
    device->lowerDevice = host.deviceObject();
    ASSERT_EQ(device->readDeviceDescriptor(), STATUS_SUCCESS);
    ASSERT_EQ(device->readConfigDescriptors(), STATUS_SUCCESS);
    ASSERT_EQ(device->selectConfiguration(), STATUS_SUCCESS);
    ASSERT_EQ(device->selectAlternate(0, 0), STATUS_SUCCESS);
    // At alternate 0 the stored information now reports one pipe.
    EXPECT_EQ(device->interfaces[0].information->NumberOfPipes, 1u);

    ASSERT_EQ(device->selectAlternate(1, 0), STATUS_SUCCESS);
    usb::USBD_PIPE_INFORMATION interrupt{};
    // After alternate 1 the interrupt pipe exists at endpoint 0x83, although the information
    // stored when the configuration was selected held one pipe.
    ASSERT_EQ(device->getPipeInfo(0, CameraDevice::kInterruptPipe, &interrupt), STATUS_SUCCESS);
    EXPECT_EQ(interrupt.EndpointAddress, 0x83);
    EXPECT_EQ(interrupt.PipeType, usb::UsbdPipeTypeInterrupt);

    ASSERT_EQ(device->selectAlternate(0, 0), STATUS_SUCCESS);
    // Back at alternate 0, the interrupt pipe index is out of range and is refused.
    EXPECT_EQ(device->getPipeInfo(0, CameraDevice::kInterruptPipe, &interrupt), STATUS_INVALID_PARAMETER);
}

}  // namespace
}  // namespace vxcam::test
