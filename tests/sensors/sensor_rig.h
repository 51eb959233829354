#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "imaging/asic_model.h"
#include "imaging/asic_tuning.h"
#include "imaging/eeprom_model.h"
#include "sensor_bus_fake.h"
#include "sensors/sensor.h"
#include "sensors/sensor_factory.h"

namespace vxcam::test {

// The chips as the bus sees them, by sensor type. Power-on values are arbitrary but fixed;
// some deliberately set bits that no field covers, or read-only bits.
inline const std::array<ChipModel, sensor_type::kCount>& chipModels() {
    static const std::array<ChipModel, sensor_type::kCount> models = {{
        {"HV7131R", 0x11, 8, 68, {{0x00, 0x02}}, {{0x01, 0x80}, {0x11, 0x24}, {0x30, 0x10}},
         {{0x00, 0xFF}}},
        {"HV7131GP", 0x11, 8, 159, {{0x00, 0x40}}, {{0x9E, 0x5A}}, {{0x00, 0xFF}}},
        {"MI0360", 0x5D, 16, 101, {{0x00, 0x8232}}, {{0x09, 0x01E0}, {0x64, 0x0123}},
         {{0x00, 0xFFFF}}},
        {"MI0360B", 0x5D, 16, 101, {{0x00, 0x8243}}, {{0x09, 0x01E0}}, {{0x00, 0xFFFF}}},
        {"MT9V111", 0x5C, 16, 63, {{0x36, 0x823A}}, {{0x01, 0x0004}}, {{0x36, 0xFFFF}}, 0x01,
         0x0004},
        {"OV7648", 0x21, 8, 129, {{0x0A, 0x76}, {0x0B, 0x48}, {0x1C, 0x7F}, {0x1D, 0xA2}},
         {{0x00, 0x40}, {0x12, 0x20}, {0x80, 0x33}},
         {{0x0A, 0xFF}, {0x0B, 0xFF}, {0x1C, 0xFF}, {0x1D, 0xFF}}},
        {"OV7630", 0x21, 8, 129, {{0x0A, 0x76}, {0x0B, 0x31}, {0x1C, 0x7F}, {0x1D, 0xA2}},
         {{0x00, 0x40}, {0x12, 0x20}},
         {{0x0A, 0xFF}, {0x0B, 0xFF}, {0x1C, 0xFF}, {0x1D, 0xFF}}},
        {"IGT99268", 0x3C, 8, 256, {{0x01, 6}, {0x02, 5}}, {{0xFF, 0x11}},
         {{0x01, 0xFF}, {0x02, 0xFF}}},
        {"OV7660", 0x21, 8, 166, {{0x0A, 0x76}, {0x0B, 0x60}, {0x1C, 0x7F}, {0x1D, 0xA2}},
         {{0xA5, 0x42}}, {{0x0A, 0xFF}, {0x0B, 0xFF}, {0x1C, 0xFF}, {0x1D, 0xFF}}},
        {"ICM105C", 0x20, 8, 166, {{0x82, 0x11}, {0x83, 0x90}}, {}, {{0x82, 0xFF}, {0x83, 0xFF}}},
        {"PAS202", 0x40, 8, 25, {{0x00, 0x01}, {0x01, 0x70}},
         {{0x0B, 0x54}, {0x11, 0x06}, {0x12, 0x28}, {0x15, 0x80}, {0x17, 0xC0}, {0x18, 0x40}},
         {{0x00, 0xFF}, {0x01, 0xFF}}},
    }};
    return models;
}

inline const ChipModel& eepromModel() {
    static const ChipModel model{"EEPROM", 0x50, 8, 256, {}, {}, {}};
    return model;
}

// One camera: bridge with its serial bus, bridge and EEPROM models, the chip on the bus
// and the sensor object for `type`, with the bridge's sensor interface configured.
struct Rig {
    explicit Rig(uint32_t type, bool chipPresent = true)
        : chip(chipModels()[type]), eepromChip(eepromModel()),
          sensor(createSensor(type, asic, eeprom)) {
        AsicTuning tuning;
        tuning.values[AsicTuning::kSerialClock] = 1;
        tuning.values[4] = tuning.values[5] = tuning.values[6] = 10000;  // unit multipliers
        asic.LoadTuning(&tuning);
        chip.present = chipPresent;
        bus.attach(chip);
        bus.attach(eepromChip);
        sensor->ConfigureBridge();
        clearLogs();
    }

    void clearLogs() {
        bus.transfers.clear();
        bus.bridgeWrites.clear();
        chip.log.clear();
    }

    // Sensor block with the given channel factors and limits, gain factor, max gain.
    void loadSettings(double factor, double min, double max, double gainFactor, double maxGain,
                      uint32_t defaultExposure = 100) {
        const auto fixed = [](double x) { return uint32_t(x * 10000 + 0.5); };
        const uint32_t block[Sensor::kSettingsWords] = {
            fixed(min), fixed(max), fixed(factor), fixed(min), fixed(max), fixed(factor),
            fixed(min), fixed(max), fixed(factor), fixed(gainFactor), fixed(maxGain),
            defaultExposure, 0, 0};
        sensor->LoadSettings(block);
    }

    FakeSerialBus bus;
    AsicModel asic{bus};
    EepromModel eeprom{asic};
    FakeChip chip;
    FakeChip eepromChip;
    kernel::PoolPtr<Sensor> sensor;
};

using Writes = std::vector<std::pair<uint16_t, uint16_t>>;

}  // namespace vxcam::test
