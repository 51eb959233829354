// A delivered picture through the whole stack, against decoding one with libjpeg-turbo
// (decode_rgb24/libjpeg_turbo/640x480 in jpeg_decode_bench.cpp, same executable):
//   e2e_rgb24/ours/640x480  one read request of the RGB24 640 x 480 stream through the stream
//                           class, served by the driver from the simulated camera's stream
// The time is the CPU time of the whole process per delivered picture: the read runs on the
// calling thread, the driver's worker and frame-processing threads, the USB host's
// controller thread (completion routines) and the camera's stream thread. The camera shows
// its colour bars, a smaller scan (slot_bytes) than the decode benchmarks' photo-like scene.
// Run: vxcam-bench --benchmark_filter='e2e_rgb24|decode_rgb24/.*/640x480'
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "host/camera_rig.h"
#include "sim/picture_stream.h"
#include "streamclass/ks_video.h"
#include "streamclass/stream_descriptor.h"

namespace {

using namespace vxcam;

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr int kWarmUpPictures = 10;
constexpr int kReadsPerPictureLimit = 40;

// The camera brought up and streaming RGB24 640 x 480, with one read request that is sent
// again for every picture (a client reusing its buffer; the class allocates nothing per read).
class RunningStream {
public:
    RunningStream()
        : rig_(std::make_unique<host::CameraRig>(host::RigOptions::product(0x1B3F, 0x2D3E, 6))) {
        // Replay: the camera renders and compresses its picture once and resends it, so the
        // simulator's encoder is not part of the figure.
        sim::PictureStream& pictures = rig_->camera().pictureStream();
        pictures.setReplay(true);
        // As fast as taken: every isochronous packet full and sent as soon as a transfer
        // waits, not one a millisecond. The camera then sends frames for as long as the
        // driver keeps transfers waiting, many more than are read; the frames between two
        // reads are assembled by the driver and dropped, and their cost is in the figure
        // (camera_frames counts them).
        pictures.setPacing(sim::Pacing::AsFastAsTaken);
    }

    ~RunningStream() {
        if (stream_ != nullptr) {
            adapter().setStreamState(stream_, ks::KSSTATE_STOP);
            adapter().closeStream(stream_);
        }
        rig_->uninitialize();
    }

    // Empty on success, otherwise what failed.
    const char* start() {
        if (!rig_->installed() || rig_->initialize() != STATUS_SUCCESS ||
            rig_->initializationComplete() != STATUS_SUCCESS) {
            return "bring-up failed";
        }
        const ks::KS_DATARANGE_VIDEO* range = findRange();
        if (range == nullptr) {
            return "no RGB24 640x480 range";
        }
        sc::STREAM_DATA_INTERSECT_INFO info{0, &range->DataRange, &format_, sizeof format_};
        sc::Request& intersect = adapter().newRequest(sc::SRB_GET_DATA_INTERSECTION);
        intersect.srb.CommandData.IntersectInfo = &info;
        if (adapter().call(intersect) != STATUS_SUCCESS) {
            return "intersection failed";
        }
        // The read path holds a picture back until its time, start + n x AvgTimePerFrame (it
        // sleeps when one is more than 16.7 ms early). With a period of one 100 ns unit no
        // picture is ever early, so a read costs what the work costs and is not stretched to
        // the negotiated rate. The capture rate the driver derives from it is clamped to what
        // the size allows, and the camera, sending as fast as taken, does not pace to it.
        format_.VideoInfoHeader.AvgTimePerFrame = 1;
        stream_ = adapter().newStreamObject(0);
        if (adapter().openStream(stream_, &format_.DataFormat) != STATUS_SUCCESS) {
            stream_ = nullptr;
            return "open failed";
        }
        if (adapter().setStreamState(stream_, ks::KSSTATE_RUN) != STATUS_SUCCESS) {
            return "run failed";
        }
        read_ = &adapter().newRead(stream_, 1, format_.VideoInfoHeader.bmiHeader.biSizeImage);
        adapter().call(*read_);
        for (int i = 0; i < kWarmUpPictures; ++i) {
            if (!nextPicture()) {
                return "no picture while warming up";
            }
        }
        emptyReads_ = 0;
        return nullptr;
    }

    // Sends the read again until it delivers a picture; false when none came.
    bool nextPicture() {
        for (int i = 0; i < kReadsPerPictureLimit; ++i) {
            adapter().recycle(*read_);
            adapter().send(*read_);
            if (!read_->waitForCompletion(std::chrono::seconds(10)) ||
                read_->status() != STATUS_SUCCESS) {
                return false;
            }
            if (read_->header(0)->DataUsed != 0) {
                return true;
            }
            ++emptyReads_;
        }
        return false;
    }

    uint64_t emptyReads() const { return emptyReads_; }
    sim::StreamCounters cameraCounters() { return rig_->camera().pictureStream().counters(); }
    uint64_t lastSlotLength() {
        const auto record = rig_->camera().pictureStream().record();
        return record.empty() ? 0 : record.back().slotLength;
    }

private:
    sc::Adapter& adapter() { return rig_->adapter(); }

    const ks::KS_DATARANGE_VIDEO* findRange() {
        sc::Request& info = adapter().newStreamInfo();
        if (adapter().call(info) != STATUS_SUCCESS) {
            return nullptr;
        }
        const sc::HW_STREAM_INFORMATION& s = sc::Adapter::descriptorOf(info)->StreamInfo[0];
        for (uint32_t i = 0; i < s.NumberOfFormatArrayEntries; ++i) {
            const auto* range =
                reinterpret_cast<const ks::KS_DATARANGE_VIDEO*>(s.StreamFormatsArray[i]);
            const ks::KS_BITMAPINFOHEADER& bmi = range->VideoInfoHeader.bmiHeader;
            if (bmi.biWidth == kWidth && std::abs(bmi.biHeight) == kHeight && bmi.biBitCount == 24) {
                return range;
            }
        }
        return nullptr;
    }

    std::unique_ptr<host::CameraRig> rig_;
    ks::KS_DATAFORMAT_VIDEOINFOHEADER format_{};
    sc::HW_STREAM_OBJECT* stream_ = nullptr;
    sc::Request* read_ = nullptr;
    uint64_t emptyReads_ = 0;
};

void e2eRgb24(benchmark::State& state) {
    RunningStream stream;
    if (const char* error = stream.start()) {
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

// Process CPU time: the driver's work is spread over several threads. Iterations are sized
// by real time, since the calling thread mostly waits.
BENCHMARK(e2eRgb24)
    ->Name("e2e_rgb24/ours/640x480")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
