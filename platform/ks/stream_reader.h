#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "streamclass/stream_class.h"

namespace sc {
class Adapter;
class Request;
}  // namespace sc

namespace ks {

// A picture as a read brought it back: the read's buffer as the driver filled it.
struct Frame {
    const uint8_t* data = nullptr;
    uint32_t length = 0;            // the bytes the driver used
    int64_t presentationTime = 0;   // the driver's stamp, 100 ns units
    bool discontinuity = false;     // pictures were missed before this one
};

// Keeps two reads of one open stream in flight from a thread of its own: waits for the
// older one, hands its picture to a callback and sends it again. The two reads and their
// buffers are made once, with the reader, and re-issued for every picture; nothing is
// allocated per picture. start and stop are called from one controlling thread at a time.
class StreamReader {
public:
    // On the reader's thread, for each picture; the data is valid during the call only.
    using FrameCallback = std::function<void(const Frame&)>;
    // On the reader's thread, once, when a read fails that the reader did not cancel: the
    // driver has ended the stream, and the reader sends no more reads.
    using EndCallback = std::function<void()>;

    // Two reads of one `frameSize` buffer each on `stream`, which must be open whenever the
    // reader runs. The adapter must outlive the reader.
    StreamReader(sc::Adapter& adapter, sc::HW_STREAM_OBJECT* stream, uint32_t frameSize);
    // Stops first.
    ~StreamReader();
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    uint32_t frameSize() const { return frameSize_; }
    bool running() const { return thread_.joinable(); }
    // Reader threads of the whole process that have started and not yet ended.
    static int32_t liveThreads();

    // Sends both reads and starts the thread (the stream should be running). False, with
    // nothing sent, when the reader runs already or a read of an earlier run never came back.
    bool start(FrameCallback onFrame, EndCallback onEnd);
    // Ends the thread, cancels the reads still out and waits for each to come back. Returns
    // only once the thread has ended; false when a read did not come back in time (the reader
    // then cannot start again until it has).
    bool stop();

private:
    void loop();
    bool stopping();

    sc::Adapter& adapter_;
    const uint32_t frameSize_;
    std::array<sc::Request*, 2> reads_{};
    std::array<bool, 2> sent_{};  // sent at least once (controlling thread only)
    FrameCallback onFrame_;
    EndCallback onEnd_;
    std::mutex mutex_;            // stopping_, and a read's re-sending against its cancelling
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace ks
