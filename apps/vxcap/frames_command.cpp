/*
 * Captures frames from a simulated camera and writes them as BMP or raw I420 files, then puts back
 * the camera settings it changed. runFrames parses the options into FramesOptions, picks the
 * product and bridge variant with chooseProduct, opens the registry and runs FramesRun.
 * FramesRun::run brings the device up, negotiates the format, makes the output directory, sets
 * mirror and flip, completes initialisation, opens the stream, applies controls and effect, and
 * runs the stream and captures. It then undoes these steps in reverse, tears down, writes the
 * stored orientation back to the registry and prints a summary that decides the exit status.
 */
#include "frames_command.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "bitmap_file.h"
#include "camera_controls.h"
#include "camera_support.h"
#include "effect_names.h"
#include "core/driver_memory.h"
#include "host/camera_rig.h"
#include "kernel/pool.h"
#include "kernel/system_thread.h"
#include "registry/system_registry.h"
#include "usb/camera_device.h"

namespace vxcap {
namespace {

using vxcam::install::Product;
using vxcam::install::SensorType;

constexpr uint32_t kDefaultWidth = 640;
constexpr uint32_t kDefaultHeight = 480;
constexpr uint32_t kDefaultCount = 10;
// The upper bound parse accepts for --count; the lower bound is 1.
constexpr uint32_t kMaxCount = 1'000'000;
// Reads kept queued at the driver, so that one is waiting while a frame is being written.
constexpr uint32_t kReadsInFlight = 2;
// Reads that may come back without a picture (a camera settling after start delivers none
// for its first frames) before they count as failures.
constexpr uint32_t kEmptyReadsAllowed = 120;
// A read not completed within this time ends the capture as failed.
constexpr auto kReadLimit = std::chrono::seconds(10);

// Filled by parse. FramesRun keeps only a reference to it, so it must outlive the run.
struct FramesOptions {
    std::optional<SensorType> sensor;
    std::optional<uint32_t> variant;
    uint32_t width = kDefaultWidth;
    uint32_t height = kDefaultHeight;
    bool i420 = false;
    uint32_t count = kDefaultCount;
    bool mirror = false;
    bool flip = false;
    // The first entry of sceneNames is the default, and the usage text marks it so.
    const SceneName* scene = &sceneNames()[0];
    // Picture controls for this run, in the order given.
    std::vector<std::pair<const CameraControl*, int32_t>> controls;
    std::optional<uint32_t> effect;
    std::string frameFile;  // a host path
    std::string out;
    bool help = false;
};

void usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: vxcap frames [options] --out DIR\n"
                 "  captures frames from a simulated camera through the driver and writes them\n"
                 "  to DIR (created when missing) as frame-0001.bmp, ... (RGB24) or\n"
                 "  frame-0001.i420, ... (raw I420: Y, then U, then V)\n"
                 "\n"
                 "  -o, --out DIR       where the frames go (required)\n"
                 "  -n, --count N       frames to capture (default %u)\n"
                 "      --size WxH      frame size (default %ux%u); it must be one the camera\n"
                 "                      offers ('vxcap list' shows them)\n"
                 "      --format F      rgb24 (default) or i420\n"
                 "      --mirror        mirror the picture left to right\n"
                 "      --flip          turn the picture upside down\n"
                 "      --sensor NAME   a camera with this sensor (default OV7648):\n"
                 "                      %s\n"
                 "      --variant N     on bridge variant N (0..6; default: the one that\n"
                 "                      recognises the camera)\n"
                 "      --scene S       what the simulated camera looks at:",
                 kDefaultCount, kDefaultWidth, kDefaultHeight, sensorNameList(22, 22).c_str());
    for (const SceneName& scene : sceneNames()) {
        std::fprintf(out, "\n                        %-9s %s%s", scene.name, scene.description,
                     &scene == &sceneNames()[0] ? " (default)" : "");
    }
    std::fprintf(out,
                 "\n      --set NAME=V    set a picture control through its property (may be\n"
                 "                      repeated): %s;\n"
                 "                      the camera says its ranges ('vxcap frames --set\n"
                 "                      brightness=999' names the range in its message)\n"
                 "      --effect E      a picture effect or photo frame, by name or number\n"
                 "                      ('vxcap effects' lists them), for example negative,\n"
                 "                      mosaic, oil-paint, frame-3 or cycle\n"
                 "      --frame-file F  lay the 24-bit BMP F (at most 640 x 480, uncompressed)\n"
                 "                      over the picture, pure blue letting the picture through\n"
                 "  -h, --help          show this text\n"
                 "\n"
                 "--mirror, --flip, --set, --effect and --frame-file hold for this run only:\n"
                 "the camera's stored settings are left as they were.\n",
                 controlNameList().c_str());
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "vxcap frames: %s\nvxcap frames: try 'vxcap frames --help'\n",
                 message.c_str());
    return kExitUsage;
}

