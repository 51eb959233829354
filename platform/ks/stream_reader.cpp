#include "ks/stream_reader.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "streamclass/stream_class_host.h"

namespace ks {
namespace {

// How often a waiting reader looks whether it is told to stop, and how long a stop waits
// for a cancelled read to come back.
constexpr std::chrono::milliseconds kStopPoll{50};
constexpr std::chrono::seconds kComebackLimit{10};

std::atomic<int32_t> gLiveThreads{0};

}  // namespace

int32_t StreamReader::liveThreads() { return gLiveThreads.load(); }

StreamReader::StreamReader(sc::Adapter& adapter, sc::HW_STREAM_OBJECT* stream, uint32_t frameSize)
    : adapter_(adapter), frameSize_(frameSize) {
    for (sc::Request*& read : reads_) {
        read = &adapter.newRead(stream, 1, frameSize);
    }
}

StreamReader::~StreamReader() { stop(); }

bool StreamReader::start(FrameCallback onFrame, EndCallback onEnd) {
    if (thread_.joinable()) {
        return false;
    }
    for (size_t i = 0; i < reads_.size(); ++i) {
        if (sent_[i] && !reads_[i]->completed()) {
            return false;
        }
    }
    onFrame_ = std::move(onFrame);
    onEnd_ = std::move(onEnd);
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    for (size_t i = 0; i < reads_.size(); ++i) {
        if (sent_[i]) {
            adapter_.recycle(*reads_[i]);
        }
        sent_[i] = true;
        adapter_.send(*reads_[i]);
    }
    gLiveThreads.fetch_add(1);
    thread_ = std::thread([this] {
        loop();
        gLiveThreads.fetch_sub(1);
    });
    return true;
}

bool StreamReader::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (size_t i = 0; i < reads_.size(); ++i) {
            if (sent_[i]) {
                adapter_.cancel(*reads_[i]);  // refused, harmlessly, when it is back already
            }
        }
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    bool back = true;
    for (size_t i = 0; i < reads_.size(); ++i) {
        if (sent_[i] && !reads_[i]->waitForCompletion(kComebackLimit)) {
            back = false;
        }
    }
    return back;
}

bool StreamReader::stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void StreamReader::loop() {
    bool missed = true;  // the first picture of a run follows a gap
    for (size_t next = 0;; next ^= 1) {
        sc::Request& read = *reads_[next];
        // The reads come back in the order they were sent: wait for the older one.
        while (!read.waitForCompletion(kStopPoll)) {
            if (stopping()) {
                return;
            }
        }
        if (stopping()) {
            return;
        }
        if (!ntSuccess(read.status())) {
            onEnd_();
            return;
        }
        const KSSTREAM_HEADER& header = *read.header(0);
        if (header.DataUsed != 0 && header.Data != nullptr) {
            Frame frame;
            frame.data = static_cast<const uint8_t*>(header.Data);
            frame.length = std::min(header.DataUsed, header.FrameExtent);
            frame.presentationTime = header.PresentationTime.Time;
            frame.discontinuity =
                missed || (header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY) != 0;
            onFrame_(frame);
            missed = false;
        } else {
            missed = true;  // no picture this time
        }
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        adapter_.recycle(read);
        adapter_.send(read);
    }
}

}  // namespace ks
