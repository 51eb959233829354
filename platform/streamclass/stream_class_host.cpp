/*
 * Hosts a stream-class minidriver: StreamClassHost runs its entry routine,
 * StreamClassRegisterAdapter keeps its registration record, and each Adapter builds request
 * blocks, hands them to the minidriver and records how they complete. An Adapter creates and owns
 * each Request, and the block's ClassContext points back at it. send marks the request pending and
 * routes it to the stream's data or control routine or to HwReceivePacket; the notification entry
 * points find the Request through ClassContext and pass it to recordCompletion. Per-request
 * bookkeeping is guarded by the adapter's one mutex, and each completion wakes waiters through its
 * condition variable. A successful SRB_GET_STREAM_INFO completion supplies the property tables
 * that later property requests are checked against, until a successful SRB_UNINITIALIZE_DEVICE
 * drops them.
 */
#include "streamclass/stream_class_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kernel/driver_context.h"
#include "kernel/interlocked.h"
#include "kernel/system_time.h"

namespace sc {
namespace {

// Counts completions that no Request can claim, because the block is null or its ClassContext is
// null; shared by all adapters in the process.
std::atomic<uint64_t> gForeignCompletions{0};

constexpr uint32_t kDefaultTimeoutSeconds = 15;
// In a read request each stream header is followed directly by its KS_FRAME_INFO, so the pairs are
// packed at this stride.
constexpr size_t kReadStride = sizeof(ks::KSSTREAM_HEADER) + sizeof(ks::KS_FRAME_INFO);

// Rounds a byte count up to whole 64-bit words, so buffers held as uint64_t vectors are 8-byte
// aligned; 13 bytes gives (13 + 7) / 8 = 2 words, and 0 gives 0.
size_t wordsFor(size_t bytes) { return (bytes + sizeof(uint64_t) - 1) / sizeof(uint64_t); }

// Text used at the start of fault messages; snprintf cuts it at 95 characters.
std::string describe(const Request& request) {
    char text[96];
    const char* name = srbCommandName(request.srb.Command);
    std::snprintf(text, sizeof text, "request #%llu (%s)",
                  static_cast<unsigned long long>(request.number()), name ? name : "unknown");
    return text;
}

}  // namespace

// Returns null for codes outside both ranges; the arrays must stay in the enum's order.
const char* srbCommandName(int32_t command) {
    static const char* const kStream[] = {
        "SRB_READ_DATA",          "SRB_WRITE_DATA",          "SRB_GET_STREAM_STATE",
        "SRB_SET_STREAM_STATE",   "SRB_SET_STREAM_PROPERTY", "SRB_GET_STREAM_PROPERTY",
        "SRB_OPEN_MASTER_CLOCK",  "SRB_INDICATE_MASTER_CLOCK", "SRB_UNKNOWN_STREAM_COMMAND",
        "SRB_SET_STREAM_RATE",    "SRB_PROPOSE_DATA_FORMAT", "SRB_CLOSE_MASTER_CLOCK",
        "SRB_PROPOSE_STREAM_RATE", "SRB_SET_DATA_FORMAT",    "SRB_GET_DATA_FORMAT",
        "SRB_BEGIN_FLUSH",        "SRB_END_FLUSH"};
    static const char* const kDevice[] = {
        "SRB_GET_STREAM_INFO",         "SRB_OPEN_STREAM",          "SRB_CLOSE_STREAM",
        "SRB_OPEN_DEVICE_INSTANCE",    "SRB_CLOSE_DEVICE_INSTANCE", "SRB_GET_DEVICE_PROPERTY",
        "SRB_SET_DEVICE_PROPERTY",     "SRB_INITIALIZE_DEVICE",    "SRB_CHANGE_POWER_STATE",
        "SRB_UNINITIALIZE_DEVICE",     "SRB_UNKNOWN_DEVICE_COMMAND", "SRB_PAGING_OUT_DRIVER",
        "SRB_GET_DATA_INTERSECTION",   "SRB_INITIALIZATION_COMPLETE", "SRB_SURPRISE_REMOVAL"};
    if (command >= 0 && command <= kLastStreamCommand) {
        return kStream[command];
    }
    // Device codes are indexed from 0x100, so SRB_GET_DEVICE_PROPERTY (0x105) reads entry 5.
    if (command >= kFirstDeviceCommand && command <= kLastDeviceCommand) {
        return kDevice[command - kFirstDeviceCommand];
    }
    return nullptr;
}

uint64_t foreignCompletions() { return gForeignCompletions.load(); }

// ---------------------------------------------------------------------------------------
// Request

Request::Request(Adapter& adapter, uint64_t number) : adapter_(adapter), number_(number) {}

// True after the first completion, even if the minidriver completes the block again.
bool Request::completed() const { return completions() > 0; }

// Each getter takes the adapter's mutex because recordCompletion writes these fields from whatever
// thread the minidriver completes on.
int Request::completions() const {
    std::lock_guard lock(adapter_.mutex_);
    return completions_;
}

NTSTATUS Request::status() const {
    std::lock_guard lock(adapter_.mutex_);
    return status_;
}

uint32_t Request::bytesTransferred() const {
    std::lock_guard lock(adapter_.mutex_);
    return bytes_;
}

CompletionKind Request::kind() const {
    std::lock_guard lock(adapter_.mutex_);
    return kind_;
}

uint64_t Request::completionOrder() const {
    std::lock_guard lock(adapter_.mutex_);
    return order_;
}

// The condition variable belongs to the adapter and wakes on every completion, so the predicate
// rechecks this request; false means the limit passed first.
bool Request::waitForCompletion(std::chrono::milliseconds limit) const {
    std::unique_lock lock(adapter_.mutex_);
    return adapter_.completion_.wait_for(lock, limit, [this] { return completions_ > 0; });
}

// TimeoutOriginal is what recycle restores; the counter is stored atomically because the timer
// thread decrements it.
void Request::setTimeout(uint32_t seconds) {
    srb.TimeoutOriginal = seconds;
    kernel::atomicStore(&srb.TimeoutCounter, seconds);
}

// Any index at or past the number of data buffers gives null.
ks::KSSTREAM_HEADER* Request::header(uint32_t i) {
    if (i >= buffers_.size()) {
        return nullptr;
    }
    auto* base = reinterpret_cast<uint8_t*>(headers_.data());
    return reinterpret_cast<ks::KSSTREAM_HEADER*>(base + i * kReadStride);
}

ks::KS_FRAME_INFO* Request::frameInfo(uint32_t i) {
    auto* h = header(i);
    return h ? reinterpret_cast<ks::KS_FRAME_INFO*>(h + 1) : nullptr;
}

uint8_t* Request::data(uint32_t i) { return i < buffers_.size() ? buffers_[i].data() : nullptr; }

ks::KSPROPERTY* Request::property() { return propertyDescriptor_.Property; }

uint8_t* Request::propertyData() {
    return static_cast<uint8_t*>(propertyDescriptor_.PropertyInfo);
}

// ---------------------------------------------------------------------------------------
// Adapter

Adapter::Adapter(const HW_INITIALIZATION_DATA& init, kernel::DEVICE_OBJECT* pdo,
                 kernel::DEVICE_OBJECT* realPdo)
    : init_(init), extension_(new uint64_t[wordsFor(init.DeviceExtensionSize)]()) {
    // The device extension is zero-filled and word-aligned; initialize hands this record to the
    // minidriver.
    config_.SizeOfThisPacket = sizeof(PORT_CONFIGURATION_INFORMATION);
    config_.HwDeviceExtension = extension_.get();
    config_.PhysicalDeviceObject = pdo;
    config_.RealPhysicalDeviceObject = realPdo;
}

// The timer thread checks the flag every 5 ms, so joining waits at most about that long plus one
// tick.
Adapter::~Adapter() {
    timerStop_ = true;
    if (timer_.joinable()) {
        timer_.join();
    }
}

// Numbers increase per adapter. The returned reference stays valid while the entry is held, since
// growing the vector moves only the owning pointers.
Request& Adapter::newRequest(int32_t command, HW_STREAM_OBJECT* stream) {
    std::lock_guard lock(mutex_);
    auto request = std::unique_ptr<Request>(new Request(*this, nextNumber_++));
    HW_STREAM_REQUEST_BLOCK& srb = request->srb;
    srb.SizeOfThisPacket = sizeof(HW_STREAM_REQUEST_BLOCK);
    srb.Command = command;
    srb.Status = STATUS_PENDING;
    srb.StreamObject = stream;
    srb.HwDeviceExtension = extension_.get();
    request->extension_.resize(wordsFor(init_.PerRequestExtensionSize));
    // With no per-request extension registered, the block carries null rather than an empty
    // buffer.
    srb.SRBExtension = init_.PerRequestExtensionSize ? request->extension_.data() : nullptr;
    srb.TimeoutOriginal = kDefaultTimeoutSeconds;
    srb.TimeoutCounter = kDefaultTimeoutSeconds;
    // The notifications use this back-pointer to find the Request from a bare block.
    srb.ClassContext = request.get();
    requests_.push_back(std::move(request));
    return *requests_.back();
}

// The headers and frame infos sit in one contiguous block that DataBufferArray points at; each
// data buffer is frameExtent zero bytes. Three buffers of 4096 bytes ask for 12288 bytes in all.
Request& Adapter::newRead(HW_STREAM_OBJECT* stream, uint32_t buffers, uint32_t frameExtent) {
    Request& request = newRequest(SRB_READ_DATA, stream);
    request.headers_.resize(wordsFor(buffers * kReadStride));
    request.buffers_.resize(buffers);
    auto* base = reinterpret_cast<uint8_t*>(request.headers_.data());
    for (uint32_t i = 0; i < buffers; ++i) {
        request.buffers_[i].assign(frameExtent, 0);
        auto* h = reinterpret_cast<ks::KSSTREAM_HEADER*>(base + i * kReadStride);
        h->Size = uint32_t(kReadStride);
        h->FrameExtent = frameExtent;
        h->Data = request.buffers_[i].data();
        // A 1/1 ratio leaves presentation times unscaled.
        h->PresentationTime.Numerator = 1;
        h->PresentationTime.Denominator = 1;
        reinterpret_cast<ks::KS_FRAME_INFO*>(h + 1)->ExtendedHeaderSize = sizeof(ks::KS_FRAME_INFO);
    }
    request.srb.NumberOfBuffers = buffers;
    request.srb.CommandData.DataBufferArray = buffers ? request.header(0) : nullptr;
    request.srb.NumberOfBytesToTransfer = buffers * frameExtent;
    return request;
}

// The descriptor buffer is zeroed and sized for one HW_STREAM_DESCRIPTOR, whatever byte count the
// caller passes.
Request& Adapter::newStreamInfo(uint32_t bytesToTransfer) {
    Request& request = newRequest(SRB_GET_STREAM_INFO);
    request.headers_.assign(wordsFor(sizeof(HW_STREAM_DESCRIPTOR)), 0);
    request.srb.CommandData.StreamDescriptor =
        reinterpret_cast<HW_STREAM_DESCRIPTOR*>(request.headers_.data());
    request.srb.NumberOfBytesToTransfer = bytesToTransfer;
    return request;
}

// The property part is zero-filled past the KSPROPERTY and never smaller than one; when the data
// buffer can hold it, its first bytes repeat the KSPROPERTY as the value layouts expect.
// PropertySetID stays 0 until checkProperty finds the set.
Request& Adapter::newProperty(int32_t command, const ks::GUID& set, uint32_t id,
                              uint32_t flags, uint32_t propertySize, uint32_t dataSize,
                              HW_STREAM_OBJECT* stream) {
    Request& request = newRequest(command, stream);
    propertySize = std::max<uint32_t>(propertySize, sizeof(ks::KSPROPERTY));
    request.headers_.assign(wordsFor(propertySize), 0);
    auto* property = reinterpret_cast<ks::KSPROPERTY*>(request.headers_.data());
    *property = ks::KSPROPERTY{set, id, flags};
    request.buffers_.assign(1, std::vector<uint8_t>(dataSize, 0));
    if (dataSize >= sizeof(ks::KSPROPERTY)) {
        std::memcpy(request.buffers_[0].data(), property, sizeof(ks::KSPROPERTY));
    }
    STREAM_PROPERTY_DESCRIPTOR& d = request.propertyDescriptor_;
    d.Property = property;
    d.PropertySetID = 0;
    d.PropertyInfo = dataSize != 0 ? request.buffers_[0].data() : nullptr;
    d.PropertyInputSize = propertySize;
    d.PropertyOutputSize = dataSize;
    request.srb.CommandData.PropertyInfo = &d;
    request.srb.NumberOfBytesToTransfer = dataSize;
    return request;
}

// Checks a property request against the minidriver's tables before dispatch. Non-property
// commands, and every request before the tables are known, pass unchecked.
NTSTATUS Adapter::checkProperty(Request& request) {
    const int32_t command = request.srb.Command;
    const bool device = command == SRB_GET_DEVICE_PROPERTY || command == SRB_SET_DEVICE_PROPERTY;
    const bool stream = command == SRB_GET_STREAM_PROPERTY || command == SRB_SET_STREAM_PROPERTY;
    STREAM_PROPERTY_DESCRIPTOR* d = request.srb.CommandData.PropertyInfo;
    const ks::KSPROPERTY_SET* sets = nullptr;
    uint32_t count = 0;
    {
        std::lock_guard lock(mutex_);
        if ((!device && !stream) || !setsKnown_) {
            return STATUS_SUCCESS;
        }
        // Only the table pointers are copied under the lock; the tables themselves are the
        // minidriver's memory and are walked unlocked.
        sets = device ? deviceSets_ : streamSets_;
        count = device ? deviceSetCount_ : streamSetCount_;
    }
    if (d == nullptr || d->Property == nullptr || d->PropertyInputSize < sizeof(ks::KSPROPERTY)) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    const bool get = command == SRB_GET_DEVICE_PROPERTY || command == SRB_GET_STREAM_PROPERTY;
    // The first set with a matching GUID decides: an id missing from it gives STATUS_NOT_FOUND
    // without looking at later sets.
    for (uint32_t s = 0; s < count; ++s) {
        if (sets[s].Set == nullptr || !(*sets[s].Set == d->Property->Set)) {
            continue;
        }
        for (uint32_t i = 0; i < sets[s].PropertiesCount; ++i) {
            const ks::KSPROPERTY_ITEM& item = sets[s].PropertyItem[i];
            if (item.PropertyId != d->Property->Id) {
                continue;
            }
            if (!(get ? item.GetSupported : item.SetSupported)) {
                return STATUS_NOT_FOUND;
            }
            // For example, an item with MinData 40 (a KSPROPERTY_VALUE_S) refuses a 24-byte data
            // buffer.
            if (d->PropertyInputSize < item.MinProperty || d->PropertyOutputSize < item.MinData) {
                return STATUS_BUFFER_TOO_SMALL;
            }
            // Tells the minidriver which entry of its table the request belongs to.
            d->PropertySetID = s;
            return STATUS_SUCCESS;
        }
        return STATUS_NOT_FOUND;
    }
    return STATUS_NOT_FOUND;
}

// Null for any request that is not SRB_GET_STREAM_INFO.
HW_STREAM_DESCRIPTOR* Adapter::descriptorOf(Request& request) {
    return request.srb.Command == SRB_GET_STREAM_INFO && !request.headers_.empty()
               ? reinterpret_cast<HW_STREAM_DESCRIPTOR*>(request.headers_.data())
               : nullptr;
}

// Returns a pointer into the minidriver's own device table, or null before the tables are known or
// when no set matches.
const ks::KSPROPERTY_SET* Adapter::describedDeviceSet(const ks::GUID& set) const {
    std::lock_guard lock(mutex_);
    if (!setsKnown_) {
        return nullptr;
    }
    for (uint32_t s = 0; s < deviceSetCount_; ++s) {
        if (deviceSets_[s].Set != nullptr && *deviceSets_[s].Set == set) {
            return &deviceSets_[s];
        }
    }
    return nullptr;
}

// A second send or another adapter's request is only recorded as a fault; it is neither completed
// nor dispatched.
void Adapter::send(Request& request) {
    {
        std::lock_guard lock(mutex_);
        if (&request.adapter_ != this || request.sent_) {
            faults_.push_back(describe(request) + " sent twice or to another adapter");
            return;
        }
        request.sent_ = true;
        // The request is pending before the minidriver sees it, because it may complete inside the
        // call below. The lock is released first, since completion takes the same mutex.
        pending_[request.number_] = &request;
    }
    HW_STREAM_REQUEST_BLOCK* srb = &request.srb;
    if (const NTSTATUS refused = checkProperty(request); refused != STATUS_SUCCESS) {
        srb->Status = refused;
        srb->ActualBytesTransferred = 0;
        // A refused request completes at once, as a stream completion for codes 0 to 0xFF and as a
        // device completion otherwise.
        const bool asStream = srb->Command >= 0 && srb->Command <= 0xFF;
        recordCompletion(request, asStream ? CompletionKind::Stream : CompletionKind::Device,
                         nullptr);
        return;
    }
    HW_STREAM_OBJECT* stream = srb->StreamObject;
    kernel::DriverContextScope driver;
    bool isStreamRequest = srb->Command >= 0 && srb->Command <= 0xFF;
    // Stream commands go to the stream's data routine for reads and writes and to its control
    // routine otherwise; device commands, and streams whose routine is null, go to
    // HwReceivePacket.
    if (isStreamRequest && stream != nullptr) {
        bool isData = srb->Command == SRB_READ_DATA || srb->Command == SRB_WRITE_DATA;
        auto routine = isData ? stream->ReceiveDataPacket : stream->ReceiveControlPacket;
        if (routine != nullptr) {
            routine(srb);
            return;
        }
    }
    init_.HwReceivePacket(srb);
}

// STATUS_PENDING means the limit passed; the request stays pending and may still complete later.
NTSTATUS Adapter::call(Request& request, std::chrono::milliseconds limit) {
    send(request);
    return request.waitForCompletion(limit) ? request.status() : STATUS_PENDING;
}

// Only a completed request of this adapter can be reset. Buffers and command data are kept, so the
// same request can be sent again.
bool Adapter::recycle(Request& request) {
    std::lock_guard lock(mutex_);
    if (&request.adapter_ != this || request.completions_ == 0) {
        return false;
    }
    request.sent_ = false;
    request.completions_ = 0;
    request.status_ = STATUS_PENDING;
    request.bytes_ = 0;
    request.kind_ = CompletionKind::None;
    request.order_ = 0;
    kernel::atomicStore(&request.srb.Status, STATUS_PENDING);
    request.srb.ActualBytesTransferred = 0;
    kernel::atomicStore(&request.srb.TimeoutCounter, request.srb.TimeoutOriginal);
    return true;
}

// Refused when the request was never sent, has already completed, or no cancel routine was
// registered.
bool Adapter::cancel(Request& request) {
    std::lock_guard lock(mutex_);
    if (!request.sent_ || request.completions_ > 0 || init_.HwCancelPacket == nullptr) {
        return false;
    }
    kernel::DriverContextScope driver;
    init_.HwCancelPacket(&request.srb);
    return true;
}

// Counts each pending request's timer down by one; 0 means not timed or already expired.
void Adapter::tickTimeouts() {
    std::lock_guard lock(mutex_);
    for (auto& [number, request] : pending_) {
        uint32_t* counter = &request->srb.TimeoutCounter;
        uint32_t seen = kernel::atomicLoad(counter);
        // Compare-exchange retries with the freshly read value when another thread changes the
        // counter between the read and the write.
        while (seen != 0) {
            uint32_t found = kernel::interlockedCompareExchange(counter, seen - 1, seen);
            if (found == seen) {
                break;
            }
            seen = found;
        }
        // The handler fires only on the step from 1 to 0, so once per countdown: a 15-second
        // counter fires on the 15th tick.
        if (seen == 1 && init_.HwRequestTimeoutHandler != nullptr) {
            timeoutsFired_ += 1;
            kernel::DriverContextScope driver;
            init_.HwRequestTimeoutHandler(&request->srb);
        }
    }
}

// Later calls are ignored once a timer thread exists.
void Adapter::startTimeoutTimer(std::chrono::milliseconds period) {
    if (timer_.joinable()) {
        return;
    }
    // Polling every 5 ms makes ticks up to 5 ms late; advancing next by whole periods keeps the
    // schedule from drifting, and missed periods are caught up on following polls.
    timer_ = std::thread([this, period] {
        auto next = std::chrono::steady_clock::now() + period;
        while (!timerStop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (std::chrono::steady_clock::now() >= next) {
                tickTimeouts();
                next += period;
            }
        }
    });
}

// The minidriver receives config_ and may write into it while handling this request.
NTSTATUS Adapter::initialize() {
    Request& request = newRequest(SRB_INITIALIZE_DEVICE);
    request.srb.CommandData.ConfigInfo = &config_;
    return call(request);
}

NTSTATUS Adapter::uninitialize() { return call(newRequest(SRB_UNINITIALIZE_DEVICE)); }

// The stream is value-initialised, so its routines start null and send routes its requests to
// HwReceivePacket until they are set.
HW_STREAM_OBJECT* Adapter::newStreamObject(uint32_t streamNumber) {
    auto stream = std::make_unique<HW_STREAM_OBJECT>();
    stream->SizeOfThisPacket = kStreamObjectPacketSize;
    stream->StreamNumber = streamNumber;
    stream->HwDeviceExtension = extension_.get();
    std::lock_guard lock(mutex_);
    streams_.push_back(std::move(stream));
    return streams_.back().get();
}

// The format pointer goes to the minidriver as is; the caller keeps it alive.
NTSTATUS Adapter::openStream(HW_STREAM_OBJECT* stream, ks::KSDATAFORMAT* format) {
    Request& request = newRequest(SRB_OPEN_STREAM, stream);
    request.srb.CommandData.OpenFormat = format;
    return call(request);
}

NTSTATUS Adapter::closeStream(HW_STREAM_OBJECT* stream) {
    return call(newRequest(SRB_CLOSE_STREAM, stream));
}

NTSTATUS Adapter::setStreamState(HW_STREAM_OBJECT* stream, ks::KSSTATE state) {
    Request& request = newRequest(SRB_SET_STREAM_STATE, stream);
    request.srb.CommandData.StreamState = state;
    return call(request);
}

// StreamClassQueryMasterClockSync casts this handle back to MasterClock and reads time through its
// owner.
HANDLE Adapter::masterClock() { return &clock_; }

// An empty value makes the clock follow system time.
void Adapter::setMasterClockTime(std::optional<int64_t> time) {
    std::lock_guard lock(mutex_);
    clockTime_ = time;
}

int64_t Adapter::masterClockTime() const {
    std::lock_guard lock(mutex_);
    return clockTime_ ? *clockTime_ : kernel::querySystemTime();
}

std::vector<std::string> Adapter::faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

std::vector<const Request*> Adapter::pending() const {
    std::lock_guard lock(mutex_);
    std::vector<const Request*> list;
    for (auto& [number, request] : pending_) {
        list.push_back(request);
    }
    return list;
}

uint64_t Adapter::completedCount() const {
    std::lock_guard lock(mutex_);
    return completedCount_;
}

// Records every fault it finds, but only the first completion captures status, byte count, kind
// and order; later ones only raise the count.
void Adapter::recordCompletion(Request& request, CompletionKind kind, const char* mismatch) {
    {
        std::lock_guard lock(mutex_);
        if (mismatch != nullptr) {
            faults_.push_back(describe(request) + ": " + mismatch);
        }
        if (!request.sent_) {
            faults_.push_back(describe(request) + " completed before it was sent");
        }
        if (++request.completions_ > 1) {
            faults_.push_back(describe(request) + " completed " +
                              std::to_string(request.completions_) + " times");
        } else {
            // Status is read atomically because the minidriver writes it on its own thread.
            request.status_ = kernel::atomicLoad(&request.srb.Status);
            request.bytes_ = request.srb.ActualBytesTransferred;
            request.kind_ = kind;
            // Order is 1-based across all of this adapter's completions.
            request.order_ = ++completedCount_;
            pending_.erase(request.number_);
            HW_STREAM_DESCRIPTOR* described = request.srb.Command == SRB_GET_STREAM_INFO &&
                                                      ntSuccess(request.status_)
                                                  ? request.srb.CommandData.StreamDescriptor
                                                  : nullptr;
            if (request.srb.Command == SRB_UNINITIALIZE_DEVICE && ntSuccess(request.status_)) {
                setsKnown_ = false;  // the tables went with the device
            }
            if (described != nullptr) {
                deviceSets_ = described->StreamHeader.DevicePropertiesArray;
                deviceSetCount_ = described->StreamHeader.NumDevPropArrayEntries;
                // Only the first stream's property tables are kept; they are used for every stream
                // property request.
                streamSets_ = described->StreamInfo[0].StreamPropertiesArray;
                streamSetCount_ = described->StreamInfo[0].NumStreamPropArrayEntries;
                setsKnown_ = true;
            }
        }
    }
    // Notified outside the lock so woken waiters can take the mutex at once.
    completion_.notify_all();
}

// ---------------------------------------------------------------------------------------
// StreamClassHost and the class entry points

StreamClassHost::StreamClassHost(DriverEntryRoutine entry, std::string registryPath)
    : registryPath_(std::move(registryPath)) {
    // StreamClassRegisterAdapter finds the host through this pointer, so it must be set before the
    // entry routine runs.
    driverObject_.ClassExtension = this;
    kernel::DriverContextScope driver;
    entryStatus_ = entry ? entry(&driverObject_, registryPath_.c_str()) : STATUS_INVALID_PARAMETER;
}

// Null until a registration has succeeded; each adapter copies the registration record.
std::unique_ptr<Adapter> StreamClassHost::createAdapter(kernel::DEVICE_OBJECT* pdo,
                                                        kernel::DEVICE_OBJECT* realPdo) {
    if (!registered_) {
        return nullptr;
    }
    return std::unique_ptr<Adapter>(new Adapter(init_, pdo, realPdo));
}

// A later valid registration replaces the earlier record.
NTSTATUS StreamClassRegisterAdapter(kernel::DRIVER_OBJECT* driverObject, const char* registryPath,
                                    const HW_INITIALIZATION_DATA* initData) {
    kernel::PlatformContextScope platform;
    if (driverObject == nullptr || driverObject->ClassExtension == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    if (registryPath == nullptr || initData == nullptr ||
        initData->HwInitializationDataSize != kHwInitializationDataSize ||
        initData->HwReceivePacket == nullptr || initData->DeviceExtensionSize == 0) {
        return STATUS_INVALID_PARAMETER;
    }
    auto* host = static_cast<StreamClassHost*>(driverObject->ClassExtension);
    host->init_ = *initData;
    host->registered_ = true;
    return STATUS_SUCCESS;
}

void StreamClassDeviceNotification(STREAM_MINIDRIVER_DEVICE_NOTIFICATION_TYPE type,
                                   void* hwDeviceExtension, HW_STREAM_REQUEST_BLOCK* srb) {
    kernel::PlatformContextScope platform;
    // Ready-for-next notifications carry nothing to record and are ignored.
    if (type != DeviceRequestComplete) {
        return;
    }
    auto* request = srb ? static_cast<Request*>(srb->ClassContext) : nullptr;
    if (request == nullptr) {
        gForeignCompletions.fetch_add(1);
        return;
    }
    Adapter& adapter = request->adapter();
    // A wrong device extension is recorded as a fault, but the completion still counts.
    const char* mismatch = hwDeviceExtension != adapter.deviceExtension()
                               ? "completed with another adapter's device extension"
                               : nullptr;
    adapter.recordCompletion(*request, CompletionKind::Device, mismatch);
}

void StreamClassStreamNotification(STREAM_MINIDRIVER_STREAM_NOTIFICATION_TYPE type,
                                   HW_STREAM_OBJECT* streamObject, HW_STREAM_REQUEST_BLOCK* srb) {
    kernel::PlatformContextScope platform;
    if (type != StreamRequestComplete) {
        return;
    }
    auto* request = srb ? static_cast<Request*>(srb->ClassContext) : nullptr;
    if (request == nullptr) {
        gForeignCompletions.fetch_add(1);
        return;
    }
    // The stream named must be the one the block was sent to; a null stream counts as a mismatch.
    const char* mismatch = streamObject == nullptr || streamObject != srb->StreamObject
                               ? "completed as a stream request of another stream"
                               : nullptr;
    request->adapter().recordCompletion(*request, CompletionKind::Stream, mismatch);
}

void StreamClassQueryMasterClockSync(HANDLE clock, HW_TIME_CONTEXT* context) {
    kernel::PlatformContextScope platform;
    if (clock == nullptr || context == nullptr) {
        return;
    }
    auto* master = static_cast<Adapter::MasterClock*>(clock);
    // Time is the adapter's set value, or system time when none is set.
    context->Time = master->owner->masterClockTime();
    context->SystemTime = kernel::querySystemTime();
}

}  // namespace sc
