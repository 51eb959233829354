/*
 * Runs the simulated bridge's picture stream on its own thread: attach starts the thread, and run
 * loops reading the camera's controls and the versioned configuration, beginning or ending runs
 * and taking one isochronous-packet or bulk-transfer step at a time. Bytes come from the queue
 * pending_, whose absolute positions are base_ + pos_. packetLength calls produceFrame on demand,
 * which renders or replays a body, applies planned faults, appends body, marker and header, and
 * records a FrameRecord with a Span of the bytes it depends on. consume advances the position,
 * completes and counts frames, and trims the queue. Shared state sits under mutex_; deliveryMutex_
 * is always taken first.
 */
#include "picture_stream.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "camera_descriptors.h"
#include "slot_hash.h"

namespace vxcam::sim {
namespace {

using namespace std::chrono_literals;

// Used twice: transferFault marks frames from this many bytes before the position, and consume
// keeps completed spans until they end more than this far back, so that such a mark can still
// reach them.
constexpr uint64_t kRestartMargin = 256;   // what an error restart of the receiver may lose before the fault
// produceFrame inserts a marker plus 20 - 6 = 14 zero bytes, so the false marker starts exactly 20
// bytes before the real one.
constexpr size_t kDoubleMarkerGap = 20;    // the false marker sits this far before the real one
// Overflow budget on bulk, with no alternate selected: at 30 fps it is 1023 x 1000 / 30 = 34100
// bytes per frame.
constexpr uint32_t kBulkBytesPerMs = 1023;

}  // namespace

PictureStream::PictureStream(StreamCamera& camera) : camera_(camera) {}

PictureStream::~PictureStream() { attach(nullptr); }

void PictureStream::attach(usb::UsbHost* host) {
    // True when the call comes from the stream thread itself, through the host's unplug in run;
    // that thread cannot join itself.
    const bool self = thread_.joinable() && thread_.get_id() == std::this_thread::get_id();
    {
        std::lock_guard lock(mutex_);
        // Set before notifying so that a pause in progress wakes and the loop sees the stop.
        stop_ = true;
    }
    changed_.notify_all();
    if (self) {
        return;  // the thread ends by itself; it is joined by the next attach or the destructor
    }
    if (thread_.joinable()) {
        // The old thread is joined before stop_ is cleared, so it cannot miss the stop and keep
        // running beside the new one.
        thread_.join();
    }
    if (host == nullptr) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        stop_ = false;
        host_ = host;
    }
    // The new thread reads host_ once when it starts; host_ is changed only after the previous
    // thread has been joined.
    thread_ = std::thread([this] { run(); });
}

// ---- Configuration and observation ----

void PictureStream::setPacing(Pacing pacing) {
    configure([&](Config& config) { config.pacing = pacing; });
}

void PictureStream::setFrameRate(double fps) {
    configure([&](Config& config) {
        // The rate is clamped to 0.5..1000; NaN or infinity give 30. For example, 2000 becomes
        // 1000, a 1 ms period.
        config.fps = std::isfinite(fps) ? std::clamp(fps, 0.5, 1000.0) : 30.0;
    });
}

void PictureStream::setSceneLight(const SceneLight& light) {
    configure([&](Config& config) { config.light = light; });
}

// A fixed rate wins; otherwise the sensor's frameSeconds is used when it lies in (0, 2] seconds,
// and 1/30 s in every other case.
double PictureStream::framePeriod(const FrameInputs& in) const {
    if (current_.fps) {
        return 1.0 / *current_.fps;
    }
    constexpr double kDefaultPeriod = 1.0 / 30;
    const double period = in.exposure ? in.exposure->frameSeconds : 0.0;
    // A frame of more than two seconds is a chip left half-programmed, not a frame rate.
    return period > 0.0 && period <= 2.0 ? period : kDefaultPeriod;
}

void PictureStream::setScene(Scene scene) {
    configure([&](Config& config) { config.scene = scene; });
}

void PictureStream::setReplay(bool on) {
    configure([&](Config& config) { config.replay = on; });
}

void PictureStream::setRawFrames(bool on) {
    configure([&](Config& config) { config.raw = on; });
}

void PictureStream::setOverflowCheck(bool on) {
    configure([&](Config& config) { config.overflowCheck = on; });
}

