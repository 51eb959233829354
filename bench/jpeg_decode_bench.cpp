// Decoding a bridge frame: our decoder against libjpeg-turbo on the same frames (the simulated
// camera's photo-like scene as its sensor renders it, compressed at the bridge's default
// quality level 7, 4:2:2, standard Huffman tables).
//   decode_i420/ours           header + decode into the I420 plane buffer
//   decode_i420/libjpeg_turbo  libjpeg-turbo to its native raw 4:2:2 planes (accurate IDCT)
//   decode_rgb24/ours          decode + bottom-up 24-bit RGB with mirror (one pipeline frame)
//   decode_rgb24/libjpeg_turbo libjpeg-turbo to bottom-up B, G, R (default settings)
// Run: vxcam-bench --benchmark_filter=decode
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "imaging/frame_pipeline.h"
#include "imaging/frame_statistics.h"
#include "jpeg_test_frames.h"

namespace {

using namespace vxcam;
using namespace vxcam::jpegtest;

constexpr int kLevel = 7;

struct BenchFrame {
    QuantTables tables;
    std::vector<uint8_t> file;  // for libjpeg-turbo: template header + scan + EOI
    WorkFrame work;             // for us: the decoding buffer as the read path fills it
};

const BenchFrame& frameFor(uint32_t width, uint32_t height) {
    static std::map<std::pair<uint32_t, uint32_t>, BenchFrame> frames;
    auto [it, inserted] = frames.try_emplace({width, height});
    if (inserted) {
        BenchFrame& f = it->second;
        f.tables = QualityLevel(kLevel);
        const std::vector<uint8_t> encoded = EncodeJpeg(MakeCameraScene(width, height), f.tables);
        const std::vector<uint8_t> scan = ExtractScan(encoded);
        f.file = MakeJpegFile(scan, f.tables, width, height);
        f.work = MakeWorkFrame(scan, f.tables, width, height);
    }
    return it->second;
}

void setCounters(benchmark::State& state, uint32_t width, uint32_t height, size_t bytes) {
    state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(width) * height,
                                                  benchmark::Counter::kIsIterationInvariantRate);
    state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}

void ours(benchmark::State& state, uint32_t width, uint32_t height, bool rgb,
          idct::Path path = idct::PreferredPath()) {
    const BenchFrame& f = frameFor(width, height);
    WorkFrame work = f.work;
    FrameStatistics statistics;
    std::vector<uint8_t> planes(FramePipeline::kPlaneBytes);
    std::vector<uint8_t> output(size_t{width} * height * 3);
    FramePipeline pipeline(statistics);
    pipeline.Decoder()->SetIdctPath(path);
    pipeline.SetGeometry(FramePipeline::kPlaneStride, FramePipeline::kPlaneRows, 0, 0, width,
                         height, width, height, 0, 128, false);
    pipeline.SetRgbOutput(rgb);
    pipeline.SetMirror(true);
    pipeline.SetFlip(true);  // VerticalFlip 0, inverted for RGB: bottom-up rows
    QuantBankTables bank;
    bank.luma[0] = f.tables.luma;
    bank.chroma[0] = f.tables.chroma;
    bank.loaded[0] = true;
    pipeline.SetFrame(work.frameSize, work.buffer, planes, output, bank);
    pipeline.ProcessPicture(true);
    if (!pipeline.LastDecodeSucceeded()) {
        state.SkipWithError("decode failed");
        return;
    }
    for (auto _ : state) {
        // RGB: converts the previous picture, then decodes this one.
        pipeline.ProcessPicture(!rgb);
        benchmark::DoNotOptimize(output.data());
        benchmark::DoNotOptimize(planes.data());
    }
    if (!pipeline.LastDecodeSucceeded()) {
        state.SkipWithError("decode failed");
    }
    setCounters(state, width, height, f.file.size());
}

void libjpegI420(benchmark::State& state, uint32_t width, uint32_t height) {
    const BenchFrame& f = frameFor(width, height);
    ReferenceDecoder decoder;
    Picture422 out;
    for (auto _ : state) {
        if (!decoder.DecodeRaw(f.file, &out)) {
            state.SkipWithError(decoder.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(out.y.data());
    }
    setCounters(state, width, height, f.file.size());
}

void libjpegRgb24(benchmark::State& state, uint32_t width, uint32_t height) {
    const BenchFrame& f = frameFor(width, height);
    ReferenceDecoder decoder;
    std::vector<uint8_t> out(size_t{width} * height * 3);
    for (auto _ : state) {
        if (!decoder.DecodeBgrBottomUp(f.file, out.data(), out.size())) {
            state.SkipWithError(decoder.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    setCounters(state, width, height, f.file.size());
}

// Names as decode_<format>/<decoder>/WxH; the IDCT paths only at 640 x 480.
struct Registration {
    Registration() {
        const std::pair<uint32_t, uint32_t> kSizes[] = {{640, 480}, {320, 240}, {176, 144}};
        auto add = [](const std::string& name, auto function) {
            benchmark::RegisterBenchmark(name.c_str(), function)->Unit(benchmark::kMillisecond);
        };
        for (auto [w, h] : kSizes) {
            // Appended rather than "/" + ...: GCC 12 at -O3 warns (-Wrestrict) on that form.
            std::string size = "/";
            size += std::to_string(w) + "x" + std::to_string(h);
            add("decode_i420/ours" + size, [w, h](benchmark::State& s) { ours(s, w, h, false); });
            add("decode_i420/libjpeg_turbo" + size,
                [w, h](benchmark::State& s) { libjpegI420(s, w, h); });
            add("decode_rgb24/ours" + size, [w, h](benchmark::State& s) { ours(s, w, h, true); });
            add("decode_rgb24/libjpeg_turbo" + size,
                [w, h](benchmark::State& s) { libjpegRgb24(s, w, h); });
        }
        for (idct::Path path : {idct::Path::Scalar, idct::Path::Sse2, idct::Path::Avx2}) {
            if (!idct::PathAvailable(path)) {
                continue;
            }
            add(std::string("decode_i420/ours_idct_") + idct::KernelsFor(path).name + "/640x480",
                [path](benchmark::State& s) { ours(s, 640, 480, false, path); });
        }
    }
};
const Registration kRegistration;

}  // namespace
