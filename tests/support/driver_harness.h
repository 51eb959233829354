#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "core/device_extension.h"
#include "core/driver_entry.h"
#include "core/driver_memory.h"
#include "core/request_dispatcher.h"
#include "kernel/interlocked.h"
#include "kernel/pool.h"
#include "kernel/system_thread.h"
#include "streamclass/stream_class_host.h"

namespace vxcam::test {

// The driver loaded into a stream-class host with one adapter (camera). The destructor
// tears the camera down if a test left it initialised, so that no worker outlives a test.
class DriverHarness {
public:
    DriverHarness() : host_(&DriverEntry), adapter_(host_.createAdapter()) {}
    ~DriverHarness() {
        if (dispatcher() != nullptr) {
            adapter_->uninitialize();
        }
    }

    sc::Adapter& adapter() { return *adapter_; }
    DeviceExtension& ext() { return *static_cast<DeviceExtension*>(adapter_->deviceExtension()); }
    RequestDispatcher* dispatcher() { return kernel::atomicLoad(&ext().dispatcher); }
    int32_t inFlight() { return kernel::atomicLoad(&ext().inFlight); }

    NTSTATUS initialize() { return adapter_->initialize(); }

    // Initialises the camera and opens stream 0; the stream object, or null on failure.
    sc::HW_STREAM_OBJECT* initializeAndOpen() {
        if (initialize() != STATUS_SUCCESS) {
            return nullptr;
        }
        sc::HW_STREAM_OBJECT* stream = adapter_->newStreamObject(0);
        format_.DataFormat.FormatSize = sizeof(format_);
        return adapter_->openStream(stream, &format_.DataFormat) == STATUS_SUCCESS ? stream
                                                                                   : nullptr;
    }

    sc::Request& request(int32_t command, sc::HW_STREAM_OBJECT* stream = nullptr) {
        return adapter_->newRequest(command, stream);
    }

private:
    sc::StreamClassHost host_;
    std::unique_ptr<sc::Adapter> adapter_;
    ks::KS_DATAFORMAT_VIDEOINFOHEADER format_{};
};

// Outstanding driver pool and system threads, to compare before and after a life cycle.
struct ResourceSnapshot {
    int64_t poolBytes = kernel::poolUsage(kPoolTag).bytes;
    int64_t poolBlocks = kernel::poolUsage(kPoolTag).allocations;
    int32_t threads = kernel::liveSystemThreads();
};

inline void expectResourcesReturned(const ResourceSnapshot& before) {
    ResourceSnapshot now;
    EXPECT_EQ(now.poolBytes, before.poolBytes);
    EXPECT_EQ(now.poolBlocks, before.poolBlocks);
    EXPECT_EQ(now.threads, before.threads);
}

inline void expectEveryRequestCompletedOnce(const sc::Adapter& adapter) {
    EXPECT_TRUE(adapter.faults().empty()) << adapter.faults().front();
    EXPECT_TRUE(adapter.pending().empty())
        << adapter.pending().size() << " requests never completed, first "
        << sc::srbCommandName(adapter.pending().front()->srb.Command);
}

}  // namespace vxcam::test