void PictureStream::setFaultPlan(const StreamFaultPlan& plan) {
    configure([&](Config& config) { config.plan = plan; });
}

std::vector<FrameRecord> PictureStream::record() const {
    // Taking deliveryMutex_ first means no packet is between reaching the host and being accounted
    // for, so whatever a receiver already has appears here.
    std::lock_guard delivery(deliveryMutex_);
    std::lock_guard lock(mutex_);
    return record_;
}

std::optional<FrameRecord> PictureStream::recordOf(uint32_t sequence) const {
    std::lock_guard delivery(deliveryMutex_);
    std::lock_guard lock(mutex_);
    auto it = std::find_if(record_.begin(), record_.end(),
                           [sequence](const FrameRecord& r) { return r.sequence == sequence; });
    return it == record_.end() ? std::nullopt : std::optional(*it);
}

void PictureStream::clearRecord() {
    std::lock_guard lock(mutex_);
    // Spans index records from the camera's first frame; advancing recordBase_ keeps those indices
    // valid, and spans whose records were cleared are skipped by their span.record >= recordBase_
    // checks.
    recordBase_ += record_.size();
    record_.clear();
}

StreamCounters PictureStream::counters() const {
    std::lock_guard delivery(deliveryMutex_);
    std::lock_guard lock(mutex_);
    return counters_;
}

std::optional<RenderedScan> PictureStream::lastScan() const {
    std::lock_guard lock(mutex_);
    return lastScan_;
}

bool PictureStream::streaming() const {
    std::lock_guard lock(mutex_);
    return streaming_;
}

std::chrono::nanoseconds PictureStream::threadCpuTime() const {
    std::lock_guard lock(mutex_);
    // Zero while no thread runs or a stop is pending, and also when the POSIX per-thread CPU clock
    // cannot be read.
    if (!thread_.joinable() || stop_) {
        return {};
    }
    clockid_t clock{};
    timespec time{};
    if (pthread_getcpuclockid(const_cast<std::thread&>(thread_).native_handle(), &clock) != 0 ||
        clock_gettime(clock, &time) != 0) {
        return {};
    }
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

bool PictureStream::waitForFrames(uint64_t frames, int64_t milliseconds) const {
    std::unique_lock lock(mutex_);
    // counters_.frames counts over the camera's life and consume notifies when it rises; returns
    // false on timeout.
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [&] { return counters_.frames >= frames; });
}

// ---- The thread ----

bool PictureStream::stopRequested() const {
    std::lock_guard lock(mutex_);
    return stop_;
}

void PictureStream::pause(Clock::time_point until) {
    std::unique_lock lock(mutex_);
    // Returns at `until` or as soon as a stop is requested; other notifications only recheck the
    // predicate.
    changed_.wait_until(lock, until, [this] { return stop_; });
}

void PictureStream::refreshConfig() {
    std::lock_guard lock(mutex_);
    // seenVersion_ starts at ~0 while configVersion_ starts at 0, so the first call always copies;
    // later calls copy only after a configure.
    if (seenVersion_ != configVersion_) {
        current_ = config_;
        seenVersion_ = configVersion_;
    }
}

void PictureStream::run() {
    usb::UsbHost* host;
    {
        std::lock_guard lock(mutex_);
        host = host_;
    }
    while (!stopRequested()) {
        // Controls first, then the configuration: whatever a test configured before it
        // switched the video on is in force for the first frame the switch lets through.
        const StreamControls controls = camera_.streamControls();
        refreshConfig();
        // Iso waiting only counts with an alternate >= 1 selected, since the isochronous pipe
        // carries nothing on alternate 0.
        const bool bulkWaiting = host->waitingTransfers(kBulkEndpoint) > 0;
        const bool isoWaiting = controls.alternate >= 1 && host->waitingTransfers(kIsoEndpoint) > 0;
        // A bulk run goes on while no transfer waits between a completion and its resubmission.
        const bool active =
            controls.attached && controls.videoOn && (controls.alternate >= 1 || bulkWaiting || running_);
        // beginRun fails while the picture size is zero; the thread then retries every
        // millisecond.
        if (!active || (!running_ && !beginRun())) {
            if (running_) {
                endRun();
            }
            pause(Clock::now() + 1ms);
            continue;
        }
        alternate_ = controls.alternate;
        // Bulk is used when only it has a transfer waiting; otherwise the iso pipe if an alternate
        // is selected, and bulk (which then waits for a transfer) if not.
        if (bulkWaiting && !isoWaiting) {
            bulkStep();
        } else if (controls.alternate >= 1) {
            isoStep(CameraDescriptors::isoPacketSize(controls.alternate));
        } else {
            bulkStep();
        }
        // An Unplug fault sets unplugAt_ halfway through a frame's body; once the sent position
        // passes it, the camera leaves the host.
        if (unplugAt_ && position() >= *unplugAt_) {
            // What a receiver sees completed by the unplug is already in the record.
            std::lock_guard delivery(deliveryMutex_);
            unplugAt_.reset();
            host->unplug();  // comes back here as attach(nullptr): the loop ends
            // Ends the run here, marking the cut frame as not intact with StreamEnded.
            endRun();
        }
    }
    // A stop mid-run still ends the run, so frames left incomplete are marked.
    if (running_) {
        endRun();
    }
}