// A whole decimal number within [low, high].
std::optional<uint32_t> parseNumber(const char* text, uint32_t low, uint32_t high) {
    // Any first character that is not a digit is refused before strtoull sees it, since strtoull
    // would accept a sign or leading spaces: "-1" fails here instead of wrapping around. An empty
    // string fails as well.
    if (text[0] < '0' || text[0] > '9') {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // Trailing text ("12a"), overflow (errno set) and values outside [low, high] all give nullopt;
    // for example "0" fails when low is 1.
    if (*end != '\0' || errno != 0 || value < low || value > high) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

// 0 to go on, otherwise the exit status.
int parse(int argc, char** argv, FramesOptions* options) {
    // Long-only options get codes from 256 up, which no single-character option can return.
    enum : int {
        kSize = 256,
        kFormat,
        kMirror,
        kFlip,
        kSensor,
        kVariant,
        kScene,
        kSet,
        kEffect,
        kFrameFile
    };
    static const option kOptions[] = {
        {"out", required_argument, nullptr, 'o'},
        {"count", required_argument, nullptr, 'n'},
        {"size", required_argument, nullptr, kSize},
        {"format", required_argument, nullptr, kFormat},
        {"mirror", no_argument, nullptr, kMirror},
        {"flip", no_argument, nullptr, kFlip},
        {"sensor", required_argument, nullptr, kSensor},
        {"variant", required_argument, nullptr, kVariant},
        {"scene", required_argument, nullptr, kScene},
        {"set", required_argument, nullptr, kSet},
        {"effect", required_argument, nullptr, kEffect},
        {"frame-file", required_argument, nullptr, kFrameFile},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    optind = 0;  // a fresh scan
    // With opterr = 0 and the leading ':' in the option string, getopt returns ':' for a missing
    // value and '?' for an unknown option, and the cases at the end of the switch report them.
    opterr = 0;
    int c = 0;
    while ((c = getopt_long(argc, argv, ":o:n:h", kOptions, nullptr)) != -1) {
        // optarg is null for options that take no value, so value is empty for those.
        const std::string value = optarg != nullptr ? optarg : "";
        switch (c) {
            case 'o':
                if (value.empty()) {
                    return usageError("--out needs a directory");
                }
                options->out = value;
                break;
            case 'n': {
                const std::optional<uint32_t> count = parseNumber(optarg, 1, kMaxCount);
                if (!count) {
                    return usageError("frame count '" + value + "' is not a number from 1 to " +
                                      std::to_string(kMaxCount));
                }
                options->count = *count;
                break;
            }
            case kSize: {
                // "640x480" splits at position 3 into 640 and 480. "640x" fails because the empty
                // height has no leading digit, and "640x480x2" fails because "480x2" has trailing
                // text. Each side must be 1..4096.
                const size_t x = value.find_first_of("xX");
                std::optional<uint32_t> w, h;
                if (x != std::string::npos) {
                    w = parseNumber(value.substr(0, x).c_str(), 1, 4096);
                    h = parseNumber(value.substr(x + 1).c_str(), 1, 4096);
                }
                if (!w || !h) {
                    return usageError("frame size '" + value +
                                      "' is not WIDTHxHEIGHT (for example 640x480)");
                }
                options->width = *w;
                options->height = *h;
                break;
            }
            case kFormat:
                if (value == "rgb24" || value == "RGB24") {
                    options->i420 = false;
                } else if (value == "i420" || value == "I420") {
                    options->i420 = true;
                } else {
                    return usageError("format '" + value + "' is neither rgb24 nor i420");
                }
                break;
            case kMirror:
                options->mirror = true;
                break;
            case kFlip:
                options->flip = true;
                break;
            case kSensor:
                options->sensor = sensorByName(value);
                if (!options->sensor) {
                    return usageError("unknown sensor '" + value + "'; known: " +
                                      sensorNameList());
                }
                break;
            case kVariant:
                options->variant = parseNumber(optarg, 0, kBridgeVariants - 1);
                if (!options->variant) {
                    return usageError("bridge variant '" + value + "' is not one of 0..6");
                }
                break;
            case kScene: {
                options->scene = sceneByName(value);
                if (options->scene == nullptr) {
                    return usageError("unknown scene '" + value + "'; known: " + sceneNameList());
                }
                break;
            }
            case kSet: {
                // In "brightness=10" the text before the first '=' must name a known control, and
                // the rest must be a whole number. "brightness=" fails because the number is
                // empty.
                const size_t equals = value.find('=');
                const CameraControl* control =
                    equals == std::string::npos ? nullptr : controlByName(value.substr(0, equals));
                if (control == nullptr) {
                    return usageError("--set takes NAME=VALUE with NAME one of " +
                                      controlNameList() + ", not '" + value + "'");
                }
                const std::string number = value.substr(equals + 1);
                char* end = nullptr;
                errno = 0;
                const long v = std::strtol(number.c_str(), &end, 10);
                // errno catches overflow of long, and the extra bounds keep the value within
                // int32_t where long is wider. Each --set is appended, so the same control may
                // appear more than once.
                if (number.empty() || *end != '\0' || errno != 0 || v < INT32_MIN ||
                    v > INT32_MAX) {
                    return usageError(std::string(control->name) + " value '" + number +
                                      "' is not a whole number");
                }
                options->controls.emplace_back(control, int32_t(v));
                break;
            }
            case kEffect:
                options->effect = parseEffect(value);
                if (!options->effect) {
                    return usageError("unknown effect '" + value +
                                      "'; 'vxcap effects' lists the names and numbers");
                }
                break;
            case kFrameFile:
                if (value.empty()) {
                    return usageError("--frame-file needs a BMP file");
                }
                options->frameFile = value;
                break;
            case 'h':
                // --help stops the scan at once: later options are not checked and no --out is
                // needed, but an error in an earlier option still wins.
                options->help = true;
                return 0;
            case ':':
                return usageError(std::string("option '") + argv[optind - 1] + "' needs a value");
            default:
                return usageError(std::string("unknown option '") + argv[optind - 1] + "'");
        }
    }
    if (optind < argc) {
        return usageError(std::string("unexpected argument '") + argv[optind] + "'");
    }
    if (options->out.empty()) {
        return usageError("say where the frames go with --out DIR");
    }
    // --frame-file already selects the frame-file effect, so --effect may appear with it only as
    // frame-file (254). "--effect negative --frame-file f.bmp" is a usage error naming negative; a
    // value outside the table is named by its number.
    if (!options->frameFile.empty() && options->effect &&
        *options->effect != kEffectFrameFileValue) {
        return usageError("--frame-file selects the frame-file effect; it cannot go with --effect " +
                          std::string(effectByValue(*options->effect)
                                          ? effectByValue(*options->effect)->name
                                          : std::to_string(*options->effect)));
    }
    return 0;
}

// The product to plug in: the first with the sensor (the default OV7648 one without
// --sensor) that the bridge variant recognises. Null, with a usage message, when none is.
const Product* chooseProduct(const FramesOptions& options, uint32_t* variant) {
    const SensorType sensor = options.sensor.value_or(vxcam::install::kOV7648);
    const Product* preferred = vxcam::install::productWithSensor(sensor);
    if (preferred == nullptr) {
        usageError(std::string("no product of the installation has a ") + sensorName(sensor));
        return nullptr;
    }
    // Without --variant, the preferred product is plugged in on its default variant.
    if (!options.variant) {
        *variant = defaultVariant(*preferred);
        return preferred;
    }
    *variant = *options.variant;
    // With --variant, the first product with the sensor that this variant recognises is taken, and
    // it need not be the preferred product.
    for (const Product& product : vxcam::install::products()) {
        if (product.sensor == sensor && recognisedOn(product, *variant)) {
            return &product;
        }
    }
    std::string recognising;
    // When none matches, every variant that recognises some product with the sensor is listed in
    // the message, for example "use --variant 2 or 5".
    for (const Product& product : vxcam::install::products()) {
        for (uint32_t v = 0; v < kBridgeVariants; ++v) {
            if (product.sensor == sensor && recognisedOn(product, v)) {
                recognising += (recognising.empty() ? "" : " or ") + std::to_string(v);
            }
        }
    }
    usageError("bridge variant " + std::to_string(*variant) + " recognises no " +
               sensorName(sensor) + " camera; use --variant " + recognising);
    return nullptr;
}

// Progress on stderr: one line rewritten in place on a terminal, a line a frame otherwise.
class Progress {
public:
    explicit Progress(uint32_t total) : total_(total), terminal_(isatty(STDERR_FILENO) != 0) {}
    void frame(uint32_t done) {
        // On a terminal the carriage return goes back to column 0, so each count overwrites the
        // one before it.
        std::fprintf(stderr, terminal_ ? "\rframe %u/%u" : "frame %u/%u\n", done, total_);
        shown_ = true;
    }
    // Ends the line in place before anything else is printed.
    void finish() {
        // Prints a newline only when a count was left on a terminal line, so later messages start
        // on a fresh line.
        if (terminal_ && shown_) {
            std::fputc('\n', stderr);
        }
        shown_ = false;
    }

private:
    uint32_t total_;
    bool terminal_;
    bool shown_ = false;
};

// What the reads delivered.
struct CaptureTally {
    uint32_t written = 0;
    // Hold the frame index given to takeFrame, which framePath turns into the file names the
    // summary shows.
    uint32_t firstWritten = 0;  // read indices
    uint32_t lastWritten = 0;
    uint32_t failed = 0;
    uint32_t empty = 0;  // reads without a picture, not counted as frames
    // Filled from the driver's frame information of written frames only; firstPicture stays empty
    // until the first frame is written.
    std::optional<int64_t> firstPicture;
    int64_t lastPicture = 0;
    int64_t dropCount = 0;
    std::string firstFailure;
};

// Runs one capture and owns the rig for as long as the run lasts. options_ and product_ are
// references and must outlive the run.
class FramesRun {
public:
    FramesRun(const FramesOptions& options, const Product& product, uint32_t variant)
        : options_(options), product_(product), variant_(variant) {}

    int run();

private:
    // Sends a device or stream request and waits for it; false (with a message) unless it
    // completed successfully.
    bool step(const char* what, sc::Request& request);
    bool setState(ks::KSSTATE state, const char* what);
    bool negotiate(ks::KS_DATAFORMAT_VIDEOINFOHEADER* format, int* exitStatus);
    void applyOrientation();
    void restoreStoredOrientation();
    // Sets the picture controls asked for, remembering what they were; false (with the
    // exit status) when one is refused.
    bool applyControls(int* exitStatus);
    // Puts back what applyControls changed.
    void restoreControls();
    // Selects the effect or frame file asked for, remembering the camera's; false (with the
    // exit status) when the camera refuses it.
    bool applyEffect(int* exitStatus);
    void restoreEffect();
    void capture(const ks::KS_BITMAPINFOHEADER& bmi);
    // Writes the read's picture as frame `index`; false when the read carried none and may
    // be repeated (empty while the camera settles).
    bool takeFrame(uint32_t index, uint64_t readNumber, sc::Request& read,
                   const ks::KS_BITMAPINFOHEADER& bmi);
    std::string framePath(uint32_t index) const;
    bool summary();

    const FramesOptions& options_;
    const Product& product_;
    const uint32_t variant_;
    std::optional<vxcam::host::CameraRig> rig_;
    sc::HW_STREAM_OBJECT* stream_ = nullptr;
    CaptureTally tally_;
    // Set by any failed request, timed-out read or failed restore; run then reports failure even
    // when the summary is clean.
    bool stepFailed_ = false;
    // The camera's stored mirror and flip settings and its settings key, put back after the
    // driver saved this run's values at close and tear-down.
    std::string settingsKey_;
    uint32_t storedMirror_ = 0;
    uint32_t storedFlip_ = 0;
    // The controls changed, with the camera-settings word each replaced.
    std::vector<std::pair<const CameraControl*, uint32_t>> replacedControls_;
    std::optional<uint32_t> storedEffect_;
    std::optional<std::string> storedFrameName_;
};

bool FramesRun::step(const char* what, sc::Request& request) {
    const NTSTATUS status = rig_->adapter().call(request);
    if (status == STATUS_SUCCESS) {
        return true;
    }
    std::fprintf(stderr, "vxcap frames: %s: %s (%s)\n", what,
                 request.completed() ? statusText(status).c_str() : "not completed in time",
                 sc::srbCommandName(request.srb.Command));
    stepFailed_ = true;
    return false;
}

bool FramesRun::setState(ks::KSSTATE state, const char* what) {
    sc::Request& request = rig_->adapter().newRequest(sc::SRB_SET_STREAM_STATE, stream_);
    request.srb.CommandData.StreamState = state;
    return step(what, request);
}

// Finds the offered format of the size and pixel format asked for and has the driver build
// the data format from its range, as the class does when it connects a pin.
bool FramesRun::negotiate(ks::KS_DATAFORMAT_VIDEOINFOHEADER* format, int* exitStatus) {
    sc::Adapter& adapter = rig_->adapter();
    std::vector<OfferedFormat> offered;
    const NTSTATUS status = queryOfferedFormats(adapter, &offered);
    if (status != STATUS_SUCCESS) {
        std::fprintf(stderr, "vxcap frames: the stream information was refused: %s\n",
                     statusText(status).c_str());
        *exitStatus = kExitFailure;
        return false;
    }
    // The offers are told apart by bit count: 12 for I420 and 24 for RGB24. The first offer that
    // matches both size and bit count wins.
    const uint32_t bitCount = options_.i420 ? 12 : 24;
    const OfferedFormat* chosen = nullptr;
    for (const OfferedFormat& candidate : offered) {
        if (candidate.width == options_.width && candidate.height == options_.height &&
            candidate.bitCount == bitCount) {
            chosen = &candidate;
            break;
        }
    }
    // A size or format the camera does not offer is a usage error (exit 2), and the message lists
    // the sizes offered for each format.
    if (chosen == nullptr) {
        usageError(std::to_string(options_.width) + "x" + std::to_string(options_.height) + " " +
                   formatName(bitCount) + " is not offered by this camera; it offers\n" +
                   "  RGB24: " + offeredSizes(offered, 24) + "\n  I420:  " +
                   offeredSizes(offered, 12));
        *exitStatus = kExitUsage;
        return false;
    }
    sc::STREAM_DATA_INTERSECT_INFO info{0, &chosen->range->DataRange, format, sizeof *format};
    sc::Request& request = adapter.newRequest(sc::SRB_GET_DATA_INTERSECTION);
    request.srb.CommandData.IntersectInfo = &info;
    if (!step("negotiating the format", request)) {
        *exitStatus = kExitFailure;
        return false;
    }
    // The driver must have written exactly one KS_DATAFORMAT_VIDEOINFOHEADER; any other size is
    // treated as a failure.
    if (request.bytesTransferred() != sizeof *format) {
        std::fprintf(stderr, "vxcap frames: the driver built a %u-byte format, not %zu bytes\n",
                     request.bytesTransferred(), sizeof *format);
        *exitStatus = kExitFailure;
        return false;
    }
    return true;
}

// Mirror and flip are the camera's settings "Mirror" and "VerticalFlip", which the driver
// keeps in its settings record and in the table words it reads them back from. They are
// set between initialisation and initialisation complete, before any thread of the driver
// but the idle request worker runs.
void FramesRun::applyOrientation() {
    vxcam::CameraDevice& camera = *rig_->extension().camera;
    // Keeps the key path and the previous values for restoreStoredOrientation before overwriting
    // them.
    settingsKey_ = camera.identity.settingsKeyPath;
    storedMirror_ = camera.settings[vxcam::kMirror];
    storedFlip_ = camera.settings[vxcam::kVerticalFlip];
    camera.settings[vxcam::kMirror] = options_.mirror ? 1 : 0;
    camera.settings[vxcam::kVerticalFlip] = options_.flip ? 1 : 0;
    // Shell words 1 and 2 are the copies the driver reads mirror and flip back from, so they are
    // given the same values as the settings record.
    camera.tables.shell[1] = camera.settings[vxcam::kMirror];
    camera.tables.shell[2] = camera.settings[vxcam::kVerticalFlip];
}

// After tear-down: the values the settings key held before this run.
void FramesRun::restoreStoredOrientation() {
    registry::Registry& machine = registry::systemRegistry();
    // Nothing is written when applyOrientation never ran, as happens when initialisation failed.
    if (settingsKey_.empty()) {
        return;
    }
    for (auto [name, stored] : {std::pair{"Mirror", storedMirror_},
                                std::pair{"VerticalFlip", storedFlip_}}) {
        // A value is written back only where the key already holds that name, so no new value is
        // ever created.
        if (machine.read(settingsKey_, name).has_value()) {
            machine.write(settingsKey_, name, registry::REG_DWORD, &stored, sizeof stored);
        }
    }
}

std::string FramesRun::framePath(uint32_t index) const {
    char name[32];
    // Numbers start at 1 and are padded to four digits: index 0 gives frame-0001.bmp, and index 9
    // gives frame-0010.i420 in I420 mode. Past 9999 the number simply grows wider.
    std::snprintf(name, sizeof name, "frame-%04u.%s", index + 1, options_.i420 ? "i420" : "bmp");
    return (std::filesystem::path(options_.out) / name).string();
}

bool FramesRun::takeFrame(uint32_t index, uint64_t readNumber, sc::Request& read,
                          const ks::KS_BITMAPINFOHEADER& bmi) {
    const NTSTATUS status = read.status();
    const ks::KSSTREAM_HEADER& header = *read.header(0);
    const ks::KS_FRAME_INFO& info = *read.frameInfo(0);
    std::string failure;
    // An empty read is one that succeeded with no data and with exactly the discontinuity flag
    // set.
    const bool empty = status == STATUS_SUCCESS && header.DataUsed == 0 &&
                       header.OptionsFlags == ks::KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY;
    // The first 120 empty reads return false, so capture sends again without using up a frame. The
    // 121st empty read falls through as a short delivery and counts as a failed read.
    if (empty && tally_.empty < kEmptyReadsAllowed) {
        ++tally_.empty;
        return false;
    }
    if (status != STATUS_SUCCESS) {
        failure = statusText(status);
    } else if (header.DataUsed != bmi.biSizeImage) {
        char text[96];
        std::snprintf(text, sizeof text, "%u bytes of %u delivered (flags 0x%X)", header.DataUsed,
                      bmi.biSizeImage, header.OptionsFlags);
        failure = text;
    } else {
        const std::span<const uint8_t> picture(read.data(0), bmi.biSizeImage);
        const std::string path = framePath(index);
        const bool written =
            options_.i420 ? writeFile(path, picture)
                          : writeBmp24(path, options_.width, options_.height, picture);
        if (!written) {
            failure = "cannot write " + path + ": " + std::strerror(errno);
        } else {
            // The first written frame sets firstWritten and firstPicture; later frames move only
            // the last values and the drop count.
            if (tally_.written++ == 0) {
                tally_.firstWritten = index;
                tally_.firstPicture = info.PictureNumber;
            }
            tally_.lastWritten = index;
            tally_.lastPicture = info.PictureNumber;
            tally_.dropCount = info.DropCount;
            return true;
        }
    }
    // Only the first failure's text is kept, tagged with its 1-based read number. A failed read
    // still returns true, so it uses up one frame of the count.
    if (tally_.failed++ == 0) {
        tally_.firstFailure = "read " + std::to_string(readNumber) + ": " + failure;
    }
    return true;
}

// Keeps kReadsInFlight reads queued at the driver, reusing their buffers, and writes each
// frame as its read completes (the driver completes reads in the order they came).
void FramesRun::capture(const ks::KS_BITMAPINFOHEADER& bmi) {
    sc::Adapter& adapter = rig_->adapter();
    std::vector<sc::Request*> reads;
    const uint32_t total = options_.count;
    // At most kReadsInFlight reads are queued up front, and only one when --count is 1.
    for (uint32_t i = 0; i < total && i < kReadsInFlight; ++i) {
        reads.push_back(&adapter.newRead(stream_, 1, bmi.biSizeImage));
        adapter.send(*reads.back());
    }
    Progress progress(total);
    uint32_t done = 0;  // frames written or failed
    size_t inFlight = reads.size();
    // k counts every completion waited for, empty and failed ones included, and k + 1 is the read
    // number that failure messages show.
    for (uint64_t k = 0; done < total; ++k) {
        sc::Request& read = *reads[k % reads.size()];
        if (!read.waitForCompletion(kReadLimit)) {
            progress.finish();
            std::fprintf(stderr, "vxcap frames: read %llu was not completed within %lld s\n",
                         static_cast<unsigned long long>(k + 1),
                         static_cast<long long>(kReadLimit.count()));
            // A timeout counts as one failed read and ends the capture with frames still owed.
            ++tally_.failed;
            stepFailed_ = true;
            break;
        }
        --inFlight;
        // When takeFrame returns false (an empty read), done stays the same, so the same frame
        // index is tried again with the next completion.
        if (takeFrame(done, k + 1, read, bmi)) {
            ++done;
            progress.frame(done);
        }
        // A read is sent again only while the frames still owed exceed the reads already queued.
        // With --count 3, reads A and B go out. A completes (done 1, one in flight) and is sent
        // again. B completes (done 2) and is not, since 2 + 1 = 3. A then completes for done 3.
        if (done + inFlight < total) {
            adapter.recycle(read);
            adapter.send(read);
            ++inFlight;
        }
    }
    progress.finish();
    // A read the driver did not complete is cancelled before the stream leaves run.
    for (sc::Request* read : reads) {
        // Only requests still outstanding are cancelled, each given up to 2 s to complete before
        // the stream leaves run.
        if (!read->completed() && adapter.cancel(*read)) {
            read->waitForCompletion(std::chrono::seconds(2));
        }
    }
}

bool FramesRun::summary() {
    sc::Adapter& adapter = rig_->adapter();
    // Faults, pending requests and the completed count are taken before the rig is reset, because
    // they belong to the adapter that goes away with it.
    const std::vector<std::string> faults = adapter.faults();
    const size_t pending = adapter.pending().size();
    const uint64_t completed = adapter.completedCount();
    rig_.reset();  // unplugs the camera
    // Read after unplugging, so any bytes still counted under the driver's tag were not freed by
    // tear-down.
    const kernel::PoolUsage pool = kernel::poolUsage(vxcam::kPoolTag);

    std::printf("frames: %u of %u written to %s", tally_.written, options_.count,
                options_.out.c_str());
    if (tally_.written > 0) {
        std::printf(" (%s .. %s)",
                    std::filesystem::path(framePath(tally_.firstWritten)).filename().c_str(),
                    std::filesystem::path(framePath(tally_.lastWritten)).filename().c_str());
    }
    std::printf("\n");
    if (tally_.firstPicture) {
        std::printf("pictures: numbers %lld to %lld, drop count %lld\n",
                    static_cast<long long>(*tally_.firstPicture),
                    static_cast<long long>(tally_.lastPicture),
                    static_cast<long long>(tally_.dropCount));
    }
    std::printf("reads: %u failed%s%s", tally_.failed, tally_.failed ? ", first " : "",
                tally_.firstFailure.c_str());
    if (tally_.empty > 0) {
        std::printf("; %u without a picture while the camera settled", tally_.empty);
    }
    std::printf("\n");
    std::printf("driver: %llu requests completed, %zu pending, %zu faults; pool %lld bytes in "
                "%lld blocks outstanding; %d driver threads left\n",
                static_cast<unsigned long long>(completed), pending, faults.size(),
                static_cast<long long>(pool.bytes), static_cast<long long>(pool.allocations),
                kernel::liveSystemThreads());
    for (const std::string& fault : faults) {
        std::fprintf(stderr, "vxcap frames: fault: %s\n", fault.c_str());
    }
    // A run is clean only when every frame was written and there is no failed read, no fault,
    // nothing pending and no pool bytes left. The thread count is printed but not checked.
    return tally_.written == options_.count && tally_.failed == 0 && faults.empty() &&
           pending == 0 && pool.bytes == 0;
}

int FramesRun::run() {
    rig_.emplace(vxcam::host::RigOptions::product(product_.idVendor, product_.idProduct, variant_));
    if (!rig_->installed()) {
        std::fprintf(stderr, "vxcap frames: cannot install the camera's registry data: %s\n",
                     rig_->installError().c_str());
        return kExitFailure;
    }
    // The scene is set before the device is initialised, so the pictures read later show it.
    rig_->camera().pictureStream().setScene(options_.scene->scene);
    sc::Adapter& adapter = rig_->adapter();

    sc::Request& init = adapter.newRequest(sc::SRB_INITIALIZE_DEVICE);
    init.srb.CommandData.ConfigInfo = &adapter.portConfiguration();
    if (!step("bringing the camera up", init)) {
        return kExitFailure;
    }
    const vxcam::CameraDevice* camera = rig_->extension().camera;
    // A camera the chosen variant did not recognise fails here, before any stream is opened.
    if (camera == nullptr || !camera->identity.hardwareRecognised) {
        std::fprintf(stderr, "vxcap frames: the driver did not recognise the camera\n");
        return kExitFailure;
    }
    std::printf("camera: simulated %s (%s), sensor %s, bridge variant %u\n",
                std::string(product_.hardwareId).c_str(), usbIds(product_).c_str(),
                sensorName(camera->identity.sensorType), camera->identity.bridgeVariant);

    ks::KS_DATAFORMAT_VIDEOINFOHEADER format{};
    int exitStatus = kExitOk;
    if (!negotiate(&format, &exitStatus)) {
        return exitStatus;
    }
    // The directory is made once the request is known to be good.
    std::error_code error;
    // create_directories reports no error when the directory already exists; is_directory then
    // catches a file that has the same name.
    std::filesystem::create_directories(options_.out, error);
    if (error || !std::filesystem::is_directory(options_.out)) {
        std::fprintf(stderr, "vxcap frames: cannot create the directory %s: %s\n",
                     options_.out.c_str(),
                     error ? error.message().c_str() : "something else has that name");
        return kExitFailure;
    }
    const ks::KS_BITMAPINFOHEADER& bmi = format.VideoInfoHeader.bmiHeader;
    // AvgTimePerFrame is in 100 ns units, so 333333 gives 1e7 / 333333 ≈ 30.0 frames/s; a zero
    // value is shown as 0.0.
    std::printf("stream: %s %u x %u, %u bytes a frame, %.1f frames/s offered; mirror %s, flip "
                "%s; scene %s\n",
                formatName(bmi.biBitCount), options_.width, options_.height, bmi.biSizeImage,
                format.VideoInfoHeader.AvgTimePerFrame > 0
                    ? 1e7 / double(format.VideoInfoHeader.AvgTimePerFrame)
                    : 0.0,
                options_.mirror ? "on" : "off", options_.flip ? "on" : "off",
                options_.scene->name);
    // Flushed so that these lines come out before the progress written to stderr.
    std::fflush(stdout);

    applyOrientation();
    // Each step runs only if the one it depends on worked. Stop, the restores and close run
    // whenever the stream was opened, and tear-down runs whenever initialisation succeeded.
    if (step("starting frame processing", adapter.newRequest(sc::SRB_INITIALIZATION_COMPLETE))) {
        stream_ = adapter.newStreamObject(0);
        sc::Request& open = adapter.newRequest(sc::SRB_OPEN_STREAM, stream_);
        open.srb.CommandData.OpenFormat = &format.DataFormat;
        if (step("opening the stream", open)) {
            // Evaluated left to right with short-circuiting: a refused control skips the effect
            // and the streaming, but restoreEffect and restoreControls still undo whatever had
            // already been changed.
            if (applyControls(&exitStatus) && applyEffect(&exitStatus) &&
                setState(ks::KSSTATE_PAUSE, "pausing the stream") &&
                setState(ks::KSSTATE_RUN, "running the stream")) {
                capture(bmi);
                setState(ks::KSSTATE_PAUSE, "pausing the stream");
            }
            setState(ks::KSSTATE_STOP, "stopping the stream");
            restoreEffect();
            restoreControls();
            step("closing the stream", adapter.newRequest(sc::SRB_CLOSE_STREAM, stream_));
        }
    }
    step("tearing the camera down", adapter.newRequest(sc::SRB_UNINITIALIZE_DEVICE));
    restoreStoredOrientation();
    // A status set by applyControls or applyEffect is returned without a summary.
    if (exitStatus != kExitOk) {
        return exitStatus;
    }
    const bool clean = summary();
    return clean && !stepFailed_ ? kExitOk : kExitFailure;
}

bool FramesRun::applyControls(int* exitStatus) {
    sc::Adapter& adapter = rig_->adapter();
    std::string shown;
    for (const auto& [control, value] : options_.controls) {
        // The control's value for the message, and the setting that keeps it, put back as it
        // was: through the control's own scale a stored value that is not a multiple of the
        // scale would come back rounded.
        int32_t before = 0;
        uint32_t stored = 0;
        // The value for the message is read through the control, and the setting word that keeps
        // it is read separately; only then is the new value set. A failed read skips the set.
        NTSTATUS status = getControl(adapter, *control, &before);
        if (status == STATUS_SUCCESS) {
            status = getCameraSetting(adapter, keepingSetting(*control), &stored);
        }
        if (status == STATUS_SUCCESS) {
            status = setControl(adapter, *control, value);
        }
        // STATUS_INVALID_PARAMETER from any of the three calls is reported as out of range, with
        // the camera's described range when one is available, and gives exit 2.
        if (status == STATUS_INVALID_PARAMETER) {
            const std::optional<ControlRange> range = describedRange(adapter, *control);
            usageError(std::string(control->name) + " " + std::to_string(value) +
                       " is outside the camera's range" +
                       (range ? " " + std::to_string(range->min) + ".." +
                                    std::to_string(range->max)
                              : std::string()));
            *exitStatus = kExitUsage;
            return false;
        }
        if (status != STATUS_SUCCESS) {
            std::fprintf(stderr, "vxcap frames: setting %s: %s\n", control->name,
                         statusText(status).c_str());
            *exitStatus = kExitFailure;
            stepFailed_ = true;
            return false;
        }
        // Recorded only after the set succeeded, so restoreControls touches only controls that
        // were actually changed.
        replacedControls_.emplace_back(control, stored);
        shown += (shown.empty() ? "" : ", ") + std::string(control->name) + " " +
                 std::to_string(value) + " (was " + std::to_string(before) + ")";
    }
    if (!shown.empty()) {
        std::printf("controls: %s\n", shown.c_str());
        std::fflush(stdout);
    }
    return true;
}

bool FramesRun::applyEffect(int* exitStatus) {
    // Without --effect or --frame-file nothing is read or changed, and storedEffect_ stays empty
    // for restoreEffect.
    if (!options_.effect && options_.frameFile.empty()) {
        return true;
    }
    sc::Adapter& adapter = rig_->adapter();
    uint32_t before = 0;
    NTSTATUS status = getCameraSetting(adapter, kEffectSetting, &before);
    if (status == STATUS_SUCCESS) {
        storedEffect_ = before;
    }
    std::string shown;
    if (status == STATUS_SUCCESS && !options_.frameFile.empty()) {
        std::string name, stored, error;
        // Gives the name the camera is to use for the host file, or an error text that becomes a
        // usage message.
        if (!placeOnDrive(options_.frameFile, &name, &error)) {
            usageError(error);
            *exitStatus = kExitUsage;
            return false;
        }
        status = getFrameFileName(adapter, &stored);
        if (status == STATUS_SUCCESS) {
            storedFrameName_ = stored;
            status = setFrameFileName(adapter, name);
        }
        // An unsuccessful status from either reading or setting the name is taken to mean a file
        // the camera cannot use, and gives exit 2.
        if (status == STATUS_UNSUCCESSFUL) {
            usageError("the camera cannot use " + options_.frameFile +
                       " as a frame: it takes an uncompressed 24-bit BMP of at most 640 x 480");
            *exitStatus = kExitUsage;
            return false;
        }
        shown = "frame file " + options_.frameFile + " (as " + name + ")";
    } else if (status == STATUS_SUCCESS) {
        // A value outside the table is shown by its number, for example "100".
        status = setCameraSetting(adapter, kEffectSetting, *options_.effect);
        const EffectName* effect = effectByValue(*options_.effect);
        shown = effect != nullptr ? effect->name : std::to_string(*options_.effect);
    }
    if (status != STATUS_SUCCESS) {
        std::fprintf(stderr, "vxcap frames: selecting the effect: %s\n", statusText(status).c_str());
        *exitStatus = kExitFailure;
        stepFailed_ = true;
        return false;
    }
    std::printf("effect: %s\n", shown.c_str());
    std::fflush(stdout);
    return true;
}

void FramesRun::restoreEffect() {
    sc::Adapter& adapter = rig_->adapter();
    // Setting the name loads that file and selects the frame-file effect; the effect is put
    // back after it. A stored name whose file has gone cannot load, which is no failure here.
    if (storedFrameName_) {
        const NTSTATUS status = setFrameFileName(adapter, *storedFrameName_);
        if (status != STATUS_SUCCESS && status != STATUS_UNSUCCESSFUL) {
            std::fprintf(stderr, "vxcap frames: could not put the frame file name back: %s\n",
                         statusText(status).c_str());
            stepFailed_ = true;
        }
        storedFrameName_.reset();
    }
    // The effect is put back only when this run selected one, after the frame file name, because
    // setting the name reselects the frame-file effect.
    if (storedEffect_ && (options_.effect || !options_.frameFile.empty())) {
        if (setCameraSetting(adapter, kEffectSetting, *storedEffect_) != STATUS_SUCCESS) {
            std::fprintf(stderr, "vxcap frames: could not put the effect back to %u\n",
                         *storedEffect_);
            stepFailed_ = true;
        }
        storedEffect_.reset();
    }
}

void FramesRun::restoreControls() {
    // Latest first, so that a control set twice gets its first value back.
    for (auto it = replacedControls_.rbegin(); it != replacedControls_.rend(); ++it) {
        // The raw setting word saved by applyControls is written back, not the control value, so
        // values that are not a multiple of the scale survive unchanged.
        if (setCameraSetting(rig_->adapter(), keepingSetting(*it->first), it->second) !=
            STATUS_SUCCESS) {
            std::fprintf(stderr, "vxcap frames: could not put %s back (setting %u)\n",
                         it->first->name, it->second);
            stepFailed_ = true;
        }
    }
    replacedControls_.clear();
}

}  // namespace
}  // namespace vxcap

// Returns exit 2 for usage problems found while parsing, choosing the product or negotiating, 0
// for help or a clean run, and 1 otherwise.
int runFrames(int argc, char** argv) {
    using namespace vxcap;
    FramesOptions options;
    if (int status = parse(argc, argv, &options); status != 0) {
        return status;
    }
    if (options.help) {
        usage(stdout);
        return kExitOk;
    }
    uint32_t variant = 0;
    // chooseProduct has already printed its message when it returns null.
    const Product* product = chooseProduct(options, &variant);
    if (product == nullptr) {
        return kExitUsage;
    }
    // The registry is opened only after the options and the product have been checked.
    if (!openRegistry()) {
        return kExitFailure;
    }
    return FramesRun(options, *product, variant).run();
}
