#include "sensor_photometry.h"

#include <algorithm>
#include <bit>

namespace vxcam::sim {
namespace {

using namespace install;

// The registers of the sensor core (the main page of a paged chip).
class Registers {
public:
    explicit Registers(const SimSensor& sensor)
        : sensor_(sensor), page_(sensor.model().paged ? sensor.model().mainPage : 0) {}
    uint32_t operator()(uint8_t reg) const { return sensor_.valueOnPage(page_, reg); }
    uint32_t bits(uint8_t reg, unsigned lsb, unsigned width) const {
        return ((*this)(reg) >> lsb) & ((1u << width) - 1);
    }
    uint32_t word(uint8_t high, uint8_t low) const { return ((*this)(high) & 0xFF) << 8 | ((*this)(low) & 0xFF); }

private:
    const SimSensor& sensor_;
    uint16_t page_;
};

double seconds(double clocks, double pixelClockHz) { return pixelClockHz > 0 ? clocks / pixelClockHz : 0.0; }

// Timing of a chip that counts exposure in lines.
SensorExposure lineTiming(double pixelClockHz, double lineClocks, double frameLines, double exposureLines) {
    SensorExposure e;
    e.lineSeconds = seconds(lineClocks, pixelClockHz);
    e.frameSeconds = e.lineSeconds * frameLines;
    e.exposureSeconds = e.lineSeconds * exposureLines;
    return e;
}

// ---- Gain laws ----

// HV7131R / HV7131GP: global gain 0.5 + code / 16, colour gains 0.5 + code / 32 (6 bits).
double hynixGlobal(uint32_t code) { return 0.5 + (code & 0xFF) / 16.0; }
double hynixColour(uint32_t code) { return 0.5 + (code & 0x3F) / 32.0; }

// Micron colour gains: bits 6..0 in 1/32 steps, each of bits 7..10 doubles the gain.
double micronGain(uint32_t code) {
    return (code & 0x7F) / 32.0 * double(1u << std::popcount((code >> 7) & 0x0F));
}

// OmniVision global gain: 1 + (bits 3..0) / 16, each set bit of the range above doubles it.
double omniGlobal(uint32_t code, uint32_t rangeMask) {
    return (1.0 + (code & 0x0F) / 16.0) * double(1u << std::popcount((code >> 4) & rangeMask));
}

// OV7648 colour gains: codes up to 111 span 0.2 .. 1.0 in steps of 0.8 / 13 per eight codes,
// codes from 132 span 1.0 upwards in steps of 0.05; the codes between are unity.
double ov7648Colour(uint32_t code) {
    code &= 0xFF;
    if (code < 112) {
        return double(((code / 4) - 1) >> 1) * (0.8 / 13) + 0.2;
    }
    if (code < 132) {
        return 1.0;
    }
    return double(((code / 4) - 31) >> 1) * 0.05 + 1.0;
}

// OV7630 colour gains: 0.5 + (code >> 3) / 31.
double ov7630Colour(uint32_t code) { return ((code & 0xFF) >> 3) / 31.0 + 0.5; }

// OV7660 colour gains: codes below 128 span 0.3 .. 1.0, codes from 144 rise from 1.0 in steps
// of 0.6 / 14; the codes between are unity.
double ov7660Colour(uint32_t code) {
    code &= 0xFF;
    if (code < 128) {
        return (code / 8) * 0.7 / 15 + 0.3;
    }
    if (code < 144) {
        return 1.0;
    }
    return (double(code / 8) - 17) * 0.6 / 14 + 1.0;
}

// ---- Chips ----

SensorExposure hynix(const Registers& r, double clockHz, uint8_t dividerReg, uint8_t blank, uint8_t exposure,
                     bool extraRows, uint8_t globalGain, uint8_t colourGain) {
    const double pclk = clockHz / double(1u << (r.bits(dividerReg, dividerReg == 0x01 ? 4 : 0, 3) + 1));
    const uint32_t hb = r.word(blank, uint8_t(blank + 1));
    const uint32_t vb = r.word(uint8_t(blank + 2), uint8_t(blank + 3));
    const uint32_t e = (r(exposure) & 0xFF) << 16 | (r(uint8_t(exposure + 1)) & 0xFF) << 8 | (r(uint8_t(exposure + 2)) & 0xFF);
    // Extra rows ahead of the frame when 0x01 bit 3 asks for them (HV7131R).
    const uint64_t extra = extraRows && r.bits(0x01, 3, 1) ? 4ull * hb + 2048 : 0;
    const uint64_t line = hb + 642ull;
    const uint64_t minimum = extra + line * (vb + 484ull);
    const uint64_t frame = e < minimum ? minimum : e + uint64_t(vb) * line;
    SensorExposure x;
    x.exposureSeconds = seconds(e, pclk);
    x.lineSeconds = seconds(double(line), pclk);
    x.frameSeconds = seconds(double(frame), pclk);
    const double g = hynixGlobal(r(globalGain));
    x.gain = {g * hynixColour(r(colourGain)), g * hynixColour(r(uint8_t(colourGain + 1))),
              g * hynixColour(r(uint8_t(colourGain + 2)))};
    return x;
}

SensorExposure micron(const Registers& r, double clockHz, bool mt9v111) {
    double pclk;
    uint32_t line;
    uint32_t minLines;
    if (mt9v111) {
        pclk = clockHz / 2;
        line = r.bits(0x05, 0, 10) + r.bits(0x04, 0, 10) + 114;
        minLines = r.bits(0x06, 0, 12) + 489;
    } else {
        pclk = clockHz / (r.bits(0x0A, 0, 5) + 2);
        const uint32_t readout = r.bits(0x30, 1, 1) ? 121 : r.bits(0x30, 0, 1) ? 113 : 107;
        line = r.bits(0x05, 0, 10) + r.bits(0x04, 0, 10) + 1 + readout;
        minLines = r.bits(0x06, 0, 12) + 483;
    }
    const uint32_t exposure = r.bits(0x09, 0, 12);
    SensorExposure x = lineTiming(pclk, line, std::max(minLines, exposure + 1), exposure);
    const double green = (micronGain(r(0x2B)) + micronGain(r(0x2E))) / 2;
    x.gain = {micronGain(r(0x2D)), green, micronGain(r(0x2C))};
    return x;
}

SensorExposure omnivision(const Registers& r, double clockHz, install::SensorType type) {
    const double pclk = clockHz / (2.0 * r.bits(0x11, 0, 6) + 2);
    const uint32_t line = (r.bits(0x2A, 5, 2) << 8 | r.bits(0x2B, 0, 8)) + 764;
    const uint32_t rows = r.bits(0x14, 5, 1) ? 262 : 525;
    uint32_t frameLines;
    uint32_t exposureLines;
    if (type == kOV7648) {
        const uint32_t dummy = r.word(0x1E, 0x16);
        frameLines = dummy + rows;
        // The AEC register counts four lines; 0x16 adds lines past the frame's own.
        exposureLines = std::min(4 * r.bits(0x10, 0, 8), rows) + r.bits(0x16, 0, 8);
    } else {
        frameLines = rows;
        exposureLines = std::min(4 * r.bits(0x10, 0, 8), rows);
    }
    SensorExposure x = lineTiming(pclk, line, frameLines, exposureLines);
    const double g = omniGlobal(r(0x00), 0x03);
    const auto colour = type == kOV7648 ? ov7648Colour : ov7630Colour;
    x.gain = {g * colour(r(0x02)), g, g * colour(r(0x01))};
    return x;
}

SensorExposure ov7660(const Registers& r, double clockHz) {
    const uint32_t c = r(0x11);
    const double pclk = (c & 0x40) ? clockHz / 2 : clockHz / (2.0 * (c & 0x3F) + 2);
    const uint32_t line = (r.bits(0x2A, 4, 3) << 8 | r.bits(0x2B, 0, 8)) + 784;
    const uint32_t extra = r.word(0x2E, 0x2D);
    const uint32_t dummy = r.word(0x93, 0x92);
    const uint32_t frameLines = extra + dummy + 510;
    // AEC: 0x10 holds bits 9..2, 0x04 bits 1..0; 0x2E:0x2D adds lines beyond the frame's own.
    const uint32_t aec = std::min(r.bits(0x10, 0, 8) << 2 | r.bits(0x04, 0, 2), dummy + 510);
    SensorExposure x = lineTiming(pclk, line, frameLines, aec + extra);
    const double g = omniGlobal(r(0x00), 0x0F);
    x.gain = {g * ov7660Colour(r(0x02)), g, g * ov7660Colour(r(0x01))};
    return x;
}

SensorExposure icm105c(const Registers& r, double clockHz) {
    const uint32_t line = r.word(0x0D, 0x0C);
    const uint32_t frameLines = r.word(0x0F, 0x0E);
    const uint32_t exposure = std::min(r.word(0x1D, 0x1C), frameLines);
    SensorExposure x = lineTiming(clockHz / 2, line, frameLines, exposure);
    // 16-bit gains, 256 = 1.0; two greens.
    const double green = (r.word(0x21, 0x20) + r.word(0x27, 0x26)) / 512.0;
    x.gain = {r.word(0x23, 0x22) / 256.0, green, r.word(0x25, 0x24) / 256.0};
    return x;
}

SensorExposure pas202(const Registers& r, double clockHz) {
    const double pclk = clockHz / std::max(1u, r.bits(0x02, 0, 6));
    const uint32_t line = 2 * r.bits(0x03, 0, 8) + 644;
    // 0x04:0x05 place the frame's last line; exposure starts 0x0F:0x0E bit 0 lines after the
    // frame's first line and runs to it.
    const uint32_t last = r.bits(0x04, 0, 8) << 6 | r.bits(0x05, 0, 6);
    const uint32_t offset = r.bits(0x0F, 0, 8) << 1 | r.bits(0x0E, 0, 1);
    const uint32_t exposure = last > offset ? last - offset : 0;
    SensorExposure x = lineTiming(pclk, line, last + 1, exposure);
    const double g = 1.0 + r.bits(0x10, 0, 5) / 8.0;
    x.gain = {g * (1.0 + r.bits(0x09, 0, 4) / 8.0), g * (1.0 + r.bits(0x08, 0, 4) / 8.0),
              g * (1.0 + r.bits(0x07, 0, 4) / 8.0)};
    return x;
}

// IGT99268: its pixel clock is a quarter of the bridge clock multiplied by 0xCE bits 1..0
// (x1, x2, x4). Its own exposure (0x9C bits 1..0 : 0x9B, lines), analog gain (0xA2, 64 =
// 1.0) and colour gains (0x20 red, 0x21 and 0x22 green, 0x23 blue, 128 = 1.0) are set by
// its automatic modes or held where they were left.
SensorExposure igt99268(const Registers& r, double clockHz) {
    static constexpr double kMultiplier[4] = {1, 2, 4, 4};
    const double pclk = clockHz * kMultiplier[r.bits(0xCE, 0, 2)] / 4;
    const uint32_t line = (r.bits(0x15, 0, 2) << 8 | r.bits(0x14, 0, 8)) + 1;
    const uint32_t frameLines = (r.bits(0x17, 0, 4) << 8 | r.bits(0x16, 0, 8)) + 1;
    const uint32_t exposure = std::min(r.bits(0x9C, 0, 2) << 8 | r.bits(0x9B, 0, 8), frameLines);
    SensorExposure x = lineTiming(pclk, line, frameLines, exposure);
    const double g = r.bits(0xA2, 0, 8) / 64.0;
    x.gain = {g * r.bits(0x20, 0, 8) / 128.0, g * (r.bits(0x21, 0, 8) + r.bits(0x22, 0, 8)) / 256.0,
              g * r.bits(0x23, 0, 8) / 128.0};
    return x;
}

}  // namespace

double SensorPhotometry::sensorClockHz(const BridgeClock& bridge) {
    const uint32_t divider = bridge.divider & 0x1F;
    if (divider == 0) {
        return kMasterClockHz;
    }
    const double master = (bridge.control & 0x40) ? kMasterClockHz : kMasterClockHz / 2;
    // The bridge divides by whole numbers of its master clock's cycles.
    return double(uint32_t(master) / divider);
}

SensorExposure SensorPhotometry::measure(const SimSensor& sensor, const BridgeClock& bridge) {
    const Registers r(sensor);
    const double clock = sensorClockHz(bridge);
    switch (sensor.type()) {
        case kHV7131R:
            return hynix(r, clock, 0x01, 0x20, 0x25, true, 0x30, 0x31);
        case kHV7131GP:
            return hynix(r, clock, 0x02, 0x10, 0x63, false, 0x17, 0x14);
        case kMI0360:
        case kMI0360B:
            return micron(r, clock, false);
        case kMT9V111:
            return micron(r, clock, true);
        case kOV7648:
        case kOV7630:
            return omnivision(r, clock, sensor.type());
        case kIGT99268:
            return igt99268(r, clock);
        case kOV7660:
            return ov7660(r, clock);
        case kICM105C:
            return icm105c(r, clock);
        case kPAS202:
            return pas202(r, clock);
    }
    return {};
}

}  // namespace vxcam::sim
