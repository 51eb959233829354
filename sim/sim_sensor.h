#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "install/products.h"
#include "serial_slave.h"

namespace vxcam::sim {

// ---- The sensor models: one table row per sensor type ----

// A register field that contributes to a decoded quantity: bits lsb .. lsb + width - 1 of
// `reg`, moved up by `shift`, added (or subtracted) to the sum.
struct SensorFieldPart {
    uint8_t reg = 0;
    uint8_t lsb = 0;
    uint8_t width = 0;
    uint8_t shift = 0;
    bool subtract = false;
};

// A quantity decoded from the registers: the sum of up to four parts. For a flag, the sum is
// the bit and `inverted` says the chip stores its negation. No parts: not decodable.
struct SensorQuantity {
    std::array<SensorFieldPart, 4> parts{};
    uint8_t count = 0;
    bool inverted = false;
    bool known() const { return count > 0; }
};

// Where a sensor keeps what the picture depends on. Units are the chip's own: window in
// pixels (rows, columns), exposure in the unit of the sensor's exposure registers (pixel
// clocks for HV7131R and HV7131GP, lines for the others, PAS202 included), gains as the
// register codes.
struct SensorDecodeLayout {
    SensorQuantity columnStart = {}, rowStart = {}, width = {}, height = {};
    SensorQuantity mirror = {}, flip = {};
    SensorQuantity exposure = {};
    SensorQuantity gain = {};  // global analog gain
    SensorQuantity redGain = {}, greenGain = {}, blueGain = {};
};

struct SensorModel {
    install::SensorType type;
    std::string_view name;
    uint8_t address;         // 7-bit serial address
    uint8_t registerBits;    // 8 or 16
    uint16_t registerCount;  // registers 0 .. registerCount - 1 (per page)
    // Paged chips: writing `pageRegister` selects which of `pages` the other registers
    // address. Identification, power-on values, read-only bits and decoding live on
    // `mainPage`. A page value not listed reaches no registers.
    bool paged = false;
    uint8_t pageRegister = 0;
    uint16_t powerOnPage = 0;
    uint16_t mainPage = 0;
    std::array<uint16_t, 2> pages = {};
    // The identification registers read as 0 unless these bits of this register are set
    // (0 mask: always readable).
    uint8_t idGateRegister = 0;
    uint16_t idGateMask = 0;
    SensorDecodeLayout decode = {};
};

enum class SensorFactKind : uint8_t {
    Identification,  // power-on value, read-only
    PowerOn,         // power-on value
    ReadOnly,        // `value` = the bits a bus write leaves alone
};

struct SensorRegisterFact {
    install::SensorType type;
    SensorFactKind kind;
    uint8_t reg;
    uint16_t value;
};

// Indexed by sensor type.
std::span<const SensorModel> sensorModels();
const SensorModel& sensorModel(install::SensorType type);
// Identification, power-on values and read-only bits of every type; registers not listed
// power on as 0 and are writable in all bits.
std::span<const SensorRegisterFact> sensorRegisterFacts();

// ---- One simulated sensor chip ----

// One register access over the bus: a register written or read (a 16-bit register counts
// once, when its low byte passes; a lone high byte read counts too).
struct SensorRegisterAccess {
    uint16_t page = 0;
    uint8_t reg = 0;
    uint16_t value = 0;  // as the bus wrote it (read-only bits included); as answered
    bool write = false;
    bool operator==(const SensorRegisterAccess&) const = default;
};

// What the registers say now, for the picture. Empty where the model cannot tell.
struct SensorView {
    std::optional<int32_t> columnStart, rowStart, width, height;
    std::optional<bool> mirror, flip;
    std::optional<int32_t> exposure;
    std::optional<int32_t> gain;
    std::optional<int32_t> redGain, greenGain, blueGain;
    bool operator==(const SensorView&) const = default;
};

// A sensor chip on the serial bus, behaving as its model row says.
//
// Bus protocol: a write transfer's first byte is the register address (the chip's register
// pointer); 8-bit chips store each further byte in one register, the pointer advancing by
// one; 16-bit chips store each further pair of bytes, high byte first, in one register, and
// ignore a trailing lone byte. A read answers bytes from the pointer the same way (16-bit:
// high then low byte per register); the pointer advances past each register whose last byte
// was sent. The pointer is one byte and wraps. Registers at or above the register count
// read as 0 and ignore writes. Every access is recorded.
class SimSensor final : public SerialSlave {
public:
    explicit SimSensor(install::SensorType type);

    const SensorModel& model() const { return model_; }
    install::SensorType type() const { return model_.type; }

    // Device side: the stored value of a register (no gate, no record), on the current
    // page or on `page`; 0 where no register is.
    uint16_t value(uint8_t reg) const;
    uint16_t valueOnPage(uint16_t page, uint8_t reg) const;
    // Device side: stores all bits (read-only ones too) on the current page.
    void set(uint8_t reg, uint16_t value);
    uint16_t page() const { return page_; }
    uint8_t pointer() const { return pointer_; }

    const std::vector<SensorRegisterAccess>& accesses() const { return accesses_; }
    void clearAccesses() { accesses_.clear(); }

    SensorView view() const;

    // SerialSlave
    uint8_t address() const override { return model_.address; }
    bool write(std::span<const uint8_t> bytes) override;
    bool read(std::span<uint8_t> out) override;

private:
    std::vector<uint16_t>* bank(uint16_t page);
    const std::vector<uint16_t>* bank(uint16_t page) const;
    bool onMainPage() const { return !model_.paged || page_ == model_.mainPage; }
    uint16_t busRead(uint8_t reg);
    void busWrite(uint8_t reg, uint16_t value);
    std::optional<int32_t> decode(const SensorQuantity& q) const;

    const SensorModel& model_;
    std::vector<std::vector<uint16_t>> banks_;  // one per page of the model
    std::vector<uint16_t> readOnly_;            // main page
    std::vector<bool> identification_;          // main page
    uint16_t page_ = 0;
    uint8_t pointer_ = 0;
    std::vector<SensorRegisterAccess> accesses_;
};

}  // namespace vxcam::sim
