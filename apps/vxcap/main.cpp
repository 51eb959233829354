// vxcap: command-line front end of the camera stack. The whole stack runs in this process:
// the substitute platform plays the operating system and the driver serves its requests.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "camera_support.h"
#include "core/driver_memory.h"
#include "core/registry_keys.h"
#include "compressor_command.h"
#include "pages_command.h"
#include "settings_command.h"
#include "decode_command.h"
#include "devices_command.h"
#include "eeprom_command.h"
#include "effects_command.h"
#include "frames_command.h"
#include "host/camera_rig.h"
#include "kernel/pool.h"
#include "kernel/system_thread.h"
#include "list_command.h"
#include "record_command.h"
#include "resource_language.h"
#include "still_command.h"
#include "streamclass/stream_class_host.h"
#include "usb/camera_device.h"

namespace {

using namespace vxcam;
using vxcap::kExitFailure;
using vxcap::kExitOk;
using vxcap::kExitUsage;
using vxcap::openRegistry;
using vxcap::statusText;

// Goes to stdout for help and to stderr when no command is given; either way the run ends after
// it.
void usage(FILE* out) {
    std::fprintf(out,
                 "usage: vxcap [--lang chs|enu] <command>\n"
                 "\n"
                 "  --lang chs  the capture helper's message boxes take their texts from the\n"
                 "              Simplified Chinese resource library (LumacamSrc_ChS); the\n"
                 "              default, enu, shows the English texts. Accepted anywhere on\n"
                 "              the command line.\n"
                 "\n"
                 "commands:\n"
                 "  frames [options] --out DIR\n"
                 "              capture frames from a simulated camera through the driver and\n"
                 "              write them to DIR as 24-bit BMPs (or raw I420 with --format i420);\n"
                 "              'vxcap frames --help' lists the options (size, count, mirror,\n"
                 "              flip, sensor, bridge variant, scene, picture controls, effect)\n"
                 "  effects [--sheet OUT.bmp]\n"
                 "              list the picture effects and photo frames the camera offers, or\n"
                 "              draw every one on the simulated camera's picture into a labelled\n"
                 "              contact sheet\n"
                 "  list [--sensor NAME] [--variant N]\n"
                 "              bring up a simulated camera of each product the installation\n"
                 "              knows and show its sensor, bridge variant and offered formats\n"
                 "  lifecycle   load the driver, plug in a simulated camera, bring it up, open its\n"
                 "              stream, move it through pause, run and stop, close it and tear\n"
                 "              the camera down, printing every request and its completion\n"
                 "  eeprom [options] read ADDR COUNT | write ADDR BYTE... | list\n"
                 "              read and write the camera module's EEPROM through the driver's\n"
                 "              command channel, as a service tool does\n"
                 "  decode [--i420] IN OUT\n"
                 "              decode a baseline JPEG of the kind the camera sends (4:2:2,\n"
                 "              standard Huffman tables, at most 640 x 480) with the driver's\n"
                 "              decoder and write a BMP (or raw I420 with --i420)\n"
                 "  devices     list the video and audio capture devices and the compressors the\n"
                 "              capture helper (Vidflow) finds\n"
                 "  record [--type avi|mpeg|mpeg4|custom] [--seconds N] [--size WxH] [--audio]\n"
                 "         [--line NAME] OUT\n"
                 "              record the camera through Vidflow (uncompressed AVI, MPEG, or AVI\n"
                 "              with MPEG-4 and ADPCM), with a progress line and a summary of the\n"
                 "              file read back\n"
                 "  compressor [--set bitrate=N,keyint=N,quality=N] [--save FILE]\n"
                 "              show or edit the MPEG-4 compressor's settings and save its state\n"
                 "              for 'record --type custom --state FILE'\n"
                 "  settings [CONTROL=VALUE ...]\n"
                 "              show the camera's Settings page; operate its controls by their\n"
                 "              captions and save (e.g. Brightness=40 \"Image Mirror=on\")\n"
                 "  pages [--show KIND]\n"
                 "              which property pages Vidflow offers for the camera and the\n"
                 "              microphone; --show opens one kind's frame and prints its pages\n"
                 "  still [--size WxH] OUT.bmp\n"
                 "              save one picture of the camera as a bitmap through Vidflow\n"
                 "  help        show this text\n"
                 "\n"
                 "The registry lives in $VXCAM_REGISTRY (default ~/.local/state/vxcam/registry.reg);\n"
                 "the camera's installation data is merged into it at start. 'list' reads it\n"
                 "without changing it.\n");
}

// Wraps an adapter so the lifecycle's requests go out one at a time, each printed with its command
// name, description and outcome, and counted for the summary.
class Walk {
public:
    explicit Walk(sc::Adapter& adapter) : adapter_(adapter) {}

