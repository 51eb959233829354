// Fuzz target: the defect list the driver loads from the camera module's EEPROM. The
// EEPROM's 256 bytes come from the input and are read as the camera does: through the
// bridge's serial-bus registers (the simulated bridge's serial master and EEPROM). The list
// must hold what the EEPROM says, never more than fits below byte 256, and nothing stale: an
// entry whose read the EEPROM refused holds the cleared receive window (0, 0), as the serial
// bus reports no failure of its own, never the bytes of an earlier read.
//
// Input: a byte for the EEPROM's reads before it starts refusing (0xFF: never), then the
// EEPROM's bytes (missing ones are 0).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "imaging/asic_model.h"
#include "imaging/bridge_register_port.h"
#include "imaging/eeprom_model.h"
#include "sim/bridge_register_file.h"
#include "sim/serial_bus_master.h"
#include "sim/sim_eeprom.h"

namespace {

// Bridge registers with the serial master and the EEPROM on it, reached as the camera's
// vendor requests reach them.
class SerialBridge final : public vxcam::BridgeRegisterPort {
public:
    SerialBridge() { master_.attach(eeprom); }

    bool bridgeAccess(uint8_t code, uint32_t length, uint16_t firstRegister, uint8_t* buffer) override {
        const uint32_t count = length - 1;
        if (length < 2 || count > vxcam::kMaxRegistersPerRequest ||
            firstRegister + count > vxcam::sim::BridgeRegisterFile::kRegisterCount || buffer == nullptr) {
            std::abort();  // the models never send a malformed request
        }
        for (uint32_t i = 0; i < count; ++i) {
            const uint16_t reg = uint16_t(firstRegister + i);
            if ((code & 1) != 0) {
                registers_.write(reg, buffer[i]);
            } else {
                buffer[i] = registers_.read(reg);
            }
        }
        return true;
    }

    vxcam::sim::SimEeprom eeprom;

private:
    vxcam::sim::BridgeRegisterFile registers_;
    vxcam::sim::SerialBusMaster master_{registers_};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    SerialBridge bridge;
    vxcam::sim::EepromOptions options;
    if (data[0] != 0xFF) {
        options.readsBeforeFailure = data[0];
    }
    bridge.eeprom.program(options);
    const size_t bytes = std::min<size_t>(size - 1, vxcam::sim::SimEeprom::kSize);
    for (size_t i = 0; i < vxcam::sim::SimEeprom::kSize; ++i) {
        bridge.eeprom.setByte(uint8_t(i), i < bytes ? data[1 + i] : 0);
    }
    const auto& memory = bridge.eeprom.content();

    vxcam::AsicModel asic(bridge);
    asic.SetSerialClock(1);
    vxcam::EepromModel eeprom(asic);
    eeprom.Load();

    int32_t count = 0;
    const uint16_t* x = nullptr;
    const uint16_t* y = nullptr;
    eeprom.GetDefectList(count, x, y);
    const bool signature = memory[0] == 0x01 && memory[1] == 0x12 && memory[2] == 0x23 && memory[3] == 0x34;
    const int32_t listedCount = memory[9] >> 1;
    const int32_t fits = int32_t(vxcam::EepromModel::kAddressableDefects);
    if (count < 0 || count > std::min(listedCount, fits) || (!signature && count != 0)) {
        std::abort();
    }
    if (!options.readsBeforeFailure && signature && count != std::min(listedCount, fits)) {
        std::abort();
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* entry = memory.data() + 12 + 4 * i;
        const bool listed = x[i] == uint16_t(entry[0] | entry[1] << 8) && y[i] == uint16_t(entry[2] | entry[3] << 8);
        const bool refused = options.readsBeforeFailure && x[i] == 0 && y[i] == 0;
        if (!listed && !refused) {
            std::abort();
        }
    }
    return 0;
}
