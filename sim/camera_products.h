#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "install/products.h"
#include "kernel/io.h"
#include "simulated_camera.h"

// The cameras of the installation's products, as the simulator builds them: which bridge
// variant answers what in its identification register, what the bus reports for the
// camera's device object, and the sensor it carries.
namespace vxcam::sim {

inline constexpr uint32_t kBridgeVariantCount = 7;

// What bridge register 0x00 of a variant (0..6) answers while register 0xF1 bit 0 is set
// and while it is clear.
// Variants 0 and 1 answer 0x11 at once; 2 and 3 answer 0x11 only with bit 0 clear (0x00
// while it is set); 4, 5 and 6 answer 0x12 either way.
struct BridgeChipIds {
    uint8_t powerBitSet;
    uint8_t powerBitClear;
};
BridgeChipIds bridgeChipIds(uint32_t bridgeVariant);

// Variants 1 and 3 are interface 0 of a composite device.
constexpr bool isCompositeVariant(uint32_t bridgeVariant) {
    return bridgeVariant == 1 || bridgeVariant == 3;
}

// The driver key name the host reports for the first camera.
inline constexpr std::u16string_view kDriverKeyName = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000";

// The hardware identifiers the bus reports, most specific first: "USB\VID_v&PID_p&REV_0100"
// and "USB\VID_v&PID_p", each followed by "&MI_00" for interface 0 of a composite device.
std::vector<std::u16string> hardwareIdsOf(uint16_t idVendor, uint16_t idProduct, bool composite);

// The camera of `product` on a bridge of `bridgeVariant` (0..6): USB ids, sensor, bridge
// identification answers, hardware identifiers and driver key name; an EEPROM with a valid,
// empty defect list. Every other setting keeps its default.
SimulatedCameraConfig forProduct(const install::Product& product, uint32_t bridgeVariant);

// The configuration's hardware identifiers as a wide MULTI_SZ (each terminated, plus a final
// terminator).
std::u16string hardwareIdMultiString(const SimulatedCameraConfig& config);

// Sets the hardware identifier list and the driver key name of `device` (the camera's
// physical device object) from the configuration, as the host does when it enumerates it.
// Without identifiers in the configuration, those of a plain camera with its USB ids (and the
// first camera's driver key name) are reported.
void reportDeviceProperties(kernel::DEVICE_OBJECT* device, const SimulatedCameraConfig& config);

}  // namespace vxcam::sim