void PictureStream::tick() {
    // Only real time is paced; each step then advances nextTick_ by 1 ms, giving one packet or
    // transfer per millisecond.
    if (current_.pacing != Pacing::RealTime) {
        return;
    }
    const Clock::time_point now = Clock::now();
    nextTick_ += 1ms;
    if (nextTick_ < now - 50ms) {
        nextTick_ = now;  // far behind: do not send a burst to catch up
    }
    pause(nextTick_);
}

// ---- Runs and frames ----

uint32_t PictureStream::nextSequence() {
    // Skips 0 and any value StatisticsHeader rejects; lastSequence_ survives runs, so numbers keep
    // rising across them.
    do {
        lastSequence_ += 1;
    } while (lastSequence_ == 0 || !StatisticsHeader::sequenceUsable(lastSequence_));
    return lastSequence_;
}

bool PictureStream::beginRun() {
    const FrameInputs in = camera_.frameInputs();
    RenderSettings size;
    size.windowWidth = in.windowWidth;
    size.windowHeight = in.windowHeight;
    size.scale = in.scale;
    if (SceneRenderer::pictureWidth(size) == 0 || SceneRenderer::pictureHeight(size) == 0) {
        return false;
    }
    running_ = true;
    pending_.clear();
    pos_ = 0;
    spans_.clear();
    splits_.clear();
    unplugAt_.reset();
    transferFresh_ = true;
    // The opening marker sits at the run's first position, base_, which endRun has moved past all
    // earlier bytes.
    lastMarker_ = position();
    // The opening header has no statistics and carries the previous frame's sequence number.
    lastHeader_ = StatisticsHeader::build({.sequence = lastSequence_, .bank = in.bank}, nullptr, 0);
    pending_.insert(pending_.end(), kMarker.begin(), kMarker.end());
    pending_.insert(pending_.end(), lastHeader_.begin(), lastHeader_.end());
    nextTick_ = Clock::now();
    // Due now, so the first frame is produced on the first packet.
    nextFrameDue_ = nextTick_;
    std::lock_guard lock(mutex_);
    streaming_ = true;
    counters_.runs += 1;
    return true;
}

void PictureStream::endRun() {
    {
        std::lock_guard lock(mutex_);
        for (const Span& span : spans_) {
            if (!span.complete && span.record >= recordBase_) {
                FrameRecord& r = record_[span.record - recordBase_];
                r.intact = false;
                r.faults |= uint32_t(StreamFault::StreamEnded);
            }
        }
        streaming_ = false;
    }
    running_ = false;
    // Positions keep rising across runs: bytes never sent are skipped rather than reused, so stale
    // spans and splits can never match new bytes.
    base_ += pending_.size();
    pending_.clear();
    pos_ = 0;
    spans_.clear();
    splits_.clear();
    unplugAt_.reset();
}