    // Sends one request, waits for it and prints the outcome; false when it never completed.
    bool step(const char* what, sc::Request& request) {
        // The status from call is printed only when the request reports itself completed;
        // otherwise the row shows NOT COMPLETED.
        NTSTATUS status = adapter_.call(request);
        bool completed = request.completed();
        std::printf("  %-34s %-28s %s\n", sc::srbCommandName(request.srb.Command), what,
                    completed ? statusText(status).c_str() : "NOT COMPLETED");
        ++sent_;
        return completed;
    }

    int sent() const { return sent_; }

private:
    sc::Adapter& adapter_;
    // Counts every request passed to step, completed or not, for the summary's sent figure.
    int sent_ = 0;
};

// Drives one camera through a fixed sequence against the adapter directly: initialize,
// initialization complete, open stream, three state changes each read back, a read while stopped,
// close and uninitialize. Every step is attempted even when an earlier one did not complete, and
// the exit status depends only on leftover faults, pending requests and pool bytes.
int runLifecycle() {
    // Without the registry the run stops before any camera is built.
    if (!openRegistry()) {
        return kExitFailure;
    }
    // An OV7648 camera on bridge variant 6.
    host::RigOptions options = host::RigOptions::product(0x1B3F, 0x2D3E, 6);
    host::CameraRig rig(options);
    if (!rig.installed()) {
        std::fprintf(stderr, "vxcap: cannot install the camera's registry data: %s\n",
                     rig.installError().c_str());
        return kExitFailure;
    }
    std::printf("camera: simulated USB\\VID_%04X&PID_%04X plugged in\n", options.camera.idVendor,
                options.camera.idProduct);
    sc::Adapter* adapter = &rig.adapter();
    Walk walk(*adapter);

    sc::Request& init0 = adapter->newRequest(sc::SRB_INITIALIZE_DEVICE);
    // The initialize request carries the adapter's port configuration; its StreamDescriptorSize is
    // printed after the request has run.
    init0.srb.CommandData.ConfigInfo = &adapter->portConfiguration();
    walk.step("bring the camera up", init0);
    // The identity is printed only when initialization left a camera in the device extension.
    if (const CameraDevice* camera = rig.extension().camera) {
        const DeviceIdentity& id = camera->identity;
        std::printf("    bridge variant %u (%s), sensor %s, instance %u, settings key\n      %s\n",
                    id.bridgeVariant, id.hardwareRecognised ? "recognised" : "not recognised",
                    id.sensorType < kSensorTypeCount ? kSensorNames[id.sensorType] : "unknown",
                    camera->instance, id.settingsKeyPath);
    }
    std::printf("    stream descriptor size %u bytes\n",
                adapter->portConfiguration().StreamDescriptorSize);
    walk.step("start frame processing", adapter->newRequest(sc::SRB_INITIALIZATION_COMPLETE));

    // Stream object 0 is used for the open, every state change, the read and the close.
    sc::HW_STREAM_OBJECT* stream = adapter->newStreamObject(0);
    // Zero-filled with only FormatSize set, so the open request carries a format header of the
    // right size and nothing else.
    ks::KS_DATAFORMAT_VIDEOINFOHEADER format{};
    format.DataFormat.FormatSize = sizeof(format);
    sc::Request& open = adapter->newRequest(sc::SRB_OPEN_STREAM, stream);
    open.srb.CommandData.OpenFormat = &format.DataFormat;
    walk.step("open the video stream", open);

    // Pause, run, stop, in that order; each change is followed by a get request whose returned
    // state is printed, so the output shows the state the driver reports after every change.
    for (ks::KSSTATE state : {ks::KSSTATE_PAUSE, ks::KSSTATE_RUN, ks::KSSTATE_STOP}) {
        sc::Request& set = adapter->newRequest(sc::SRB_SET_STREAM_STATE, stream);
        set.srb.CommandData.StreamState = state;
        // Indexed by the KSSTATE value, whose enumerators run stop 0, acquire 1, pause 2, run 3;
        // KSSTATE_RUN prints 'stream to run'.
        static const char* const kNames[] = {"stop", "acquire", "pause", "run"};
        std::string what = std::string("stream to ") + kNames[state];
        walk.step(what.c_str(), set);
        sc::Request& get = adapter->newRequest(sc::SRB_GET_STREAM_STATE, stream);
        walk.step("read the stream state back", get);
        std::printf("    stream state %d\n", get.srb.CommandData.StreamState);
    }
    // Asks for 320 * 240 * 3 = 230400 bytes, one 320 x 240 picture at three bytes a pixel, on a
    // stream that has just been stopped.
    sc::Request& read = adapter->newRead(stream, 1, 320 * 240 * 3);
    walk.step("read while stopped", read);
    walk.step("close the video stream", adapter->newRequest(sc::SRB_CLOSE_STREAM, stream));
    walk.step("tear the camera down", adapter->newRequest(sc::SRB_UNINITIALIZE_DEVICE));

    // Faults, pending requests and pool usage under the driver's tag are gathered after teardown,
    // so they show what the driver left behind.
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
    // Request counts and leftover driver threads are printed but do not affect the exit status;
    // only faults, pending requests and outstanding pool bytes do.
    bool clean = faults.empty() && pending == 0 && pool.bytes == 0;
    return clean ? kExitOk : kExitFailure;
}

// Takes the options common to every command out of the arguments and acts on them: --lang CODE
// (or --lang=CODE), wherever it stands. False, with a message on stderr, when one is wrong.
bool takeCommonOptions(std::vector<char*>& args) {
    // i starts at 1 to skip the program name and advances only past arguments that stay, because
    // erasing shifts the next argument into position i.
    for (size_t i = 1; i < args.size();) {
        const std::string arg = args[i];
        std::string code;
        size_t taken = 0;
        if (arg == "--lang") {
            // --lang as the last argument has no value to take.
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "vxcap: --lang needs a language (chs or enu)\n");
                return false;
            }
            code = args[i + 1];
            taken = 2;
        } else if (arg.rfind("--lang=", 0) == 0) {
            code = arg.substr(std::strlen("--lang="));
            taken = 1;
        } else {
            ++i;
            continue;
        }
        // An unknown code stops the whole run before any command is chosen.
        if (!vxcap::selectLanguage(code)) {
            return false;
        }
        // Removes the option and its value together: 'vxcap --lang chs list' becomes 'vxcap list'.
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                   args.begin() + static_cast<std::ptrdiff_t>(i + taken));
    }
    return true;
}

}  // namespace

