#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "streamclass/ks_property.h"
#include "streamclass/stream_class.h"
#include "streamclass/stream_descriptor.h"

// The stream class as the minidriver meets it: it loads the minidriver, gives each adapter
// a zeroed device extension, builds request blocks (with stream headers and their frame
// extensions for reads), sends device and stream requests from whichever thread calls it,
// counts time-outs down and calls the time-out routine, cancels on request, and records
// every completion. A request completed twice, completed by the wrong notification or never
// completed shows up in `Adapter::faults()` and `Adapter::pending()`.
namespace sc {

class Adapter;

enum class CompletionKind { None, Device, Stream };

const char* srbCommandName(int32_t command);

// One request block and the memory the class owns for it.
class Request {
public:
    HW_STREAM_REQUEST_BLOCK srb{};

    uint64_t number() const { return number_; }
    Adapter& adapter() const { return adapter_; }

    // Completion record (taken at the first completion).
    bool completed() const;
    int completions() const;
    NTSTATUS status() const;
    uint32_t bytesTransferred() const;
    CompletionKind kind() const;
    uint64_t completionOrder() const;  // 1 for the adapter's first completion, and so on
    // Waits up to `limit` for the first completion.
    bool waitForCompletion(std::chrono::milliseconds limit) const;

    // Sets TimeoutOriginal and TimeoutCounter (seconds; 0 = never times out).
    void setTimeout(uint32_t seconds);

    // Read requests: the i-th stream header, its frame extension and its data buffer.
    ks::KSSTREAM_HEADER* header(uint32_t i);
    ks::KS_FRAME_INFO* frameInfo(uint32_t i);
    uint8_t* data(uint32_t i);

    // Property requests: the property part and the data buffer.
    ks::KSPROPERTY* property();
    uint8_t* propertyData();

private:
    friend class Adapter;
    explicit Request(Adapter& adapter, uint64_t number);

    Adapter& adapter_;
    const uint64_t number_;
    bool sent_ = false;
    int completions_ = 0;
    NTSTATUS status_ = STATUS_PENDING;
    uint32_t bytes_ = 0;
    CompletionKind kind_ = CompletionKind::None;
    uint64_t order_ = 0;
    std::vector<uint64_t> extension_;
    std::vector<uint64_t> headers_;
    std::vector<std::vector<uint8_t>> buffers_;
    STREAM_PROPERTY_DESCRIPTOR propertyDescriptor_{};
};

// One camera as the class sees it: a device extension and the requests sent to it.
class Adapter {
public:
    ~Adapter();
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    void* deviceExtension() const { return extension_.get(); }
    PORT_CONFIGURATION_INFORMATION& portConfiguration() { return config_; }

    // A new request block for `command`; device requests have no stream object.
    Request& newRequest(int32_t command, HW_STREAM_OBJECT* stream = nullptr);
    // A new read with `buffers` stream headers, each with a frame extension and a data
    // buffer of `frameExtent` bytes.
    Request& newRead(HW_STREAM_OBJECT* stream, uint32_t buffers, uint32_t frameExtent);

    // A property request (SRB_GET/SET_DEVICE_PROPERTY, SRB_GET/SET_STREAM_PROPERTY) for
    // `id` of `set` with `flags` (KSPROPERTY_TYPE_GET or _SET): a property part of
    // `propertySize` bytes (at least 24) and a zeroed data buffer of `dataSize` bytes whose
    // first 24 bytes repeat the property when it has room for them.
    Request& newProperty(int32_t command, const ks::GUID& set, uint32_t id, uint32_t flags,
                         uint32_t propertySize, uint32_t dataSize,
                         HW_STREAM_OBJECT* stream = nullptr);

    // A stream-information request whose buffer is a whole native descriptor, announced to
    // the minidriver as `bytesToTransfer` bytes (the class's protocol size is 120).
    Request& newStreamInfo(uint32_t bytesToTransfer = kStreamDescriptorSize);
    // The descriptor of a stream-information request made by newStreamInfo.
    static HW_STREAM_DESCRIPTOR* descriptorOf(Request& request);

