/*
 * Simulates one sensor chip's registers on the serial bus. The constructor sizes one bank per page
 * from the type's model row and loads that type's facts into the main page. write() and read()
 * split bytes into registers by the chip's width and pass each register through busWrite() or
 * busRead(). Those apply page switching, read-only masking and the identification gate, and record
 * every access. value(), set() and view() work on the device side, with no gate and no record.
 */
#include "sim_sensor.h"

#include <algorithm>
#include <utility>

namespace vxcam::sim {

SimSensor::SimSensor(install::SensorType type)
    : model_(sensorModel(type)),
      banks_(model_.paged ? model_.pages.size() : 1, std::vector<uint16_t>(model_.registerCount)),
      readOnly_(model_.registerCount),
      identification_(model_.registerCount),
      page_(model_.paged ? model_.powerOnPage : 0) {
    std::vector<uint16_t>& main = *bank(model_.paged ? model_.mainPage : 0);
    for (const SensorRegisterFact& fact : sensorRegisterFacts()) {
        if (fact.type != type || fact.reg >= model_.registerCount) {
            continue;
        }
        switch (fact.kind) {
            case SensorFactKind::Identification:
                main[fact.reg] = fact.value;
                // All sixteen bits are kept against bus writes, whatever ReadOnly rows add.
                readOnly_[fact.reg] = 0xFFFF;
                identification_[fact.reg] = true;
                break;
            case SensorFactKind::PowerOn:
                main[fact.reg] = fact.value;
                break;
            case SensorFactKind::ReadOnly:
                readOnly_[fact.reg] |= fact.value;
                break;
        }
    }
}

const std::vector<uint16_t>* SimSensor::bank(uint16_t page) const {
    if (!model_.paged) {
        return &banks_[0];
    }
    auto it = std::find(model_.pages.begin(), model_.pages.end(), page);
    // The bank index is the page's position in model_.pages: MT9V111's page 4, second in {1, 4},
    // uses banks_[1]. An unlisted page gives nullptr, so its registers read 0 and ignore writes.
    return it == model_.pages.end() ? nullptr : &banks_[size_t(it - model_.pages.begin())];
}

std::vector<uint16_t>* SimSensor::bank(uint16_t page) {
    const std::vector<uint16_t>* found = std::as_const(*this).bank(page);
    // Recovers the mutable bank from the const lookup by its offset from banks_.data(), so the
    // page search lives in one place.
    return found == nullptr ? nullptr : &banks_[size_t(found - banks_.data())];
}

uint16_t SimSensor::valueOnPage(uint16_t page, uint8_t reg) const {
    // The page register lives outside the banks and reads back the current page, whatever page was
    // asked for.
    if (model_.paged && reg == model_.pageRegister) {
        return page_;
    }
    const std::vector<uint16_t>* b = bank(page);
    return b != nullptr && reg < b->size() ? (*b)[reg] : 0;
}

uint16_t SimSensor::value(uint8_t reg) const { return valueOnPage(page_, reg); }

void SimSensor::set(uint8_t reg, uint16_t value) {
    if (model_.paged && reg == model_.pageRegister) {
        page_ = value;
        return;
    }
    std::vector<uint16_t>* b = bank(page_);
    if (b != nullptr && reg < b->size()) {
        (*b)[reg] = model_.registerBits == 8 ? uint16_t(value & 0xFF) : value;
    }
}

uint16_t SimSensor::busRead(uint8_t reg) {
    uint16_t v = value(reg);
    // On MI0360 (gate register 0x07, mask 0x0002), a read of 0x00 answers 0 until bit 1 of 0x07 is
    // set, and the record holds the gated answer. The reg bound keeps the index inside
    // identification_.
    if (onMainPage() && reg < model_.registerCount && identification_[reg] && model_.idGateMask != 0 &&
        (value(model_.idGateRegister) & model_.idGateMask) != model_.idGateMask) {
        v = 0;  // the chip keeps its version to itself until enabled
    }
    accesses_.push_back({page_, reg, v, false});
    return v;
}

void SimSensor::busWrite(uint8_t reg, uint16_t value) {
    accesses_.push_back({page_, reg, value, true});
    if (model_.paged && reg == model_.pageRegister) {
        page_ = value;
        return;
    }
    std::vector<uint16_t>* b = bank(page_);
    if (b == nullptr || reg >= b->size()) {
        return;
    }
    // Read-only bits exist only on the main page. With keep 0xC0, stored 0x80 and 0xFF written,
    // the register becomes 0x80 | 0x3F = 0xBF.
    const uint16_t keep = onMainPage() ? readOnly_[reg] : 0;
    (*b)[reg] = uint16_t(((*b)[reg] & keep) | (value & ~keep));
}

bool SimSensor::write(std::span<const uint8_t> bytes) {
    if (bytes.empty()) {
        return false;
    }
    pointer_ = bytes[0];
    std::span<const uint8_t> data = bytes.subspan(1);
    if (model_.registerBits == 8) {
        for (uint8_t b : data) {
            busWrite(pointer_++, b);
        }
    } else {
        // Pairs go high byte first: bytes {0x09, 0x01, 0xF4} store 0x01F4 in register 0x09. A
        // trailing odd byte is dropped, but the pointer was already set from byte 0.
        for (size_t i = 0; i + 1 < data.size(); i += 2) {
            busWrite(pointer_++, uint16_t(data[i] << 8 | data[i + 1]));
        }
    }
    return true;
}

bool SimSensor::read(std::span<uint8_t> out) {
    if (model_.registerBits == 8) {
        for (uint8_t& b : out) {
            b = uint8_t(busRead(pointer_++));
        }
        return true;
    }
    // The pointer moves only after a low byte. Reading 3 bytes from 0x09 sends 0x09 high and low,
    // then 0x0A high, and leaves the pointer on 0x0A.
    for (size_t i = 0; i < out.size();) {
        const uint16_t v = busRead(pointer_);
        out[i++] = uint8_t(v >> 8);
        if (i < out.size()) {
            out[i++] = uint8_t(v);
            ++pointer_;
        }
    }
    return true;
}

std::optional<int32_t> SimSensor::decode(const SensorQuantity& q) const {
    if (!q.known()) {
        return std::nullopt;
    }
    const uint16_t page = model_.paged ? model_.mainPage : 0;
    int32_t sum = 0;
    for (uint8_t i = 0; i < q.count; ++i) {
        const SensorFieldPart& p = q.parts[i];
        // Decoding always reads the main page. split(0x12, 2, 0x13) with 0x12 = 0x01 and 0x13 =
        // 0x40 gives (1 << 8) + 64 = 320.
        const int32_t field = (valueOnPage(page, p.reg) >> p.lsb) & ((1 << p.width) - 1);
        sum += p.subtract ? -(field << p.shift) : field << p.shift;
    }
    return sum;
}

SensorView SimSensor::view() const {
    const SensorDecodeLayout& d = model_.decode;
    auto flag = [this](const SensorQuantity& q) -> std::optional<bool> {
        std::optional<int32_t> v = decode(q);
        // A flag is true when its sum is nonzero, negated for an inverted quantity. An unknown
        // quantity stays empty.
        return v ? std::optional<bool>((*v != 0) != q.inverted) : std::nullopt;
    };
    SensorView view;
    view.columnStart = decode(d.columnStart);
    view.rowStart = decode(d.rowStart);
    view.width = decode(d.width);
    view.height = decode(d.height);
    view.mirror = flag(d.mirror);
    view.flip = flag(d.flip);
    view.exposure = decode(d.exposure);
    view.gain = decode(d.gain);
    view.redGain = decode(d.redGain);
    view.greenGain = decode(d.greenGain);
    view.blueGain = decode(d.blueGain);
    return view;
}

}  // namespace vxcam::sim
