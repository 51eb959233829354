// Fuzz target: the descriptors a camera answers with. A device on the substitute USB host
// answers GET_DESCRIPTOR with the input's device and configuration descriptors and accepts
// every selection. The driver's camera device reads them, selects the configuration and
// walks the alternate settings of interface 0 as a start and a streaming start do; the USB
// driver interface's descriptor walk then runs over the same bytes on its own.
//
// Input: an options byte (bit 0: automatic bandwidth, bits 1..3: bridge variant), the
// "USBBandWidth" setting (1 byte), the device descriptor (18 bytes), then the configuration
// descriptor with everything that follows it.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "core/driver_memory.h"
#include "kernel/pool.h"
#include "usb/camera_device.h"
#include "usb/usb_device.h"
#include "usb/usb_host.h"
#include "usb/usbd_interface.h"

namespace {

using namespace usb;

class DescriptorDevice final : public UsbDevice {
public:
    DescriptorDevice(std::span<const uint8_t> device, std::span<const uint8_t> config)
        : device_(device.begin(), device.end()), config_(config.begin(), config.end()) {}

    ControlResult controlTransfer(const USB_SETUP_PACKET& setup, uint8_t* data) override {
        if (setup.bRequest != USB_REQUEST_GET_DESCRIPTOR ||
            (setup.bmRequestType & kRequestDirectionIn) == 0 ||
            (setup.bmRequestType & kRequestTypeMask) != kRequestTypeStandard) {
            return {ControlOutcome::Ack, 0};  // selections and register writes
        }
        const uint8_t type = uint8_t(setup.wValue >> 8);
        const std::vector<uint8_t>* answer = type == USB_DEVICE_DESCRIPTOR_TYPE          ? &device_
                                             : type == USB_CONFIGURATION_DESCRIPTOR_TYPE ? &config_
                                                                                         : nullptr;
        if (answer == nullptr) {
            return {ControlOutcome::Stall, 0};
        }
        const uint32_t n = std::min<uint32_t>(setup.wLength, uint32_t(answer->size()));
        std::copy_n(answer->begin(), n, data);
        return {ControlOutcome::Ack, n};
    }
    std::span<const uint8_t> configurationDescriptor() const override { return config_; }
    void attached(UsbHost*) override {}

private:
    std::vector<uint8_t> device_;
    std::vector<uint8_t> config_;
};

// The camera device's side: what a start and a streaming start do with the descriptors.
void driveCamera(std::span<const uint8_t> device, std::span<const uint8_t> config, uint8_t options,
                 uint8_t bandwidth) {
    DescriptorDevice camera(device, config);
    UsbHost host;
    host.plug(camera);
    kernel::PoolPtr<vxcam::CameraDevice> dev = vxcam::makePooled<vxcam::CameraDevice>();
    dev->lowerDevice = host.deviceObject();
    if (dev->readDeviceDescriptor() == STATUS_SUCCESS && dev->readConfigDescriptors() == STATUS_SUCCESS &&
        dev->selectConfiguration() == STATUS_SUCCESS) {
        if (dev->interfaceCount == 0 || dev->interfaceCount > vxcam::CameraDevice::kMaxInterfaces) {
            std::abort();
        }
        dev->selectAlternate(0, 0);
        const uint32_t alternates = dev->countAlternates(0);
        for (uint32_t a = 0; a < std::min<uint32_t>(alternates, 4); ++a) {
            dev->selectAlternate(a, 0);
        }
        dev->selectStreamingAlternate((options & 1) != 0, bandwidth, (options >> 1) & 7);
        for (uint32_t i = 0; i < dev->interfaceCount; ++i) {
            const vxcam::UsbInterfaceEntry& entry = dev->interfaces[i];
            if (entry.information && entry.information->NumberOfPipes > entry.pipeCapacity) {
                std::abort();
            }
            for (uint32_t p = 0; p < 4; ++p) {
                USBD_PIPE_INFORMATION pipe{};
                dev->getPipeInfo(i, p, &pipe);
            }
        }
    }
    dev.reset();
    host.unplug();
}

// The USB driver interface over an exact copy of the bytes: every descriptor, every
// interface with its endpoints, and the select-configuration request for them.
void walkDescriptors(std::span<const uint8_t> bytes) {
    if (bytes.size() < sizeof(USB_CONFIGURATION_DESCRIPTOR)) {
        return;
    }
    std::unique_ptr<uint8_t[]> copy = std::make_unique<uint8_t[]>(bytes.size());
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    auto* config = reinterpret_cast<const USB_CONFIGURATION_DESCRIPTOR*>(copy.get());
    const uint32_t total = uint32_t(bytes.size());
    for (const USB_COMMON_DESCRIPTOR* d = USBD_ParseDescriptors(config, total, config, -1); d != nullptr;
         d = USBD_ParseDescriptors(config, total, reinterpret_cast<const uint8_t*>(d) + d->bLength, -1)) {
        if (reinterpret_cast<const uint8_t*>(d) + d->bLength > copy.get() + total) {
            std::abort();
        }
    }
    // The interface walk reads wTotalLength bytes: callers only hand it a whole descriptor.
    if (config->wTotalLength > total) {
        return;
    }
    std::array<USBD_INTERFACE_LIST_ENTRY, 5> list{};
    uint32_t listed = 0;
    for (const USB_INTERFACE_DESCRIPTOR* interface =
             USBD_ParseConfigurationDescriptorEx(config, config, -1, -1, -1, -1, -1);
         interface != nullptr;
         interface = USBD_ParseConfigurationDescriptorEx(
             config, reinterpret_cast<const uint8_t*>(interface) + interface->bLength, -1, -1, -1, -1, -1)) {
        for (uint32_t e = 0; e < interface->bNumEndpoints; ++e) {
            const USB_ENDPOINT_DESCRIPTOR* endpoint = USBD_InterfaceEndpoint(config, interface, e);
            if (endpoint == nullptr) {
                break;
            }
            if (reinterpret_cast<const uint8_t*>(endpoint) + sizeof *endpoint > copy.get() + total) {
                std::abort();
            }
        }
        if (listed + 1 < list.size()) {
            list[listed++].InterfaceDescriptor = interface;
        }
    }
    if (listed != 0) {
        URB* urb = USBD_CreateConfigurationRequestEx(config, list.data());
        if (urb != nullptr) {
            for (uint32_t i = 0; i < listed; ++i) {
                if (list[i].Interface->NumberOfPipes != list[i].InterfaceDescriptor->bNumEndpoints) {
                    std::abort();
                }
            }
            kernel::freePool(urb);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kHead = 2 + sizeof(USB_DEVICE_DESCRIPTOR);
    if (size < kHead) {
        return 0;
    }
    std::span<const uint8_t> device(data + 2, sizeof(USB_DEVICE_DESCRIPTOR));
    std::span<const uint8_t> config(data + kHead, size - kHead);
    driveCamera(device, config, data[0], data[1]);
    walkDescriptors(config);
    return 0;
}