void PictureStream::makeBody(const FrameInputs& in, uint32_t sequence, std::vector<uint8_t>& body,
                             FrameMeasurements& measured, uint64_t& bodyHash, uint32_t& width,
                             uint32_t& height) {
    RenderSettings settings{.scene = current_.scene,
                            .frameIndex = sequence,
                            .windowWidth = in.windowWidth,
                            .windowHeight = in.windowHeight,
                            .scale = in.scale,
                            .bridgeGain = in.bridgeGain,
                            .sensor = in.sensor,
                            .sensorPowerOn = in.sensorPowerOn,
                            .exposure = in.exposure,
                            .light = current_.light,
                            .frameStart = sensorTime_,
                            .colour = in.colour,
                            .noise = SceneRenderer::defaultNoise(current_.scene)};
    width = SceneRenderer::pictureWidth(settings);
    height = SceneRenderer::pictureHeight(settings);
    // Reuse needs an equal size, mode, scene and light; tables only matter for a compressed body.
    const bool reuse = current_.replay && replay_.valid && replay_.width == width &&
                       replay_.height == height && replay_.raw == current_.raw &&
                       replay_.scene == current_.scene && replay_.light == current_.light &&
                       (current_.raw || replay_.tables == in.tables);
    if (reuse) {
        body = replay_.body;
        measured = replay_.measured;
        bodyHash = replay_.bodyHash;
        return;
    }
    SceneRenderer::render(settings, picture_, measured);
    if (current_.raw) {
        body.resize(picture_.y.size());
        // Capped at 0xFE so a raw body holds no 0xFF, the byte the marker starts with.
        std::transform(picture_.y.begin(), picture_.y.end(), body.begin(),
                       [](uint8_t v) { return std::min<uint8_t>(v, 0xFE); });
    } else {
        body = encoder_.EncodeScan(picture_, in.tables);
    }
    {
        std::lock_guard lock(mutex_);
        if (current_.raw) {
            lastScan_.reset();
        } else {
            // Stored before produceFrame applies any planned fault, so it is the scan as
            // compressed.
            lastScan_ = RenderedScan{sequence, width, height, in.tables, body};
        }
    }
    // Hash of the clean body; produceFrame recomputes it if a fault changes the bytes.
    bodyHash = SlotHash::bytes(body);
    if (current_.replay) {
        replay_ = Replay{true, width, height, current_.raw, current_.scene, current_.light,
                         in.tables, body, bodyHash, measured};
    }
}

