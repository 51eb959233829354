#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "frame_encoder.h"
#include "frame_record.h"
#include "scene_renderer.h"
#include "statistics_header.h"
#include "stream_camera.h"
#include "stream_fault_plan.h"
#include "usb/usb_host.h"

namespace vxcam::sim {

enum class Pacing : uint8_t {
    RealTime,       // one isochronous packet (or bulk transfer) per millisecond; a frame per
                    // frame period; isochronous data with no transfer waiting is lost
    AsFastAsTaken,  // every packet full, sent as soon as a transfer waits; nothing is lost
};

// The scan a frame was compressed to, with what a decoder needs to read it: the most recent
// picture the stream rendered, as it left the compressor (before any planned fault). With
// replay on it is resent, unchanged, by every frame from `sequence` on until the next render.
struct RenderedScan {
    uint32_t sequence = 0;  // the frame it was rendered for
    uint32_t width = 0;
    uint32_t height = 0;
    QuantTables tables;
    std::vector<uint8_t> scan;
};

struct StreamCounters {
    uint64_t packets = 0;            // isochronous packets and bulk transfers delivered
    uint64_t zeroLengthPackets = 0;
    uint64_t errorPackets = 0;
    uint64_t lostPackets = 0;        // real time, no isochronous transfer waiting
    uint64_t transfers = 0;          // transfers completed or failed by the stream
    uint64_t failedTransfers = 0;
    uint64_t bytes = 0;              // stream bytes that reached a transfer (error packets included)
    uint64_t frames = 0;             // frames whose bytes have all left the camera
    uint64_t runs = 0;               // times streaming started
};

// The bridge's compressed picture stream. Its thread runs while the camera is attached to a
// host and streams while bridge register 0x01 bit 2 (video on) is set and either an
// alternate setting >= 1 of interface 0 is selected (isochronous packets of that setting's
// size on pipe 0) or bulk transfers wait on pipe 1 (1024 bytes each); whichever pipe has
// transfers waiting is used. The byte stream of a run is
//     marker, header, scan(1), marker, header(1), scan(2), marker, header(2), ...
// with marker FF FF 00 C4 C4 96 and the 56-byte StatisticsHeader, header(k) carrying frame
// k's statistics; the header that opens a run has none. Each frame's picture is rendered
// (SceneRenderer) and compressed (FrameEncoder) with the bank of quantisation tables
// selected at the frame's start.
//
// Everything sent is recorded per frame (FrameRecord); faults are planned with a
// StreamFaultPlan. Configuration and observation are for any thread.
class PictureStream {
public:
    static constexpr std::array<uint8_t, 6> kMarker = {0xFF, 0xFF, 0x00, 0xC4, 0xC4, 0x96};
    static constexpr uint64_t kSlotSize = 618496;
    static constexpr uint32_t kBulkTransferSize = 1024;
    static constexpr uint8_t kIsoEndpoint = 0x81;
    static constexpr uint8_t kBulkEndpoint = 0x82;

    explicit PictureStream(StreamCamera& camera);
    ~PictureStream();
    PictureStream(const PictureStream&) = delete;
    PictureStream& operator=(const PictureStream&) = delete;

    // The camera was plugged into `host` (null: unplugged): starts or stops the thread. From
    // the stream's own thread (an unplug it caused) it only asks the thread to end.
    void attach(usb::UsbHost* host);

    // ---- Configuration (takes effect at the next packet; scene and replay at the next frame) ----
    void setPacing(Pacing pacing);
    // Frames per second: the frame period in real time, and the link budget for overflow.
    // Until it is called the period is the one the sensor's clocks and blanking give
    // (30 frames per second where the sensor's registers give no timing).
    void setFrameRate(double fps);
    void setScene(Scene scene);
    // The light on the scene (level, colour cast, mains flicker), from the next frame.
    void setSceneLight(const SceneLight& light);
    // Replay: the picture is rendered and compressed once and resent while its size and
    // tables stay the same; only the headers' sequence numbers change.
    void setReplay(bool on);
    // Raw frames: 8-bit luminance (limited to 254) instead of a scan, header bit 0 set.
    void setRawFrames(bool on);
    // A frame larger than the link carries in one frame period (packet size x 1000 / fps;
    // 1023 per millisecond on bulk) is reported as overflow with a quality step >= 1.
    // On by default.
    void setOverflowCheck(bool on);
    void setFaultPlan(const StreamFaultPlan& plan);

