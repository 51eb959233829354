/*
 * Runs 'vxcap compressor'. Options are parsed into three optional settings, and an optional saved
 * state fills a 256-byte buffer. A capture machine without a microphone is started and the first
 * camera connected; then Vidflow_SetMpeg4VideoCompressPara runs with a scripted settings dialog
 * that puts the requested values over the ones it shows. Afterwards the buffer is decoded to print
 * the settings and, when asked, written to a file. The script captures the parsed options by
 * reference and is removed right after the call.
 */
#include "compressor_command.h"

#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "camera_support.h"
#include "capture_helper/vidflow.h"
#include "capture_machine.h"
#include "media/compressor_dialog.h"
#include "media/compressor_settings.h"
#include "vidflow_session.h"

namespace {

using namespace vxcap;

// Size of the state buffer that is loaded, passed to Vidflow and saved.
constexpr size_t kStateBytes = 256;

// The usage on stdout for --help (exit 0), on stderr after a problem (exit 2).
int usage(const std::string& problem) {
    // An empty problem means --help was asked for.
    FILE* out = problem.empty() ? stdout : stderr;
    if (!problem.empty()) {
        std::fprintf(stderr, "vxcap compressor: %s\n", problem.c_str());
    }
    std::fprintf(out,
                 "usage: vxcap compressor [--load FILE] [--set bitrate=N,keyint=N,quality=N]\n"
                 "                        [--bit-rate BPS] [--key-frames N] [--quality Q]\n"
                 "                        [--save FILE]\n"
                 "  shows the MPEG-4 compressor's settings, changed as asked\n"
                 "  --bit-rate BPS  bits a second the MPEG-4 compressor aims at (8000..50000000)\n"
                 "  --key-frames N  frames from one key frame to the next (1..1000)\n"
                 "  --quality Q     0 (smallest) to 10000 (best)\n"
                 "  --set ...       the same three as one list\n"
                 "  --save FILE     keep the state (256 bytes) for 'record --type custom'\n");
    return problem.empty() ? kExitOk : kExitUsage;
}

std::optional<int32_t> number(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The whole text must be a decimal number that fits in 32 bits; "", "12x" and values that fit
    // a long but not int32 are refused.
    if (end == text || *end != '\0' || value < INT32_MIN || value > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

// "bitrate=N,keyint=N,quality=N", any of them in any order; an empty string when it
// worked, else what is wrong.
std::string parseSettings(const std::string& list, std::optional<int32_t>& bitRate,
                          std::optional<int32_t>& keyFrames, std::optional<int32_t>& quality) {
    size_t start = 0;
    // `<=` makes a trailing comma or an empty list give an empty item, refused as not NAME=VALUE.
    // "bitrate=8000,quality=5": the comma is at 12, so the items are "bitrate=8000" and then
    // "quality=5" (end at 22), after which start is 23 and the loop stops.
    while (start <= list.size()) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string item = list.substr(start, comma - start);
        const size_t equals = item.find('=');
        if (equals == std::string::npos) {
            return "'" + item + "' is not NAME=VALUE";
        }
        const std::string name = item.substr(0, equals);
        // A name given twice keeps its later value.
        std::optional<int32_t>* target = name == "bitrate" ? &bitRate
                                         : name == "keyint" ? &keyFrames
                                         : name == "quality" ? &quality
                                                             : nullptr;
        if (target == nullptr) {
            return "unknown setting '" + name + "' (bitrate, keyint, quality)";
        }
        *target = number(item.c_str() + equals + 1);
        if (!*target) {
            return "'" + item.substr(equals + 1) + "' is not a number";
        }
        start = comma + 1;
    }
    return "";
}

}  // namespace

int runCompressor(int argc, char** argv) {
    std::optional<int32_t> bitRate;
    std::optional<int32_t> keyFrames;
    std::optional<int32_t> quality;
    std::string load;
    std::string save;
    static const option kOptions[] = {{"load", required_argument, nullptr, 'l'},
                                      {"save", required_argument, nullptr, 's'},
                                      {"bit-rate", required_argument, nullptr, 'b'},
                                      {"key-frames", required_argument, nullptr, 'k'},
                                      {"quality", required_argument, nullptr, 'q'},
                                      {"set", required_argument, nullptr, 'S'},
                                      {"help", no_argument, nullptr, 'h'},
                                      {nullptr, 0, nullptr, 0}};
    // Restarts parsing at argv[1] whatever earlier getopt_long calls consumed.
    optind = 1;
    int c;
    // With an empty short-option string only the long options are accepted; anything else returns
    // a code that reaches usage below.
    while ((c = getopt_long(argc, argv, "", kOptions, nullptr)) != -1) {
        // Single options and --set lists write the same three variables, so the last one given on
        // the command line wins.
        std::optional<int32_t>* target = c == 'b' ? &bitRate : c == 'k' ? &keyFrames : c == 'q' ? &quality : nullptr;
        if (target != nullptr) {
            *target = number(optarg);
            if (!*target) {
                return usage(std::string("'") + optarg + "' is not a number");
            }
        } else if (c == 'S') {
            const std::string problem = parseSettings(optarg, bitRate, keyFrames, quality);
            if (!problem.empty()) {
                return usage(problem);
            }
        } else if (c == 'l') {
            load = optarg;
        } else if (c == 's') {
            save = optarg;
        } else {
            return usage(c == 'h' ? "" : "unknown option");
        }
    }
    if (optind != argc) {
        return usage(std::string("unexpected '") + argv[optind] + "'");
    }
    std::vector<uint8_t> state(kStateBytes, 0);
    if (!load.empty()) {
        std::ifstream in(load, std::ios::binary);
        in.read(reinterpret_cast<char*>(state.data()), static_cast<std::streamsize>(state.size()));
        // A short file is accepted: only a read that got no bytes fails, and the missing tail
        // stays zero.
        if (!in && in.gcount() == 0) {
            std::fprintf(stderr, "vxcap compressor: cannot read %s\n", load.c_str());
            return kExitFailure;
        }
    }

    // The save target is checked before the camera is brought up.
    if (!save.empty() && !writableTarget("compressor", save)) {
        return kExitFailure;
    }
    CaptureMachine machine;
    if (!machine.start("compressor", MachineOptions{.microphone = false}) ||
        !connectFirstCamera("compressor", std::nullopt)) {
        return kExitFailure;
    }
    // The compressor's settings dialog, as the user fills it in.
    media::setCompressorDialogScript([&](media::CompressorSettings& settings) {
        // Settings not asked for keep what the dialog shows.
        settings.bitRate = bitRate.value_or(settings.bitRate);
        settings.keyFrameInterval = keyFrames.value_or(settings.keyFrameInterval);
        settings.quality = quality.value_or(settings.quality);
        return com::S_OK;
    });
    // The first argument is 1 only when a state file was loaded; the settings printed below are
    // read back from the buffer after the call.
    const vidflow::HRESULT hr = Vidflow_SetMpeg4VideoCompressPara(load.empty() ? 0 : 1, state.data(), 0);
    media::setCompressorDialogScript(nullptr);
    // A negative HRESULT is a failure.
    if (hr < 0) {
        std::fprintf(stderr, "vxcap compressor: the compressor refused the settings (0x%08X)%s\n",
                     static_cast<unsigned>(hr),
                     load.empty() ? "" : "; is the loaded file a saved compressor state?");
        return kExitFailure;
    }
    media::CompressorSettings settings;
    // Only sizeof(media::CompressorState) bytes of the buffer are decoded.
    media::CompressorState::read(state.data(), sizeof(media::CompressorState), &settings);
    std::printf("compressor state: %d bit/s, a key frame every %d frames, quality %d\n",
                settings.bitRate, settings.keyFrameInterval, settings.quality);
    if (save.empty()) {
        return kExitOk;
    }
    // All 256 bytes are written, replacing any existing file.
    std::ofstream out(save, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(state.data()), static_cast<std::streamsize>(state.size()));
    // Closing before the check makes a failed flush show in the stream's state.
    out.close();
    if (!out) {
        std::fprintf(stderr, "vxcap compressor: cannot write %s\n", save.c_str());
        return kExitFailure;
    }
    std::printf("saved to %s\n", save.c_str());
    return kExitOk;
}