    // Delivers the request on the calling thread: stream requests through the stream
    // object's data or control routine (the receive routine when those are not set),
    // device requests through the minidriver's receive routine. Once the minidriver has
    // described its property sets (a successful stream-information request), a property
    // request is first checked against them, as the class does: an unknown set or id, or a
    // direction the item does not support, is completed with STATUS_NOT_FOUND, a property
    // part or data buffer below the item's minimum with STATUS_BUFFER_TOO_SMALL, without
    // reaching the minidriver; otherwise PropertySetID is set to the set's index.
    void send(Request& request);
    // Sends and waits up to `limit` for the completion; the completion status, or
    // STATUS_PENDING when the request was not completed in time.
    NTSTATUS call(Request& request,
                  std::chrono::milliseconds limit = std::chrono::milliseconds(10'000));
    // Makes a completed request sendable again, as the class does when it re-issues a
    // block: completion record cleared, Status STATUS_PENDING, time-out count restarted.
    // False (and nothing changes) when the request is not completed.
    bool recycle(Request& request);
    // Calls the minidriver's cancel routine for a request that is not yet completed.
    bool cancel(Request& request);
    // One second of time-out counting: every uncompleted request's TimeoutCounter drops by
    // one; a request whose count reaches 0 is passed to the time-out routine.
    void tickTimeouts();
    // Ticks time-outs from a thread of the adapter every `period` until it is destroyed.
    void startTimeoutTimer(std::chrono::milliseconds period);

    // Life-cycle helpers built on the above.
    NTSTATUS initialize();
    NTSTATUS uninitialize();
    HW_STREAM_OBJECT* newStreamObject(uint32_t streamNumber);
    NTSTATUS openStream(HW_STREAM_OBJECT* stream, ks::KSDATAFORMAT* format);
    NTSTATUS closeStream(HW_STREAM_OBJECT* stream);
    NTSTATUS setStreamState(HW_STREAM_OBJECT* stream, ks::KSSTATE state);

    // The master clock this adapter offers; its time is the system time unless fixed.
    HANDLE masterClock();
    void setMasterClockTime(std::optional<int64_t> time);

    // The device property set `set` as the minidriver described it in its stream
    // information; null when it described no such set, or has not described its sets yet.
    const ks::KSPROPERTY_SET* describedDeviceSet(const ks::GUID& set) const;

    // Faults seen so far (double completion, wrong notification, foreign requests).
    std::vector<std::string> faults() const;
    // Requests sent and not yet completed, in sending order.
    std::vector<const Request*> pending() const;
    uint64_t completedCount() const;
    // Calls of the driver's time-out routine so far.
    uint64_t timeoutsFired() const { return timeoutsFired_.load(); }

private:
    friend class StreamClassHost;
    friend void StreamClassDeviceNotification(STREAM_MINIDRIVER_DEVICE_NOTIFICATION_TYPE, void*,
                                              HW_STREAM_REQUEST_BLOCK*);
    friend void StreamClassStreamNotification(STREAM_MINIDRIVER_STREAM_NOTIFICATION_TYPE,
                                              HW_STREAM_OBJECT*, HW_STREAM_REQUEST_BLOCK*);
    friend void StreamClassQueryMasterClockSync(HANDLE, HW_TIME_CONTEXT*);
    friend class Request;

    struct MasterClock {
        Adapter* owner;
    };

    Adapter(const HW_INITIALIZATION_DATA& init, kernel::DEVICE_OBJECT* pdo,
            kernel::DEVICE_OBJECT* realPdo);
    void recordCompletion(Request& request, CompletionKind kind, const char* mismatch);
    int64_t masterClockTime() const;
    // The class's check of a property request; STATUS_SUCCESS lets it through.
    NTSTATUS checkProperty(Request& request);

    const HW_INITIALIZATION_DATA init_;
    std::unique_ptr<uint64_t[]> extension_;
    PORT_CONFIGURATION_INFORMATION config_{};
    MasterClock clock_{this};

    mutable std::mutex mutex_;
    std::condition_variable completion_;
    uint64_t nextNumber_ = 1;
    uint64_t completedCount_ = 0;
    std::atomic<uint64_t> timeoutsFired_{0};
    std::vector<std::unique_ptr<Request>> requests_;
    std::map<uint64_t, Request*> pending_;
    std::vector<std::string> faults_;
    std::vector<std::unique_ptr<HW_STREAM_OBJECT>> streams_;
    std::optional<int64_t> clockTime_;
    // Property sets the minidriver described (none until its stream information arrives).
    const ks::KSPROPERTY_SET* deviceSets_ = nullptr;
    uint32_t deviceSetCount_ = 0;
    const ks::KSPROPERTY_SET* streamSets_ = nullptr;
    uint32_t streamSetCount_ = 0;
    bool setsKnown_ = false;

    std::atomic<bool> timerStop_{false};
    std::thread timer_;
};

class StreamClassHost {
public:
    // Loads the minidriver: calls its entry point, which registers through
    // StreamClassRegisterAdapter.
    explicit StreamClassHost(DriverEntryRoutine entry,
                             std::string registryPath = "\\Registry\\Machine\\System\\"
                                                        "CurrentControlSet\\Services\\vxcam");
    StreamClassHost(const StreamClassHost&) = delete;
    StreamClassHost& operator=(const StreamClassHost&) = delete;

    NTSTATUS entryStatus() const { return entryStatus_; }
    bool registered() const { return registered_; }
    const HW_INITIALIZATION_DATA& initData() const { return init_; }

    // A new adapter (camera) with a zeroed device extension; null before registration.
    std::unique_ptr<Adapter> createAdapter(kernel::DEVICE_OBJECT* pdo = nullptr,
                                           kernel::DEVICE_OBJECT* realPdo = nullptr);

private:
    friend NTSTATUS StreamClassRegisterAdapter(kernel::DRIVER_OBJECT*, const char*,
                                               const HW_INITIALIZATION_DATA*);
    kernel::DRIVER_OBJECT driverObject_{};
    std::string registryPath_;
    HW_INITIALIZATION_DATA init_{};
    bool registered_ = false;
    NTSTATUS entryStatus_ = STATUS_UNSUCCESSFUL;
};

// Completions of request blocks that no adapter sent (all adapters, whole process).
uint64_t foreignCompletions();

}  // namespace sc
