/*
 * Implements the still subcommand. It parses --size and one output path, checks that the path can
 * be written, and brings up the camera. It then starts a capture into a temporary recording and
 * repeatedly asks the helper to save a still into the output until a non-empty file appears or
 * five seconds pass. Once the capture has started, it is stopped and the recording removed whether
 * or not a picture arrived. On success, the capture pin's size and the file's size are printed.
 */
#include "still_command.h"

#include <getopt.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "camera_support.h"
#include "capture_helper/vidflow.h"
#include "com/hresult.h"
#include "capture_machine.h"
#include "vidflow_session.h"

namespace {

using namespace vxcap;

constexpr auto kFirstPictureLimit = std::chrono::seconds(5);

// The usage on stdout for --help (exit 0), on stderr after a problem (exit 2).
int usage(const std::string& problem) {
    FILE* out = problem.empty() ? stdout : stderr;
    if (!problem.empty()) {
        std::fprintf(stderr, "vxcap still: %s\n", problem.c_str());
    }
    std::fprintf(out, "usage: vxcap still [--size WxH] OUT.bmp\n");
    return problem.empty() ? kExitOk : kExitUsage;
}

}  // namespace

int runStill(int argc, char** argv) {
    std::optional<FrameSize> size;
    static const option kOptions[] = {{"size", required_argument, nullptr, 's'},
                                      {"help", no_argument, nullptr, 'h'},
                                      {nullptr, 0, nullptr, 0}};
    // Reset so the scan starts at argv[1] even if getopt ran earlier in this process.
    optind = 1;
    int c;
    // The empty short-option string leaves only --size and --help. Any other option makes
    // getopt_long return '?', which is reported as unknown.
    while ((c = getopt_long(argc, argv, "", kOptions, nullptr)) != -1) {
        if (c == 's') {
            size = parseFrameSize(optarg);
            if (!size) {
                return usage(std::string("frame size '") + optarg + "' is not WxH");
            }
        } else {
            return usage(c == 'h' ? "" : "unknown option");
        }
    }
    if (optind != argc - 1) {
        return usage("one output file is needed");
    }
    const std::string out = argv[optind];

    if (!writableTarget("still", out)) {
        return kExitFailure;
    }
    CaptureMachine machine;
    if (!machine.start("still", MachineOptions{.microphone = false}) ||
        !connectFirstCamera("still", size)) {
        return kExitFailure;
    }
    // A former picture of that name goes, so that the new one is seen arriving; nothing else
    // is ever removed.
    std::error_code error;
    if (std::filesystem::is_regular_file(out, error)) {
        std::filesystem::remove(out, error);
    }
    // The capture's recording is only the vehicle of the picture.
    const std::string recording = (std::filesystem::temp_directory_path(error) /
                                   ("vxcap-still-" + std::to_string(::getpid()))).string();
    Vidflow_IfCaptureAudio(0, 0);
    Vidflow_SetCaptureFile(0, recording.c_str());
    const int started = Vidflow_StartCapture(0, 0, "");
    int capturing = 0;
    Vidflow_IsCapturing(0, &capturing);
    // Both the start result and the helper's own capturing flag must agree before a picture is
    // awaited.
    if (started < 0 || !capturing) {
        std::fprintf(stderr, "vxcap still: the capture did not start (0x%08X)\n",
                     static_cast<unsigned>(started));
        return kExitFailure;
    }
    vidflow::HRESULT saved = 0;
    const auto deadline = std::chrono::steady_clock::now() + kFirstPictureLimit;
    bool written = false;
    // One try every 20 ms until the deadline. E_ACCESSDENIED ends the loop at once, since retrying
    // cannot open the file.
    while (!written && std::chrono::steady_clock::now() < deadline) {
        saved = Vidflow_CaptureStillToFile(0, out.c_str());
        if (saved == com::E_ACCESSDENIED) {  // the file could not be opened
            break;
        }
        // file_size reports a failure through error, so a missing file counts as not written
        // rather than as a large size.
        written = saved >= 0 && std::filesystem::file_size(out, error) > 0 && !error;
        if (!written) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    Vidflow_StopCapture(0);
    // The recording is removed under its name with ".avi" added, whatever the outcome.
    std::filesystem::remove(recording + ".avi", error);
    if (!written && saved == com::E_ACCESSDENIED) {
        std::fprintf(stderr, "vxcap still: cannot write %s\n", out.c_str());
        return kExitFailure;
    }
    if (!written) {
        std::fprintf(stderr, "vxcap still: no picture arrived within %lld s (0x%08X)\n",
                     static_cast<long long>(kFirstPictureLimit.count()), static_cast<unsigned>(saved));
        return kExitFailure;
    }
    vidflow::VideoInfoRecord info{};
    Vidflow_GetVideoInfo(0, &info, vidflow::kCapturePin);
    std::printf("still: %s, %d x %d, %llu bytes\n", out.c_str(), info.bmiHeader.biWidth,
                info.bmiHeader.biHeight,
                static_cast<unsigned long long>(std::filesystem::file_size(out, error)));
    return kExitOk;
}