    // ---- Observation ----
    std::vector<FrameRecord> record() const;
    std::optional<FrameRecord> recordOf(uint32_t sequence) const;
    void clearRecord();
    StreamCounters counters() const;
    // The last compressed picture rendered; none before the first or after a raw frame.
    std::optional<RenderedScan> lastScan() const;
    bool streaming() const;
    // CPU time the stream's thread has used so far (rendering, compressing, handing packets
    // to the host); zero while it is not running. Not while another thread attaches the camera.
    std::chrono::nanoseconds threadCpuTime() const;
    // Waits up to `milliseconds` until `frames` frames (counted over the camera's life) have
    // been sent completely.
    bool waitForFrames(uint64_t frames, int64_t milliseconds) const;

private:
    struct Config {
        Pacing pacing = Pacing::RealTime;
        std::optional<double> fps;  // fixed by setFrameRate; none: the sensor's own period
        Scene scene = Scene::ColourBars;
        SceneLight light;
        bool replay = false;
        bool raw = false;
        bool overflowCheck = true;
        StreamFaultPlan plan;
    };
    struct Span {  // stream bytes a frame's slot depends on (from the marker before its opening header)
        size_t record;
        uint64_t begin;
        uint64_t end;
        bool complete = false;
    };
    struct Replay {
        bool valid = false;
        uint32_t width = 0, height = 0;
        bool raw = false;
        Scene scene = Scene::ColourBars;
        SceneLight light;
        QuantTables tables;
        std::vector<uint8_t> body;
        uint64_t bodyHash = 0;
        FrameMeasurements measured;
    };
    using Clock = std::chrono::steady_clock;

    // Changes the configuration under the lock; the stream thread picks it up by version.
    template <typename Change>
    void configure(Change change) {
        std::lock_guard lock(mutex_);
        change(config_);
        configVersion_ += 1;
    }

    void run();
    bool stopRequested() const;
    void pause(Clock::time_point until);
    void refreshConfig();

    bool beginRun();
    void endRun();
    bool produceFrame();
    void makeBody(const FrameInputs& in, uint32_t sequence, std::vector<uint8_t>& body,
                  FrameMeasurements& measured, uint64_t& bodyHash, uint32_t& width, uint32_t& height);
    uint32_t nextSequence();
    // Seconds from one frame's start to the next.
    double framePeriod(const FrameInputs& in) const;

    // Byte queue.
    uint64_t position() const { return base_ + pos_; }
    size_t available() const { return pending_.size() - pos_; }
    size_t packetLength(size_t max);  // produces frames as needed
    void consume(size_t n, std::optional<StreamFault> lost);
    void markRange(uint64_t begin, uint64_t end, StreamFault fault);

    void isoStep(uint16_t packetSize);
    void bulkStep();
    bool transferFault(uint8_t endpoint);
    void tick();

    StreamCamera& camera_;

    // Held by the thread from handing bytes to the host until they are accounted for, so
    // that what a receiver got is always in the record and counters it reads afterwards.
    // Taken before mutex_.
    mutable std::mutex deliveryMutex_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Config config_;
    uint64_t configVersion_ = 0;
    std::vector<FrameRecord> record_;
    size_t recordBase_ = 0;  // records cleared so far (spans index from the camera's first frame)
    StreamCounters counters_;
    std::optional<RenderedScan> lastScan_;
    bool streaming_ = false;
    bool stop_ = false;
    std::thread thread_;
    usb::UsbHost* host_ = nullptr;

    // ---- The stream thread's own state ----
    Config current_;  // its copy of config_
    uint64_t seenVersion_ = ~0ull;
    FrameEncoder encoder_;
    Picture422 picture_;
    Replay replay_;
    bool running_ = false;
    uint32_t lastSequence_ = 0;
    double sensorTime_ = 0.0;  // start of the next frame on the sensor's clock, seconds
    uint8_t alternate_ = 0;
    std::vector<uint8_t> pending_;
    size_t pos_ = 0;
    uint64_t base_ = 0;
    std::deque<Span> spans_;
    std::deque<uint64_t> splits_;       // packets end at these positions
    std::optional<uint64_t> unplugAt_;
    uint64_t lastMarker_ = 0;           // position of the marker before the open header
    StatisticsHeader::Bytes lastHeader_{};
    uint64_t packetIndex_ = 0;
    uint64_t transferIndex_ = 0;
    bool transferFresh_ = true;
    Clock::time_point nextTick_{};
    Clock::time_point nextFrameDue_{};
};

}  // namespace vxcam::sim