bool PictureStream::produceFrame() {
    const FrameInputs in = camera_.frameInputs();
    const uint32_t sequence = nextSequence();
    std::vector<uint8_t> body;
    FrameMeasurements measured;
    uint64_t bodyHash = 0;
    FrameRecord r;
    makeBody(in, sequence, body, measured, bodyHash, r.width, r.height);
    if (r.width == 0 || r.height == 0) {
        return false;
    }
    const double period = framePeriod(in);
    // The render used the previous sensorTime_ as its frame start; the next frame starts one
    // period later.
    sensorTime_ += period;
    camera_.frameRendered(measured);
    const StreamFaultPlan& plan = current_.plan;
    r.sequence = sequence;
    r.bank = in.bank;
    r.raw = current_.raw;
    r.pictureValid = !current_.raw;
    // Tests the plan against this frame's sequence and records any kind that fires in r.faults.
    auto fault = [&](StreamFault kind) {
        const bool fires = plan.fires(kind, sequence).has_value();
        if (fires) {
            r.faults |= uint32_t(kind);
        }
        return fires;
    };
    bool changed = false;
    if (fault(StreamFault::TruncatedScan) && body.size() > 1) {
        body.resize(body.size() / 2);
        r.pictureValid = false;
        changed = true;
    }
    if (fault(StreamFault::BitFlip) && body.size() > 2) {
        // A byte away from any FF, so that stuffing stays intact and no marker can form.
        size_t i = 1 + (uint64_t{sequence} * 2654435761u) % (body.size() - 2);
        for (size_t n = 0; n < body.size(); ++n, i = 1 + i % (body.size() - 2)) {
            if (body[i - 1] != 0xFF && body[i] < 0xF0 && body[i + 1] != 0xFF) {
                body[i] ^= 0x04;
                break;
            }
        }
        r.pictureValid = false;
        changed = true;
    }
    if (fault(StreamFault::OversizeFrame)) {
        // Padded with 0x5A to 4096 bytes past one slot, so the frame cannot fit a slot.
        body.resize(kSlotSize + 4096, 0x5A);
        r.intact = false;
        r.pictureValid = false;
        changed = true;
    }
    if (changed) {
        bodyHash = SlotHash::bytes(body);
    }
    const double bytesPerMs = alternate_ >= 1 ? CameraDescriptors::isoPacketSize(alternate_) : kBulkBytesPerMs;
    const double budget = bytesPerMs * 1000.0 * period;
    const double size = double(body.size() + kMarker.size() + StatisticsHeader::kSize);
    // With the overflow check off, only a planned Overflow fault sets the flag. When the size
    // check trips, the plan is not consulted, so the Overflow bit is not added to r.faults.
    const bool tooLarge = current_.overflowCheck && size > budget;
    r.overflow = tooLarge || fault(StreamFault::Overflow);
    uint32_t step = 0;
    if (r.overflow) {
        // Step grows by 4 per budget overrun: budget 34100 and size 51150 give 1 + 4 x 0.5 = 3;
        // clamped to 1..7, and 1 for a planned overflow.
        step = tooLarge ? uint32_t(std::clamp(1.0 + 4.0 * (size - budget) / budget, 1.0, 7.0)) : 1;
    }
    const uint64_t windowPixels = uint64_t{in.windowWidth} * in.windowHeight;
    const StatisticsHeader::Bytes header = StatisticsHeader::build(
        {.sequence = sequence, .bank = in.bank, .overflow = r.overflow, .raw = r.raw, .qualityStep = step},
        &measured, windowPixels);

    // Absolute position of the body's first byte, kept for the Unplug fault.
    const uint64_t bodyStart = base_ + pending_.size();
    pending_.insert(pending_.end(), body.begin(), body.end());
    if (fault(StreamFault::DoubleMarker)) {
        pending_.insert(pending_.end(), kMarker.begin(), kMarker.end());
        pending_.insert(pending_.end(), kDoubleMarkerGap - kMarker.size(), 0x00);
    }
    const uint64_t marker = base_ + pending_.size();
    pending_.insert(pending_.end(), kMarker.begin(), kMarker.end());
    pending_.insert(pending_.end(), header.begin(), header.end());
    if (fault(StreamFault::SplitMarker)) {
        // packetLength ends a packet three bytes into this marker, so the marker is split across
        // two packets.
        splits_.push_back(marker + 3);
    }
    if (fault(StreamFault::Unplug)) {
        unplugAt_ = bodyStart + body.size() / 2;
    }
    // A slot is the opening header, the body and the closing header; its hash covers the previous
    // header, the body and this header.
    r.slotLength = StatisticsHeader::kSize + body.size() + StatisticsHeader::kSize;
    r.slotHash = SlotHash::combine(SlotHash::bytes(lastHeader_), bodyHash, SlotHash::bytes(header), r.slotLength);
    {
        std::lock_guard lock(mutex_);
        // The span runs from the marker before the opening header through this frame's header, so
        // the frame completes only when its closing header has been sent.
        spans_.push_back({recordBase_ + record_.size(), lastMarker_, base_ + pending_.size()});
        record_.push_back(r);
    }
    lastMarker_ = marker;
    lastHeader_ = header;
    if (current_.pacing == Pacing::RealTime) {
        const Clock::time_point now = Clock::now();
        const auto due = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(period));
        // Frames fall due one period apart but never more than two periods in the past: at 30 fps
        // and 200 ms behind, the next is due at now - 66 ms, allowing a burst of about three.
        nextFrameDue_ = std::max(nextFrameDue_ + due, now - 2 * due);
    }
    return true;
}

// ---- Bytes ----

size_t PictureStream::packetLength(size_t max) {
    // Stops filling when max bytes wait, when a real-time frame is not yet due, or when no frame
    // can be made; n can then be zero.
    while (available() < max) {
        if (current_.pacing == Pacing::RealTime && Clock::now() < nextFrameDue_) {
            break;
        }
        if (!produceFrame()) {
            break;
        }
    }
    size_t n = std::min(max, available());
    // Splits already passed are dropped; the packet is cut short to end at the next one.
    while (!splits_.empty() && splits_.front() <= position()) {
        splits_.pop_front();
    }
    if (!splits_.empty() && splits_.front() < position() + n) {
        n = size_t(splits_.front() - position());
    }
    return n;
}

void PictureStream::markRange(uint64_t begin, uint64_t end, StreamFault fault) {
    std::lock_guard lock(mutex_);
    for (const Span& span : spans_) {
        // Half-open ranges [begin, end) overlap.
        if (span.begin < end && begin < span.end && span.record >= recordBase_) {
            FrameRecord& r = record_[span.record - recordBase_];
            r.intact = false;
            r.faults |= uint32_t(fault);
        }
    }
}

