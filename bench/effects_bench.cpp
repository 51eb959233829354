// Every picture effect and photo frame on a 640 x 480 picture, 24-bit and I420, through the
// module's dispatcher as the read path calls it. The picture is a photo-like camera frame
// decoded by libjpeg-turbo; compare each figure with decode_rgb24/ours/640x480 (the decode
// of that same frame) in the same run.
//   effect_rgb24/NN_name   ApplyEffect on the 24-bit picture
//   effect_i420/NN_name    ApplyEffectI420 (conversion to 24 bits and back included)
// Each iteration starts from the unchanged picture (restored outside the timing).
// Run: vxcam-bench --benchmark_filter=effect_
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effects/effect_module.h"
#include "effects/i420_conversion.h"
#include "imaging/frame_statistics.h"
#include "jpeg_test_frames.h"

namespace {

using namespace vxcam;
using namespace vxcam::jpegtest;

constexpr int32_t kWidth = 640, kHeight = 480;

const std::vector<uint8_t>& photo24() {
    static const std::vector<uint8_t> picture = [] {
        const QuantTables tables = QualityLevel(7);
        const std::vector<uint8_t> jpeg = EncodeJpeg(MakeCameraScene(kWidth, kHeight), tables);
        std::vector<uint8_t> bgr(size_t(kWidth) * kHeight * 3);
        ReferenceDecoder decoder;
        decoder.DecodeBgrBottomUp(jpeg, bgr.data(), bgr.size());
        return bgr;
    }();
    return picture;
}

const std::vector<uint8_t>& photoI420() {
    static const std::vector<uint8_t> picture = [] {
        std::vector<uint8_t> planes(size_t(kWidth) * kHeight * 3 / 2);
        effects::BgrToI420(photo24().data(), kWidth, kWidth, kHeight, kHeight, planes.data());
        return planes;
    }();
    return picture;
}

effects::EffectModule& module() {
    static const std::unique_ptr<effects::EffectModule> instance =
        std::make_unique<effects::EffectModule>();
    return *instance;
}

void applyEffect(benchmark::State& state, uint8_t effect, bool i420) {
    const std::vector<uint8_t>& source = i420 ? photoI420() : photo24();
    std::vector<uint8_t> picture = source;
    effects::EffectModule& m = module();
    // Stateful effects (the snapshot grid, the breathing zoom) and the stored-frame cache
    // reach their steady state first.
    for (int i = 0; i < 10; ++i) {
        i420 ? m.ApplyEffectI420(picture.data(), kWidth, kWidth, kHeight, kHeight, effect)
             : m.ApplyEffect(picture.data(), kWidth, kHeight, effect);
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(picture.data(), source.data(), source.size());
        state.ResumeTiming();
        if (i420) {
            m.ApplyEffectI420(picture.data(), kWidth, kWidth, kHeight, kHeight, effect);
        } else {
            m.ApplyEffect(picture.data(), kWidth, kHeight, effect);
        }
        benchmark::DoNotOptimize(picture.data());
    }
    state.counters["Mpix/s"] = benchmark::Counter(double(kWidth) * kHeight,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

struct Registration {
    Registration() {
        const std::pair<int, const char*> kEffects[] = {
            {1, "warm_tone"},      {2, "film_grain"},     {3, "relief"},
            {4, "edges"},          {5, "negative"},       {6, "zoom_blur"},
            {7, "jitter"},         {8, "ripple"},         {9, "snapshot_grid"},
            {10, "sphere"},        {11, "wave"},          {12, "glass_tiles"},
            {13, "brush_strokes"}, {14, "breathing_zoom"}, {15, "mosaic"},
            {16, "colour_screen"}, {48, "oil_paint"},     {17, "frame_0_postcard"},
            {20, "frame_3_television"}, {26, "frame_9_magnifier"}};
        for (bool i420 : {false, true}) {
            for (auto [value, name] : kEffects) {
                char label[64];
                std::snprintf(label, sizeof label, "effect_%s/%02d_%s", i420 ? "i420" : "rgb24",
                              value, name);
                benchmark::RegisterBenchmark(label,
                                             [value = value, i420](benchmark::State& s) {
                                                 applyEffect(s, uint8_t(value), i420);
                                             })
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
};
const Registration kRegistration;

}  // namespace
