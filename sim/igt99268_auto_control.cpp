/*
 * Runs one step of the chip's exposure and white-balance loops each time afterFrame is called, and
 * only for an IGT99268. Each step reads the current register values and the frame's measurements,
 * then writes new values back, so convergence takes several frames. Neither step keeps state
 * between calls.
 */
#include "igt99268_auto_control.h"

#include <algorithm>
#include <cmath>

namespace vxcam::sim {
namespace {

constexpr double kUnityGainCode = 64.0;
constexpr double kMaxGainCode = 255.0;
constexpr double kBand = 0.06;                 // no step while the luminance is this close to the target
constexpr double kTargetPerCode = 100.0 / 64;  // 0xA1 = 64: mean luminance 100

void exposureStep(SimSensor& chip, const FrameMeasurements& measured) {
    const uint16_t mode = chip.value(Igt99268AutoControl::kModeRegister);
    const double target = kTargetPerCode * (chip.value(0xA1) & 0x7F);
    double y = 0;
    // Adds one ninth of each window mean, which is the overall mean when there are nine windows.
    for (double w : measured.windowMeanY) {
        y += w / 9;
    }
    // With a target of 100, nothing changes while y is between 94 and 106. A target of 0 switches
    // the step off.
    if (target <= 0 || std::abs(y - target) <= kBand * target) {
        return;
    }
    // Frame length is a 12-bit field plus one, and the exposure is capped at 0x3FF, the largest
    // value its 10 bits hold.
    const uint32_t frameLines = ((chip.value(0x17) & 0x0F) << 8 | (chip.value(0x16) & 0xFF)) + 1;
    const uint32_t maxLines = std::min<uint32_t>(frameLines, 0x3FF);
    const double lines = double((chip.value(0x9C) & 0x03) << 8 | (chip.value(0x9B) & 0xFF));
    const bool useGain = (mode & 0x02) != 0;
    double gainCode = chip.value(0xA2) & 0xFF;
    // Light against the signal is about a power of 2.2 in the picture; half of that step,
    // within a factor of two, converges without overshooting.
    const double step = std::clamp(std::pow(target / std::max(y, 1.0), 1.1), 0.5, 2.0);
    // This is the wanted exposure x gain, in lines. Any part that lines cannot reach goes to the
    // gain: a product of 1200 with maxLines 800 gives 800 lines and a gain code of 96, which is
    // 1.5.
    double product = std::max(lines, 1.0) * (useGain ? gainCode / kUnityGainCode : 1.0) * step;
    const double newLines = std::clamp(std::round(product), 1.0, double(maxLines));
    if (useGain) {
        gainCode = std::clamp(std::round(product / newLines * kUnityGainCode), kUnityGainCode, kMaxGainCode);
        chip.set(0xA2, uint16_t(gainCode));
    }
    chip.set(0x9B, uint16_t(uint32_t(newLines) & 0xFF));
    // Only bits 1..0 of 0x9C belong to the exposure, so the other bits are kept.
    chip.set(0x9C, uint16_t((chip.value(0x9C) & ~0x03u) | ((uint32_t(newLines) >> 8) & 0x03)));
}

void whiteBalanceStep(SimSensor& chip, const FrameMeasurements& measured) {
    const auto& mean = measured.pictureMean;
    // A zero mean would make a ratio undefined, so the step is skipped.
    if (mean[0] <= 0 || mean[1] <= 0 || mean[2] <= 0) {
        return;
    }
    const auto adjust = [&](uint8_t reg, double ratio) {
        const double code = chip.value(reg) & 0xFF;
        // The square root halves each correction, so a ratio of 1.21 moves code 128 to 141. The
        // ratio clamp limits a step to a factor of about 1.41.
        const double next = std::clamp(std::round(code * std::sqrt(std::clamp(ratio, 0.5, 2.0))), 32.0, 255.0);
        chip.set(reg, uint16_t(next));
    };
    // Channels within 1% of green are left alone, so the loop settles instead of dithering.
    if (std::abs(mean[1] / mean[0] - 1.0) > 0.01) {
        adjust(0x20, mean[1] / mean[0]);
    }
    if (std::abs(mean[1] / mean[2] - 1.0) > 0.01) {
        adjust(0x23, mean[1] / mean[2]);
    }
}

}  // namespace

void Igt99268AutoControl::afterFrame(SimSensor& chip, const FrameMeasurements& measured) {
    if (chip.type() != install::kIGT99268) {
        return;
    }
    if ((chip.value(kModeRegister) & 0x01) != 0) {
        exposureStep(chip, measured);
    }
    if ((chip.value(kWhiteBalanceRegister) & 0x01) != 0) {
        whiteBalanceStep(chip, measured);
    }
}

}  // namespace vxcam::sim
