// The driver streaming RGB24 640 x 480 from the simulated camera through the stream class,
// the camera showing its photo-like scene (compressed frames of tens of kilobytes, which the
// driver's compression-size control keeps within the link) at the rate the driver sets the
// sensor to, for the frame time offered at this size (15 frames a second) unless said
// otherwise. What a user pays:
//   stream_frame/ours/640x480    CPU per camera frame the driver assembles, parses and runs its
//                                control loop on, with no read request: the camera resends
//                                one picture (replay) as fast as transfers are taken
//   e2e_rgb24_picture/ours/640x480
//                                CPU per delivered picture, one camera frame per picture: the
//                                camera sends in real time (replay), a read waits for the next
//                                frame and takes it through fetch, decode, conversion, effects
//                                and completion (the frame's assembly included)
//   e2e_rgb24_realtime/ours/640x480/fps:N
//                                a client streaming in real time at N frames a second for
//                                10 s, fresh pictures (no replay): the process's CPU in
//                                percent of one core (cpu_percent)
//   e2e_rgb24/ours/640x480       one read through the whole stack with the camera sending as
//                                fast as taken, so that many camera frames (camera_frames)
//                                are assembled and dropped between two reads
// The first three take as their time (per frame, per picture, per run) the CPU of the whole
// process less the camera's stream thread, which is the simulator rendering, compressing and
// handing packets to the host (camera_cpu_percent, separately); what is left is the driver's
// threads, the stream class, the calling thread and the substitute USB host's completion
// thread. Compare e2e_rgb24_picture with decode_rgb24/libjpeg_turbo/640x480
// (jpeg_decode_bench.cpp), which decodes a frame of the same scene at the same level 7.
// Run: vxcam-bench --benchmark_filter='stream_frame|e2e_rgb24|decode_rgb24/.*/640x480'
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <utility>

#include "running_stream.h"

namespace {

using namespace vxcam;
using bench::RunningStream;
using std::chrono::duration;
using std::chrono::nanoseconds;

constexpr int kWarmUpPictures = 10;
constexpr uint64_t kWarmUpFrames = 30;

// CPU used by the process outside the camera's stream thread, and by that thread, since the
// last mark.
class CpuSplit {
  public:
    explicit CpuSplit(RunningStream& stream) : stream_(stream) { mark(); }
    void mark() {
        process_ = bench::processCpuTime();
        camera_ = stream_.cameraThreadCpu();
    }
    // Seconds of (process less camera, camera) since the mark; marks again.
    std::pair<double, double> take() {
        const nanoseconds process = bench::processCpuTime();
        const nanoseconds camera = stream_.cameraThreadCpu();
        const std::pair result{duration<double>((process - process_) - (camera - camera_)).count(),
                               duration<double>(camera - camera_).count()};
        process_ = process;
        camera_ = camera;
        return result;
    }