void PictureStream::consume(size_t n, std::optional<StreamFault> lost) {
    const uint64_t begin = position();
    if (lost) {
        // At least one byte, so that a zero-length loss still marks the frame at the position.
        markRange(begin, begin + std::max<size_t>(n, 1), *lost);
    }
    pos_ += n;
    const uint64_t now = position();
    {
        std::lock_guard lock(mutex_);
        bool finished = false;
        for (Span& span : spans_) {
            // A span completes once the position reaches its end; each completes and is counted
            // once.
            if (!span.complete && span.end <= now) {
                span.complete = true;
                finished = true;
                counters_.frames += 1;
                if (span.record >= recordBase_) {
                    record_[span.record - recordBase_].complete = true;
                }
            }
        }
        while (!spans_.empty() && spans_.front().complete && spans_.front().end + kRestartMargin < now) {
            spans_.pop_front();
        }
        if (finished) {
            changed_.notify_all();
        }
    }
    // The queue is compacted after more than 1 MiB has been consumed; base_ absorbs the shift so
    // positions stay absolute.
    if (pos_ > (1u << 20)) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(pos_));
        base_ += pos_;
        pos_ = 0;
    }
}

// ---- Packets and transfers ----

// A failed or stalled transfer before any data went into it. The receiver may restart and
// lose what it held of the frames around the current position.
bool PictureStream::transferFault(uint8_t endpoint) {
    usb::UsbHost* host = host_;
    const StreamFaultPlan& plan = current_.plan;
    StreamFault kind = StreamFault::FailedTransfer;
    bool done = false;
    std::lock_guard delivery(deliveryMutex_);
    // FailedTransfer is checked before Stall, both by transfer index; if the host refuses, nothing
    // is counted and the index does not advance.
    if (std::optional<FaultRule> rule = plan.fires(StreamFault::FailedTransfer, transferIndex_)) {
        done = host->failTransfer(endpoint, rule->irpStatus, rule->usbdStatus);
    } else if (plan.fires(StreamFault::Stall, transferIndex_)) {
        kind = StreamFault::Stall;
        done = host->haltEndpoint(endpoint);
    }
    if (!done) {
        return false;
    }
    transferIndex_ += 1;
    transferFresh_ = true;
    const uint64_t p = position();
    // Marks from 256 bytes back through the position: at position 100 that is 0..101.
    markRange(p > kRestartMargin ? p - kRestartMargin : 0, p + 1, kind);
    std::lock_guard lock(mutex_);
    counters_.transfers += 1;
    counters_.failedTransfers += 1;
    return true;
}

