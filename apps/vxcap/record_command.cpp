/*
 * Implements the record command: getopt_long fills RecordOptions, the output name gets its
 * container extension, and a custom compressor state is read and the target checked before any
 * camera comes up. A CaptureMachine then starts, with the microphone when --audio is given, the
 * first camera is connected at the asked size, and the capture helper records to the file while a
 * loop prints its size each second. After stopping, summariseRecording reads the file back for the
 * closing line, and the exit status reflects the stop and whether any frame was recorded.
 */
#include "record_command.h"

#include <getopt.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>
#include <string>
#include <system_error>
#include <thread>

#include "camera_support.h"
#include "capture_helper/vidflow.h"
#include "capture_machine.h"
#include "recording_summary.h"
#include "vidflow_session.h"

namespace {

using namespace vxcap;
using Clock = std::chrono::steady_clock;

// type holds 0 for avi, 1 for mpeg, 2 for mpeg4 and 3 for custom, as set from --type; an empty
// size is passed on to connectFirstCamera as it is.
struct RecordOptions {
    double seconds = 3;
    std::optional<FrameSize> size;
    std::string format = "i420";
    int type = 0;  // the capture helper's capture type
    std::string state;  // a saved compressor state, for the custom type
    bool audio = false;
    std::string line;
    std::string out;
};

// The usage on stdout for --help (exit 0), on stderr after a problem (exit 2).
int usage(const std::string& problem) {
    FILE* out = problem.empty() ? stdout : stderr;
    if (!problem.empty()) {
        std::fprintf(stderr, "vxcap record: %s\n", problem.c_str());
    }
    std::fprintf(out,
                 "usage: vxcap record [--type avi|mpeg|mpeg4] [--seconds N] [--size WxH]\n"
                 "                    [--format rgb24|i420] [--audio] [--line NAME] OUT[.avi|.mpg]\n"
                 "  --type T        avi: uncompressed AVI (default); mpeg: MPEG-1 video and\n"
                 "                  Layer II sound in an MPEG program stream at 352 x 288 (.mpg);\n"
                 "                  mpeg4: AVI with MPEG-4 video and ADPCM sound; custom: the\n"
                 "                  same with the compressor state saved by 'vxcap compressor'\n"
                 "  --state FILE    the saved compressor state (with --type custom)\n"
                 "  --seconds N     how long to record (default 3, at most 3600)\n"
                 "  --size WxH      capture size; one the camera offers (default 320x240)\n"
                 "  --format F      the picture format of the file: i420 (what the camera\n"
                 "                  offers for capture, and so what the capture helper\n"
                 "                  records) or rgb24 (only from cameras without I420)\n"
                 "  --audio         record the simulated microphone's sound too\n"
                 "  --line NAME     the input line to record from (Microphone, Line In, ...)\n");
    return problem.empty() ? kExitOk : kExitUsage;
}

// Decimal megabytes to one place: 2,500,000 bytes prints '2.5 MB'.
std::string megabytes(uintmax_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

}  // namespace

int runRecord(int argc, char** argv) {
    RecordOptions options;
    static const option kOptions[] = {{"seconds", required_argument, nullptr, 't'},
                                      {"type", required_argument, nullptr, 'y'},
                                      {"state", required_argument, nullptr, 'c'},
                                      {"size", required_argument, nullptr, 's'},
                                      {"format", required_argument, nullptr, 'f'},
                                      {"audio", no_argument, nullptr, 'a'},
                                      {"line", required_argument, nullptr, 'l'},
                                      {"help", no_argument, nullptr, 'h'},
                                      {nullptr, 0, nullptr, 0}};
    // Scanning starts at argv[1], past the command name.
    optind = 1;
    int c;
    // The empty short-option string leaves only the long options; anything else comes back as '?'
    // and lands in default.
    while ((c = getopt_long(argc, argv, "", kOptions, nullptr)) != -1) {
        switch (c) {
        case 't': {
            char* end = nullptr;
            options.seconds = std::strtod(optarg, &end);
            // end == optarg refuses text with no number, and !(seconds > 0) also refuses NaN: '0',
            // 'abc' and '4000' fail, '2.5' passes.
            if (end == optarg || *end != '\0' || !(options.seconds > 0) || options.seconds > 3600) {
                return usage(std::string("--seconds '") + optarg + "' is not a duration from 0 to 3600");
            }
            break;
        }
        case 's':
            options.size = parseFrameSize(optarg);
            if (!options.size) {
                return usage(std::string("frame size '") + optarg + "' is not WxH");
            }
            break;
        case 'f':
            options.format = optarg;
            if (options.format != "i420" && options.format != "rgb24") {
                return usage("--format is rgb24 or i420");
            }
            break;
        case 'a':
            options.audio = true;
            break;
        case 'y': {
            const std::string type = optarg;
            if (type == "avi") {
                options.type = 0;
            } else if (type == "mpeg") {
                options.type = 1;
            } else if (type == "mpeg4") {
                options.type = 2;
            } else if (type == "custom") {
                options.type = 3;
            } else {
                return usage("--type is avi, mpeg, mpeg4 or custom");
            }
            break;
        }
        case 'c':
            options.state = optarg;
            break;
        case 'l':
            options.line = optarg;
            break;
        default:
            // 'h' gives the usage on stdout with status 0; any other unexpected return is an
            // unknown option.
            return usage(c == 'h' ? "" : "unknown option");
        }
    }
    // Exactly one positional argument, the output file, must remain after the options.
    if (optind != argc - 1) {
        return usage("one output file is needed");
    }
    // Custom and a state file need each other: '--type custom' alone and '--state FILE' with
    // another type are both refused.
    if ((options.type == 3) != !options.state.empty()) {
        return usage("--type custom and --state FILE go together");
    }
    options.out = argv[optind];
    // The capture helper appends the extension itself.
    const std::string extension = options.type == 1 ? ".mpg" : ".avi";
    std::string base = options.out;
    // With avi, 'clip.avi' and 'clip' both give base 'clip' and file 'clip.avi'; with mpeg,
    // 'clip.avi' keeps its suffix and becomes 'clip.avi.mpg'.
    if (base.size() > 4 && base.compare(base.size() - 4, 4, extension) == 0) {
        base.resize(base.size() - 4);
    }
    const std::string file = base + extension;

    // The compressor state and the file's directory, before any camera is brought up.
    std::vector<char> state(256, 0);
    if (options.type == 3) {
        std::ifstream in(options.state, std::ios::binary);
        in.read(state.data(), static_cast<std::streamsize>(state.size()));
        if (in.gcount() == 0) {
            std::fprintf(stderr, "vxcap record: cannot read the compressor state %s\n", options.state.c_str());
            return kExitFailure;
        }
    }
    // Checked before the machine starts, so a bad path fails without bringing a camera up.
    if (!writableTarget("record", file)) {
        return kExitFailure;
    }

    CaptureMachine machine;
    if (!machine.start("record", MachineOptions{.microphone = options.audio}) ||
        !connectFirstCamera("record", options.size)) {
        return kExitFailure;
    }
    vidflow::VideoInfoRecord info{};
    Vidflow_GetVideoInfo(0, &info, vidflow::kCapturePin);
    if (options.format == "rgb24" && options.type == 0) {
        std::fprintf(stderr,
                     "vxcap record: this camera offers I420 for capture, which the capture helper\n"
                     "records; --format rgb24 is for cameras without I420\n");
        return kExitUsage;
    }
    // The audio choice is passed to the helper in both cases.
    if (options.audio) {
        Vidflow_IfCaptureAudio(0, 1);
    } else {
        Vidflow_IfCaptureAudio(0, 0);
    }
    if (options.type == 3) {
        // The state read earlier is handed over just before the capture starts.
        Vidflow_SetCustomRecordFormat4(state.data());
    }
    std::error_code error;
    // Any earlier file of that name is removed, so the sizes printed and the file read back come
    // from this recording alone.
    std::filesystem::remove(file, error);
    Vidflow_SetCaptureFile(0, base.c_str());
    const Clock::time_point start = Clock::now();
    const int started = Vidflow_StartCapture(0, options.type, options.line.c_str());
    int capturing = 0;
    Vidflow_IsCapturing(0, &capturing);
    // Both the start result and the helper's own capturing flag are checked; a non-negative start
    // that left nothing capturing still fails.
    if (started < 0 || !capturing) {
        std::fprintf(stderr, "vxcap record: the capture did not start (0x%08X)\n",
                     static_cast<unsigned>(started));
        return kExitFailure;
    }
    // Read again after the start, so the size printed is the one the capture runs at.
    Vidflow_GetVideoInfo(0, &info, vidflow::kCapturePin);
    std::printf("recording %s: %d x %d%s\n", file.c_str(), info.bmiHeader.biWidth, info.bmiHeader.biHeight,
                options.audio ? ", with sound" : "");
    const auto length = std::chrono::duration<double>(options.seconds);
    // nextReport advances by exactly one second each time, so reports stay near 1 s, 2 s, 3 s even
    // when a poll runs late; polling every 20 ms keeps the lateness small.
    auto nextReport = start + std::chrono::seconds(1);
    while (Clock::now() - start < length) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (Clock::now() >= nextReport) {
            // A file not yet created, or any other size error, is shown as 0.0 MB.
            const uintmax_t bytes = std::filesystem::file_size(file, error);
            std::printf("  %5.1f s  %s written\n",
                        std::chrono::duration<double>(Clock::now() - start).count(),
                        megabytes(error ? 0 : bytes).c_str());
            std::fflush(stdout);
            nextReport += std::chrono::seconds(1);
        }
    }
    // A failed stop is reported, but the file is still read back; the failure counts in the exit
    // status at the end.
    const int stopped = Vidflow_StopCapture(0);
    if (stopped < 0) {
        std::fprintf(stderr, "vxcap record: stopping the capture failed (0x%08X)\n",
                     static_cast<unsigned>(stopped));
    }
    std::string problem;
    // problem receives the reason when the file does not read back.
    std::optional<RecordingSummary> summary = summariseRecording(file, &problem);
    if (!summary) {
        std::fprintf(stderr, "vxcap record: %s does not read back: %s\n", file.c_str(), problem.c_str());
        return kExitFailure;
    }
    std::printf("recorded %s: %s, %lld frames of %d x %d %s, %.1f s", file.c_str(),
                summary->container.c_str(), summary->frames, summary->width, summary->height,
                summary->videoCodec.c_str(), summary->seconds);
    // Held-over frames are mentioned only when there are some.
    if (summary->repeated > 0) {
        std::printf(" (%lld of them held over while the camera started)", summary->repeated);
    }
    if (summary->audio) {
        std::printf(", sound %s %d Hz %d channel%s", summary->audioCodec.c_str(), summary->sampleRate,
                    summary->channels, summary->channels == 1 ? "" : "s");
    }
    std::printf(", %s\n", megabytes(std::filesystem::file_size(file, error)).c_str());
    // A recording that reads back with zero frames also counts as a failure.
    return stopped < 0 || summary->frames == 0 ? kExitFailure : kExitOk;
}