  private:
    RunningStream& stream_;
    nanoseconds process_{};
    nanoseconds camera_{};
};

void setCameraCounters(benchmark::State& state, RunningStream& stream, double cameraSeconds,
                       double wallSeconds) {
    state.counters["camera_cpu_percent"] = 100.0 * cameraSeconds / wallSeconds;
    state.counters["slot_bytes"] = double(stream.lastSlotLength());
    state.counters["quality"] = double(stream.qualityLevel());
    state.counters["sensor_fps"] = stream.sensorFrameRate();
}

void streamFrame(benchmark::State& state) {
    RunningStream stream({.pacing = sim::Pacing::AsFastAsTaken, .replay = true});
    if (const char* error = stream.start(0)) {
        state.SkipWithError(error);
        return;
    }
    // Past the start, the overflows and the control loop's first steps.
    const uint64_t first = stream.cameraCounters().frames + kWarmUpFrames;
    auto waitFor = [&](uint64_t frames) {
        // Polled: a wait on the camera's condition would wake this thread for every frame.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (stream.cameraCounters().frames < frames) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    };
    if (!waitFor(first)) {
        state.SkipWithError("no frames");
        return;
    }
    // An iteration is a stretch of 20 ms of streaming; its time is the CPU per frame in it.
    CpuSplit cpu(stream);
    const auto start = std::chrono::steady_clock::now();
    uint64_t frames = stream.cameraCounters().frames;
    const uint64_t startFrames = frames;
    double cameraSeconds = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const uint64_t now = stream.cameraCounters().frames;
        const auto [driver, camera] = cpu.take();
        cameraSeconds += camera;
        state.SetIterationTime(now > frames ? driver / double(now - frames) : driver);
        frames = now;
    }
    const double wall = duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["frames_per_s"] = double(frames - startFrames) / wall;
    setCameraCounters(state, stream, cameraSeconds, wall);
}

void e2eRgb24Picture(benchmark::State& state) {
    RunningStream stream({.pacing = sim::Pacing::RealTime, .replay = true});
    if (const char* error = stream.start(kWarmUpPictures)) {
        state.SkipWithError(error);
        return;
    }
    const sim::StreamCounters before = stream.cameraCounters();
    CpuSplit cpu(stream);
    const auto start = std::chrono::steady_clock::now();
    double cameraSeconds = 0;
    for (auto _ : state) {
        if (!stream.nextPicture()) {
            state.SkipWithError("no picture");
            break;
        }
        const auto [driver, camera] = cpu.take();
        cameraSeconds += camera;
        state.SetIterationTime(driver);
    }
    const double wall = duration<double>(std::chrono::steady_clock::now() - start).count();
    const sim::StreamCounters after = stream.cameraCounters();
    const double pictures = double(state.iterations());
    state.counters["camera_frames"] = double(after.frames - before.frames) / pictures;
    state.counters["empty_reads"] = double(stream.emptyReads()) / pictures;
    setCameraCounters(state, stream, cameraSeconds, wall);
}

void e2eRgb24RealTime(benchmark::State& state) {
    constexpr double kSeconds = 10.0;
    // The client asks for pictures at this rate; the driver sets the sensor's rate from it,
    // and the camera sends at the sensor's rate.
    const double fps = double(state.range(0));
    RunningStream stream({.pacing = sim::Pacing::RealTime,
                          .replay = false,
                          .avgTimePerFrame = int64_t(10'000'000 / fps + 0.5)});
    if (const char* error = stream.start(kWarmUpPictures)) {
        state.SkipWithError(error);
        return;
    }
    for (auto _ : state) {
        const sim::StreamCounters before = stream.cameraCounters();
        CpuSplit cpu(stream);
        const auto start = std::chrono::steady_clock::now();
        uint64_t pictures = 0;
        double wall = 0;
        while (wall < kSeconds) {
            if (!stream.nextPicture()) {
                state.SkipWithError("no picture");
                return;
            }
            ++pictures;
            wall = duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        const auto [driver, camera] = cpu.take();
        const sim::StreamCounters after = stream.cameraCounters();
        state.SetIterationTime(driver);
        state.counters["cpu_percent"] = 100.0 * driver / wall;
        state.counters["pictures_per_s"] = double(pictures) / wall;
        state.counters["camera_frames_per_s"] = double(after.frames - before.frames) / wall;
        state.counters["empty_reads"] = double(stream.emptyReads());
        setCameraCounters(state, stream, camera, wall);
    }
}

void e2eRgb24(benchmark::State& state) {
    // A frame time of 100 ns: no picture is held back, and the sensor runs as fast as the
    // size allows.
    RunningStream stream(
        {.pacing = sim::Pacing::AsFastAsTaken, .replay = true, .avgTimePerFrame = 1});
    if (const char* error = stream.start(kWarmUpPictures)) {
        state.SkipWithError(error);
        return;
    }
    const sim::StreamCounters before = stream.cameraCounters();
    for (auto _ : state) {
        if (!stream.nextPicture()) {
            state.SkipWithError("no picture");
            break;
        }
    }
    const sim::StreamCounters after = stream.cameraCounters();
    const double pictures = double(state.iterations());
    state.SetItemsProcessed(state.iterations());
    // Frames the camera sent per delivered picture (the ones in between are dropped by the
    // driver), and reads that came back empty.
    state.counters["camera_frames"] = double(after.frames - before.frames) / pictures;
    state.counters["empty_reads"] = double(stream.emptyReads()) / pictures;
    state.counters["slot_bytes"] = double(stream.lastSlotLength());
}

// Manual time: the CPU figures above, not the wall clock.
BENCHMARK(streamFrame)
    ->Name("stream_frame/ours/640x480")
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(100);
BENCHMARK(e2eRgb24Picture)
    ->Name("e2e_rgb24_picture/ours/640x480")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(100);
// 15: the rate offered at this size; 30: as fast as the size allows (about 28), for which the
// compression-size control answers with coarser quantisation.
BENCHMARK(e2eRgb24RealTime)
    ->Name("e2e_rgb24_realtime/ours/640x480")
    ->ArgName("fps")
    ->Arg(15)
    ->Arg(30)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
// Process CPU time: the driver's work is spread over several threads. Iterations are sized
// by real time, since the calling thread mostly waits.
BENCHMARK(e2eRgb24)
    ->Name("e2e_rgb24/ours/640x480")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