int main(int rawArgc, char** rawArgv) {
    // Copied into a vector so takeCommonOptions can remove the language option wherever it stands.
    std::vector<char*> args(rawArgv, rawArgv + rawArgc);
    if (!takeCommonOptions(args)) {
        return kExitUsage;
    }
    // Counted before the terminator is appended, so argc does not include it.
    const int argc = static_cast<int>(args.size());
    args.push_back(nullptr);  // argv[argc], as a program's arguments end
    char** argv = args.data();
    // When only the program name remains, even after --lang was removed, the usage goes to stderr
    // as a usage error.
    if (argc < 2) {
        usage(stderr);
        return kExitUsage;
    }
    std::string command = argv[1];
    if (command == "help" || command == "--help" || command == "-h") {
        usage(stdout);
        return kExitOk;
    }
    if (command == "frames") {
        // Each command gets argv shifted by one, so its own argv[0] is the command name and its
        // option parsing starts after it.
        return runFrames(argc - 1, argv + 1);
    }
    if (command == "effects") {
        return runEffects(argc - 1, argv + 1);
    }
    if (command == "devices") {
        return runDevices(argc - 1, argv + 1);
    }
    if (command == "compressor") {
        return runCompressor(argc - 1, argv + 1);
    }
    if (command == "settings") {
        return runSettings(argc - 1, argv + 1);
    }
    if (command == "pages") {
        return runPages(argc - 1, argv + 1);
    }
    if (command == "still") {
        return runStill(argc - 1, argv + 1);
    }
    if (command == "record") {
        return runRecord(argc - 1, argv + 1);
    }
    if (command == "list") {
        return runList(argc - 1, argv + 1);
    }
    if (command == "eeprom") {
        return runEeprom(argc - 1, argv + 1);
    }
    if (command == "decode") {
        return runDecode(argc - 1, argv + 1);
    }
    if (command == "lifecycle") {
        // lifecycle parses no options, so any word after it, even --help, is refused.
        if (argc > 2) {
            std::fprintf(stderr, "vxcap: lifecycle takes no arguments (got '%s')\n", argv[2]);
            return kExitUsage;
        }
        return runLifecycle();
    }
    std::fprintf(stderr, "vxcap: unknown command '%s'; try 'vxcap help'\n", command.c_str());
    return kExitUsage;
}
