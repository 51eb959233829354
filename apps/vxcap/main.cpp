// vxcap: command-line front end of the camera stack. The whole stack runs in this process:
// the substitute platform plays the operating system and the driver serves its requests.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/driver_entry.h"
#include "core/driver_memory.h"
#include "kernel/pool.h"
#include "kernel/system_thread.h"
#include "streamclass/stream_class_host.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: vxcap <command>\n"
                 "\n"
                 "commands:\n"
                 "  lifecycle   load the driver, bring one camera up, open its stream, move it\n"
                 "              through pause, run and stop, close it and tear the camera down,\n"
                 "              printing every request and its completion\n"
                 "  help        show this text\n");
}

const char* statusText(NTSTATUS status) {
    const char* name = ntStatusName(status);
    static thread_local char hex[16];
    if (name == nullptr) {
        std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(status));
        name = hex;
    }
    return name;
}

class Walk {
public:
    explicit Walk(sc::Adapter& adapter) : adapter_(adapter) {}

    // Sends one request, waits for it and prints the outcome; false when it never completed.
    bool step(const char* what, sc::Request& request) {
        NTSTATUS status = adapter_.call(request);
        bool completed = request.completed();
        std::printf("  %-34s %-28s %s\n", sc::srbCommandName(request.srb.Command), what,
                    completed ? statusText(status) : "NOT COMPLETED");
        ++sent_;
        return completed;
    }

    int sent() const { return sent_; }

private:
    sc::Adapter& adapter_;
    int sent_ = 0;
};

int runLifecycle() {
    sc::StreamClassHost host(&vxcam::DriverEntry);
    std::printf("driver: DriverEntry -> %s\n", statusText(host.entryStatus()));
    if (!host.registered()) {
        std::fprintf(stderr, "vxcap: the driver did not register with the stream class\n");
        return kExitFailure;
    }
    const sc::HW_INITIALIZATION_DATA& init = host.initData();
    std::printf("driver: registered, device extension %u bytes, per-request extension %u bytes,"
                " own synchronisation %s\n",
                init.DeviceExtensionSize, init.PerRequestExtensionSize,
                init.TurnOffSynchronization ? "yes" : "no");

    std::unique_ptr<sc::Adapter> adapter = host.createAdapter();
    std::printf("camera: adapter created\n");
    Walk walk(*adapter);

    sc::Request& init0 = adapter->newRequest(sc::SRB_INITIALIZE_DEVICE);
    init0.srb.CommandData.ConfigInfo = &adapter->portConfiguration();
    walk.step("bring the camera up", init0);
    std::printf("    stream descriptor size %u bytes\n",
                adapter->portConfiguration().StreamDescriptorSize);
    walk.step("start frame processing", adapter->newRequest(sc::SRB_INITIALIZATION_COMPLETE));

    sc::HW_STREAM_OBJECT* stream = adapter->newStreamObject(0);
    ks::KS_DATAFORMAT_VIDEOINFOHEADER format{};
    format.DataFormat.FormatSize = sizeof(format);
    sc::Request& open = adapter->newRequest(sc::SRB_OPEN_STREAM, stream);
    open.srb.CommandData.OpenFormat = &format.DataFormat;
    walk.step("open the video stream", open);

    for (ks::KSSTATE state : {ks::KSSTATE_PAUSE, ks::KSSTATE_RUN, ks::KSSTATE_STOP}) {
        sc::Request& set = adapter->newRequest(sc::SRB_SET_STREAM_STATE, stream);
        set.srb.CommandData.StreamState = state;
        static const char* const kNames[] = {"stop", "acquire", "pause", "run"};
        std::string what = std::string("stream to ") + kNames[state];
        walk.step(what.c_str(), set);
        sc::Request& get = adapter->newRequest(sc::SRB_GET_STREAM_STATE, stream);
        walk.step("read the stream state back", get);
        std::printf("    stream state %d\n", get.srb.CommandData.StreamState);
    }
    sc::Request& read = adapter->newRead(stream, 1, 320 * 240 * 3);
    walk.step("read while stopped", read);
    walk.step("close the video stream", adapter->newRequest(sc::SRB_CLOSE_STREAM, stream));
    walk.step("tear the camera down", adapter->newRequest(sc::SRB_UNINITIALIZE_DEVICE));

    std::vector<std::string> faults = adapter->faults();
    size_t pending = adapter->pending().size();
    kernel::PoolUsage pool = kernel::poolUsage(vxcam::kPoolTag);
    std::printf("summary: %d requests sent, %llu completed, %zu pending, %zu faults;"
                " driver pool %lld bytes in %lld blocks outstanding; %d driver threads left\n",
                walk.sent(), static_cast<unsigned long long>(adapter->completedCount()), pending,
                faults.size(), static_cast<long long>(pool.bytes),
                static_cast<long long>(pool.allocations), kernel::liveSystemThreads());
    for (const std::string& fault : faults) {
        std::fprintf(stderr, "vxcap: fault: %s\n", fault.c_str());
    }
    bool clean = faults.empty() && pending == 0 && pool.bytes == 0;
    return clean ? kExitOk : kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        usage(stderr);
        return kExitUsage;
    }
    std::string command = argv[1];
    if (command == "help" || command == "--help" || command == "-h") {
        usage(stdout);
        return kExitOk;
    }
    if (command == "lifecycle") {
        if (argc > 2) {
            std::fprintf(stderr, "vxcap: lifecycle takes no arguments (got '%s')\n", argv[2]);
            return kExitUsage;
        }
        return runLifecycle();
    }
    std::fprintf(stderr, "vxcap: unknown command '%s'; try 'vxcap help'\n", command.c_str());
    return kExitUsage;
}
