#include "compressor_command.h"

#include <getopt.h>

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

constexpr size_t kStateBytes = 256;

// The usage on stdout for --help (exit 0), on stderr after a problem (exit 2).
int usage(const std::string& problem) {
    FILE* out = problem.empty() ? stdout : stderr;
    if (!problem.empty()) {
        std::fprintf(stderr, "vxcap compressor: %s\n", problem.c_str());
    }
    std::fprintf(out,
                 "usage: vxcap compressor [--load FILE] [--bit-rate BPS] [--key-frames N]\n"
                 "                        [--quality Q] --save FILE\n"
                 "  --bit-rate BPS  bits a second the MPEG-4 compressor aims at (8000..50000000)\n"
                 "  --key-frames N  frames from one key frame to the next (1..1000)\n"
                 "  --quality Q     0 (smallest) to 10000 (best)\n");
    return problem.empty() ? kExitOk : kExitUsage;
}

std::optional<int32_t> number(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < INT32_MIN || value > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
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
                                      {"help", no_argument, nullptr, 'h'},
                                      {nullptr, 0, nullptr, 0}};
    optind = 1;
    int c;
    while ((c = getopt_long(argc, argv, "", kOptions, nullptr)) != -1) {
        std::optional<int32_t>* target = c == 'b' ? &bitRate : c == 'k' ? &keyFrames : c == 'q' ? &quality : nullptr;
        if (target != nullptr) {
            *target = number(optarg);
            if (!*target) {
                return usage(std::string("'") + optarg + "' is not a number");
            }
        } else if (c == 'l') {
            load = optarg;
        } else if (c == 's') {
            save = optarg;
        } else {
            return usage(c == 'h' ? "" : "unknown option");
        }
    }
    if (optind != argc || save.empty()) {
        return usage("--save FILE is needed");
    }
    std::vector<uint8_t> state(kStateBytes, 0);
    if (!load.empty()) {
        std::ifstream in(load, std::ios::binary);
        in.read(reinterpret_cast<char*>(state.data()), static_cast<std::streamsize>(state.size()));
        if (!in && in.gcount() == 0) {
            std::fprintf(stderr, "vxcap compressor: cannot read %s\n", load.c_str());
            return kExitFailure;
        }
    }

    if (!writableTarget("compressor", save)) {
        return kExitFailure;
    }
    CaptureMachine machine;
    if (!machine.start("compressor", MachineOptions{.microphone = false}) ||
        !connectFirstCamera("compressor", std::nullopt)) {
        return kExitFailure;
    }
    // The compressor's settings dialog, as the user fills it in.
    media::setCompressorDialogScript([&](media::CompressorSettings& settings) {
        settings.bitRate = bitRate.value_or(settings.bitRate);
        settings.keyFrameInterval = keyFrames.value_or(settings.keyFrameInterval);
        settings.quality = quality.value_or(settings.quality);
        return com::S_OK;
    });
    const vidflow::HRESULT hr = Vidflow_SetMpeg4VideoCompressPara(load.empty() ? 0 : 1, state.data(), 0);
    media::setCompressorDialogScript(nullptr);
    if (hr < 0) {
        std::fprintf(stderr, "vxcap compressor: the compressor refused the settings (0x%08X)%s\n",
                     static_cast<unsigned>(hr),
                     load.empty() ? "" : "; is the loaded file a saved compressor state?");
        return kExitFailure;
    }
    media::CompressorSettings settings;
    media::CompressorState::read(state.data(), sizeof(media::CompressorState), &settings);
    std::ofstream out(save, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(state.data()), static_cast<std::streamsize>(state.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "vxcap compressor: cannot write %s\n", save.c_str());
        return kExitFailure;
    }
    std::printf("compressor state: %d bit/s, a key frame every %d frames, quality %d; saved to %s\n",
                settings.bitRate, settings.keyFrameInterval, settings.quality, save.c_str());
    return kExitOk;
}
