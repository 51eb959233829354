/*
 * Lists the machine's capture devices and compressors once a CaptureMachine has started. It
 * initializes the capture helper, prints each device entry of kind 0 (video) or 1 (audio), then
 * the names the helper gives for video and then audio compressors. Finding no video device makes
 * the run fail even though everything found is still printed.
 */
#include "devices_command.h"

#include <cstdio>
#include <string>

#include "camera_support.h"
#include "capture_helper/vidflow.h"
#include "capture_machine.h"

int runDevices(int argc, char** argv) {
    using namespace vxcap;
    // Any argument at all ends the run: --help prints the usage and succeeds, anything else is a
    // usage error.
    if (argc > 1) {
        const bool help = std::string(argv[1]) == "--help";
        std::fprintf(help ? stdout : stderr, "usage: vxcap devices\n");
        return help ? kExitOk : kExitUsage;
    }
    CaptureMachine machine;
    if (!machine.start("devices")) {
        return kExitFailure;
    }
    Vidflow_Initialize();
    vidflow::DeviceListEntry entries[vidflow::kMaxDevices];
    Vidflow_GetDeviceList(entries);
    int video = 0;
    for (const vidflow::DeviceListEntry& e : entries) {
        // Entries of any other kind are skipped; only kind 0 adds to the video count.
        if (e.kind == 0 || e.kind == 1) {
            std::printf("%s %d: %s\n", e.kind == 0 ? "video" : "audio", e.index, e.name);
            video += e.kind == 0 ? 1 : 0;
        }
    }
    char names[vidflow::kMaxCompressorNames][vidflow::kNameBytes];
    for (bool videoCompressors : {true, false}) {
        int count = 0;
        if (videoCompressors) {
            Vidflow_EnumAllVEncodFilter(&count, names);
        } else {
            Vidflow_EnumAllAEncodFilter(&count, names);
        }
        for (int i = 0; i < count; ++i) {
            std::printf("%s compressor: %s\n", videoCompressors ? "video" : "audio", names[i]);
        }
    }
    if (video == 0) {
        std::fprintf(stderr, "vxcap devices: no video capture device\n");
        return kExitFailure;
    }
    return kExitOk;
}