void PictureStream::isoStep(uint16_t packetSize) {
    usb::UsbHost* host = host_;
    const bool realTime = current_.pacing == Pacing::RealTime;
    // No isochronous transfer waiting: as fast as taken waits for the host, while real time
    // discards one packet's bytes as lost.
    if (host->waitingTransfers(kIsoEndpoint) == 0) {
        if (!realTime) {
            host->waitForWaitingTransfers(kIsoEndpoint, 1, 2);
            return;
        }
        const size_t n = packetLength(packetSize);
        consume(n, n != 0 ? std::optional(StreamFault::DataLost) : std::nullopt);
        {
            std::lock_guard lock(mutex_);
            counters_.lostPackets += 1;
        }
        transferFresh_ = true;
        return tick();
    }
    // Transfer faults are tried only before a transfer's first packet.
    if (transferFresh_ && transferFault(kIsoEndpoint)) {
        return tick();
    }
    const StreamFaultPlan& plan = current_.plan;
    if (plan.fires(StreamFault::ZeroLengthPacket, packetIndex_)) {
        std::lock_guard delivery(deliveryMutex_);
        const usb::IsoDelivery d = host->deliverIsoPacket(kIsoEndpoint, {});
        if (d != usb::IsoDelivery::NoTransfer) {
            packetIndex_ += 1;
            transferIndex_ += d == usb::IsoDelivery::Completed ? 1 : 0;
            transferFresh_ = d == usb::IsoDelivery::Completed;
            std::lock_guard lock(mutex_);
            counters_.packets += 1;
            counters_.zeroLengthPackets += 1;
            counters_.transfers += d == usb::IsoDelivery::Completed ? 1 : 0;
        }
        return tick();
    }
    size_t max = packetSize;
    if (plan.fires(StreamFault::ShortPacket, packetIndex_)) {
        // Halved, never below one byte.
        max = std::max<size_t>(1, max / 2);
    }
    const size_t n = packetLength(max);
    std::optional<FaultRule> error = plan.fires(StreamFault::ErrorPacket, packetIndex_);
    // An error packet still carries its bytes to the host; consume marks the frames they belong
    // to.
    const usb::USBD_STATUS status = error ? error->usbdStatus : usb::USBD_STATUS_SUCCESS;
    std::lock_guard delivery(deliveryMutex_);
    const usb::IsoDelivery d = host->deliverIsoPacket(
        kIsoEndpoint, {std::span<const uint8_t>(pending_).subspan(pos_, n), status});
    if (d == usb::IsoDelivery::NoTransfer) {  // aborted meanwhile
        // As fast as taken keeps the bytes queued for the next packet.
        if (realTime) {
            consume(n, n != 0 ? std::optional(StreamFault::DataLost) : std::nullopt);
            tick();
        }
        return;
    }
    consume(n, error ? std::optional(StreamFault::ErrorPacket) : std::nullopt);
    packetIndex_ += 1;
    transferIndex_ += d == usb::IsoDelivery::Completed ? 1 : 0;
    // A completed transfer makes the next packet the first of a new one.
    transferFresh_ = d == usb::IsoDelivery::Completed;
    {
        std::lock_guard lock(mutex_);
        counters_.packets += 1;
        counters_.bytes += n;
        counters_.zeroLengthPackets += n == 0 ? 1 : 0;
        counters_.errorPackets += error ? 1 : 0;
        counters_.transfers += d == usb::IsoDelivery::Completed ? 1 : 0;
    }
    tick();
}

void PictureStream::bulkStep() {
    usb::UsbHost* host = host_;
    if (host->waitingTransfers(kBulkEndpoint) == 0) {
        host->waitForWaitingTransfers(kBulkEndpoint, 1, 2);
        return;
    }
    if (transferFault(kBulkEndpoint)) {
        return tick();
    }
    // Each bulk transfer is a single packet, so every step starts a fresh transfer.
    transferFresh_ = true;
    const StreamFaultPlan& plan = current_.plan;
    if (plan.fires(StreamFault::ZeroLengthPacket, packetIndex_)) {
        std::lock_guard delivery(deliveryMutex_);
        if (host->deliver(kBulkEndpoint, {})) {
            packetIndex_ += 1;
            transferIndex_ += 1;
            std::lock_guard lock(mutex_);
            counters_.packets += 1;
            counters_.transfers += 1;
            counters_.zeroLengthPackets += 1;
        }
        return tick();
    }
    size_t max = kBulkTransferSize;
    if (plan.fires(StreamFault::ShortPacket, packetIndex_)) {
        // A short bulk transfer carries at most 512 bytes.
        max /= 2;
    }
    const size_t n = packetLength(max);
    if (n == 0) {
        return tick();  // real time, between frames: nothing to send
    }
    std::optional<FaultRule> error = plan.fires(StreamFault::ErrorPacket, packetIndex_);
    std::lock_guard delivery(deliveryMutex_);
    // An error fails the transfer without data, yet its n bytes are consumed and lost, marked
    // ErrorPacket.
    const bool delivered =
        error ? host->failTransfer(kBulkEndpoint, error->irpStatus, error->usbdStatus)
              : host->deliver(kBulkEndpoint, std::span<const uint8_t>(pending_).subspan(pos_, n));
    if (!delivered) {
        return;  // aborted meanwhile: bulk waits for the next transfer
    }
    consume(n, error ? std::optional(StreamFault::ErrorPacket) : std::nullopt);
    packetIndex_ += 1;
    transferIndex_ += 1;
    {
        std::lock_guard lock(mutex_);
        counters_.packets += 1;
        counters_.transfers += 1;
        counters_.bytes += n;
        counters_.errorPackets += error ? 1 : 0;
        counters_.failedTransfers += error ? 1 : 0;
    }
    tick();
}

}  // namespace vxcam::sim
