// Fuzz target: what identification reads from the camera and the bus. The bridge's
// identification register, the sensor probes' answers, the USB ids, the hardware
// identifier list and the driver key name all come from the input; the per-sensor keys are
// the installation's. Identification must settle on a known variant and sensor type, and a
// settings key path that ends inside its buffer.
//
// Input: options (bit 0: first id read fails, bit 1: second id read fails), the two answers
// of the identification register, the platform's driver-model minor version, the vendor
// and product ids (2 bytes each, little-endian), ten bytes of sensor-probe windows, the
// hardware identifier list's length in bytes divided by 3 (1 byte), that many bytes, then
// the driver key name's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/device_identification.h"
#include "core/registry_keys.h"
#include "host/camera_installation.h"
#include "imaging/bridge_register_port.h"
#include "kernel/device_object.h"
#include "kernel/device_properties.h"
#include "kernel/wdm_version.h"

namespace {

// Answers register 0x00 with the given bytes in turn and the serial window with the probe
// windows in turn; every other read returns 0, every write succeeds.
class AnsweringPort final : public vxcam::BridgeRegisterPort {
public:
    bool bridgeAccess(uint8_t code, uint32_t length, uint16_t firstRegister, uint8_t* buffer) override {
        if (length < 2 || buffer == nullptr) {
            std::abort();
        }
        if ((code & 1) != 0) {
            return true;
        }
        const uint32_t count = length - 1;
        std::memset(buffer, 0, count);
        if (firstRegister == 0x00) {
            const uint32_t n = idReads++;
            if (n < 2) {
                buffer[0] = ids[n];
                return (failures >> n & 1) == 0;
            }
            return true;
        }
        if (firstRegister == 0x0A && count == 5 && windowReads < 2) {
            std::memcpy(buffer, windows[windowReads++], 5);
        }
        return true;
    }

    uint8_t failures = 0;
    uint8_t ids[2] = {};
    uint8_t windows[2][5] = {};
    uint32_t idReads = 0;
    uint32_t windowReads = 0;
};

// A property's raw bytes as a wide string (an odd last byte is dropped, as it would be
// by any reader of whole characters).
std::u16string wide(const uint8_t* bytes, size_t n) {
    std::u16string s(n / 2, u'\0');
    std::memcpy(s.data(), bytes, s.size() * 2);
    return s;
}

bool terminatedWithin(const char* s, size_t capacity) { return std::memchr(s, '\0', capacity) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = [] {
        std::string error;
        return vxcam::host::installCamera(&error);
    }();
    constexpr size_t kHead = 19;
    if (!installed || size < kHead) {
        return 0;
    }
    AnsweringPort port;
    port.failures = data[0];
    port.ids[0] = data[1];
    port.ids[1] = data[2];
    kernel::setWdmVersion(1, data[3]);
    const uint16_t idVendor = uint16_t(data[4] | data[5] << 8);
    const uint16_t idProduct = uint16_t(data[6] | data[7] << 8);
    std::memcpy(port.windows, data + 8, sizeof port.windows);
    const size_t idBytes = std::min<size_t>(size_t(data[18]) * 3, size - kHead);
    const uint8_t* ids = data + kHead;
    const uint8_t* name = ids + idBytes;
    const size_t nameBytes = size - kHead - idBytes;

    kernel::DEVICE_OBJECT pdo{};
    kernel::setDeviceProperty(&pdo, kernel::DevicePropertyHardwareID, wide(ids, idBytes));
    kernel::setDeviceProperty(&pdo, kernel::DevicePropertyDriverKeyName, wide(name, nameBytes));

    vxcam::DeviceIdentity identity;
    if (vxcam::identifyBridge(port, &pdo, &identity) == STATUS_SUCCESS && identity.bridgeVariant > 6) {
        std::abort();
    }
    if (vxcam::identifySensor(port, idVendor, idProduct, &identity) == STATUS_SUCCESS &&
        identity.sensorType >= vxcam::kSensorTypeCount) {
        std::abort();
    }
    vxcam::buildSettingsKeyPath(&pdo, &identity);
    if (!terminatedWithin(identity.settingsKeyPath, sizeof identity.settingsKeyPath)) {
        std::abort();
    }
    kernel::clearDeviceProperties(&pdo);

    // The list helpers on exactly the bytes given, odd lengths included.
    std::unique_ptr<char16_t[]> list = std::make_unique<char16_t[]>(idBytes / 2 + 1);
    std::memcpy(list.get(), ids, idBytes);
    char16_t first[vxcam::kHardwareIdBytes / sizeof(char16_t)];
    vxcam::firstIdentifierUpper(list.get(), uint32_t(idBytes), first, sizeof first / sizeof first[0]);
    vxcam::lastIdentifierIsInterfaceZero(list.get(), uint32_t(idBytes));
    return 0;
}
