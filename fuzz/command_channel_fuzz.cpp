// The EEPROM command channel: any bytes as a tool's command. The first byte picks the command
// (and whether "CMD" is there at all), the second the type "Data" is stored as, the rest are
// "Data"; the channel runs it against an EEPROM on a bridge of the test's own and must always
// answer with "CMDStatus" 0.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/command_channel.h"
#include "imaging/bridge_register_port.h"
#include "kernel/mutex.h"
#include "registry/system_registry.h"

namespace {

constexpr char kKey[] = "\\Registry\\MACHINE\\System\\FuzzCamera";

// A bridge whose serial bus completes at once and whose EEPROM is 256 bytes with a one-byte
// address pointer, as the module's.
class Bridge final : public vxcam::BridgeRegisterPort {
public:
    bool bridgeAccess(uint8_t code, uint32_t length, uint16_t first, uint8_t* buffer) override {
        if (length < 2 || first + length - 1 > registers_.size()) {
            return false;
        }
        const uint32_t count = length - 1;
        if ((code & 1) == 0) {
            for (uint32_t i = 0; i < count; ++i) {
                buffer[i] = first + i == 0x08 ? uint8_t(registers_[0x08] | 0x04) : registers_[first + i];
            }
            return true;
        }
        for (uint32_t i = 0; i < count; ++i) {
            registers_[first + i] = buffer[i];
        }
        if (first <= 0x0F && first + count > 0x0F && (registers_[0x0F] & 0x10) != 0) {
            transfer();
        }
        return true;
    }

private:
    void transfer() {
        const uint32_t n = (registers_[0x08] >> 4) & 7;
        if ((registers_[0x08] & 0x02) != 0) {
            for (uint32_t i = 0; i < n && i < 5; ++i) {
                registers_[0x0A + 5 - n + i] = eeprom_[pointer_++];
            }
        } else if (n >= 1) {
            pointer_ = registers_[0x0A];
            for (uint32_t i = 1; i < n && i < 5; ++i) {
                eeprom_[pointer_++] = registers_[0x0A + i];
            }
        }
        registers_[0x0F] &= uint8_t(~0x10);
    }

    std::array<uint8_t, 0x180> registers_{};
    std::array<uint8_t, 256> eeprom_{};
    uint8_t pointer_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Bridge bridge;
    static kernel::Mutex lock;
    static vxcam::CommandChannel channel(bridge, lock, kKey, 5);
    if (size < 2) {
        return 0;
    }
    registry::Registry& machine = registry::systemRegistry();
    machine.clear();
    if (data[0] != 0xFF) {
        machine.write(kKey, "CMD", registry::Value::dword(data[0] % 8));
    }
    const std::vector<uint8_t> bytes(data + 2, data + size);
    switch (data[1] % 3) {
        case 0:
            machine.write(kKey, "Data", registry::Value::binary(bytes));
            break;
        case 1:
            machine.write(kKey, "Data", registry::REG_SZ, bytes.data(), uint32_t(bytes.size()));
            break;
        default:
            break;  // no "Data"
    }
    machine.write(kKey, "CMDStatus", registry::Value::dword(1));
    if (!channel.pollOnce()) {
        std::abort();  // a waiting command is always taken
    }
    const auto status = machine.read(kKey, "CMDStatus");
    const auto result = machine.read(kKey, "CMDResult");
    if (!status || status->asDword() != 0 || !result || result->asDword() > 1) {
        std::abort();
    }
    return 0;
}
