#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "host/camera_rig.h"
#include "sim/picture_stream.h"
#include "streamclass/ks_video.h"

namespace vxcam::bench {

// The simulated camera brought up through the stream class and streaming RGB24 640 x 480, for
// the end-to-end benchmarks. It shows the photo-like scene unless told otherwise.
class RunningStream {
  public:
    struct Options {
        sim::Scene scene = sim::Scene::Natural;
        sim::Pacing pacing = sim::Pacing::AsFastAsTaken;
        // The camera renders and compresses a picture once and resends it while its size and
        // tables stay the same.
        bool replay = true;
        // The camera's frame rate (real-time frame period and link budget); 0: the period the
        // sensor's clocks and blanking give, as the driver set them.
        double cameraFps = 0.0;
        // The frame time the client asks for, in 100 ns units; 0 keeps the offered one (15
        // frames a second at 640 x 480). The driver sets the sensor's rate from it, limited to
        // what the size allows, and the read path holds a picture back until start + n x
        // AvgTimePerFrame, so 1 never holds one back.
        int64_t avgTimePerFrame = 0;
    };

    explicit RunningStream(const Options& options);
    ~RunningStream();
    RunningStream(const RunningStream&) = delete;
    RunningStream& operator=(const RunningStream&) = delete;

    // Opens the stream and sets it running. With `warmUpPictures` > 0 also reads that many
    // pictures. Null on success, otherwise what failed.
    const char* start(int warmUpPictures);

    // Sends the one read request again until it delivers a picture; false when none came.
    bool nextPicture();

    uint64_t emptyReads() const { return emptyReads_; }
    void resetEmptyReads() { emptyReads_ = 0; }
    sim::StreamCounters cameraCounters() { return rig_->camera().pictureStream().counters(); }
    uint64_t lastSlotLength();
    // CPU time of the camera's stream thread.
    std::chrono::nanoseconds cameraThreadCpu() {
        return rig_->camera().pictureStream().threadCpuTime();
    }
    // The quantisation level the driver compresses with now.
    uint32_t qualityLevel();
    // The frame rate the driver set the sensor to; 0 before the stream runs.
    double sensorFrameRate();

  private:
    sc::Adapter& adapter() { return rig_->adapter(); }
    const ks::KS_DATARANGE_VIDEO* findRange();

    Options options_;
    std::unique_ptr<host::CameraRig> rig_;
    ks::KS_DATAFORMAT_VIDEOINFOHEADER format_{};
    sc::HW_STREAM_OBJECT* stream_ = nullptr;
    sc::Request* read_ = nullptr;
    uint64_t emptyReads_ = 0;
};

// CPU time of the whole process so far.
std::chrono::nanoseconds processCpuTime();

}  // namespace vxcam::bench
