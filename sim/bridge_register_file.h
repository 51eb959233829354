#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace vxcam::sim {

// The bridge's 384 registers as the camera's vendor requests reach them. Bits the bridge
// owns (status, chip identification) are read-only to the bus: a write keeps them. Any
// register can carry a write hook (a side effect after the byte is stored, such as
// starting a serial-bus transfer) and a read hook (an answer computed from other
// registers). The file has no lock of its own; its owner serialises access.
class BridgeRegisterFile {
public:
    static constexpr uint16_t kRegisterCount = 384;

    using WriteHook = std::function<void(BridgeRegisterFile& file, uint16_t reg, uint8_t written)>;
    using ReadHook = std::function<uint8_t(const BridgeRegisterFile& file, uint16_t reg)>;

    BridgeRegisterFile();

    // Bus side. `reg` must be below kRegisterCount.
    uint8_t read(uint16_t reg) const;
    void write(uint16_t reg, uint8_t value);

    // Device side: the stored byte, all bits, without hooks.
    uint8_t value(uint16_t reg) const { return values_[reg]; }
    void set(uint16_t reg, uint8_t value) { values_[reg] = value; }
    uint8_t readOnlyMask(uint16_t reg) const { return readOnly_[reg]; }

    // Replaces the hook of `reg` (an empty function removes it).
    void onWrite(uint16_t reg, WriteHook hook) { writeHooks_[reg] = std::move(hook); }
    void onRead(uint16_t reg, ReadHook hook) { readHooks_[reg] = std::move(hook); }

private:
    std::array<uint8_t, kRegisterCount> values_{};
    std::array<uint8_t, kRegisterCount> readOnly_{};
    std::array<WriteHook, kRegisterCount> writeHooks_;
    std::array<ReadHook, kRegisterCount> readHooks_;
};

}  // namespace vxcam::sim
