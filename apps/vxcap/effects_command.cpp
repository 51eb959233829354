/*
 * Lists the camera's effect values or, with --sheet, captures one picture of each cycle entry from
 * a simulated OV7648 camera and lays them out as a labelled BMP contact sheet. runEffects parses
 * the options and either prints the table or opens the registry and hands over to SheetRun.
 * SheetRun::run brings the device up, negotiates RGB24 at 320 x 240 and opens and runs the stream.
 * For each cycle entry it sets the "Effect" setting, reads a few pictures and places the last one
 * as a tile. It then stops the stream, puts the stored effect back, closes and tears down, and
 * writes the sheet only when every step succeeded.
 */
#include "effects_command.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bitmap_file.h"
#include "camera_controls.h"
#include "camera_support.h"
#include "effect_names.h"
#include "host/camera_rig.h"
#include "label_font.h"

namespace vxcap {
namespace {

using vxcam::install::Product;

// The sheet: one tile a cycle entry, seven to a row, each with its label underneath.
constexpr uint32_t kTileWidth = 320;
constexpr uint32_t kTileHeight = 240;
constexpr int kColumns = 7;
constexpr int kGap = 12;
constexpr int kLabelScale = 2;
// Leaves room under each tile for the label drawn at twice the glyph size, plus 8 pixels of
// margin; placeTile draws the text 5 pixels below the tile.
constexpr int kLabelHeight = kGlyphHeight * kLabelScale + 8;
constexpr uint8_t kBackground[3] = {40, 40, 40};
constexpr uint8_t kInk[3] = {235, 235, 235};
// Reads that may come back without a picture while the camera settles after start.
constexpr uint32_t kEmptyReadsAllowed = 120;
constexpr auto kReadLimit = std::chrono::seconds(10);

void usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: vxcap effects [--sheet OUT.bmp [--scene S]]\n"
                 "  without --sheet: lists the values of the camera's \"Effect\" setting with\n"
                 "  the names 'vxcap frames --effect' takes\n"
                 "\n"
                 "      --sheet FILE    capture every entry of the camera's effect cycle from a\n"
                 "                      simulated OV7648 camera at 320 x 240 and write them into\n"
                 "                      one labelled contact sheet (a 24-bit BMP)\n"
                 "      --scene S       what the camera looks at (default bars; 'vxcap frames\n"
                 "                      --help' lists the scenes)\n"
                 "  -h, --help          show this text\n"
                 "\n"
                 "The camera's stored \"Effect\" setting is left as it was.\n");
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "vxcap effects: %s\nvxcap effects: try 'vxcap effects --help'\n",
                 message.c_str());
    return kExitUsage;
}

void listEffects() {
    std::printf("value  name            also          what it does\n");
    for (const EffectName& effect : effectNames()) {
        std::printf("%5u  %-15s %-13s %s\n", effect.value, effect.name,
                    effect.alias != nullptr ? effect.alias : "", effect.description);
    }
    std::printf("Any other value up to 255 leaves the picture as it is.\n");
}

// How many pictures to read before the one that goes on the sheet: the snapshot grid renews
// one tile in ten pictures, the breathing zoom moves a step a picture.
uint32_t picturesFor(uint32_t effect) {
    // The loop in run reads this many pictures after selecting the effect and keeps only the last
    // one, so 2 means that the second picture after the switch goes on the sheet.
    switch (effect) {
        case 9: return 82;
        case 14: return 24;
        default: return 2;
    }
}

// run is the only public method; it sets up rig_ and stream_, which the private helpers then use
// without checking them.
class SheetRun {
public:
    SheetRun(const std::string& out, vxcam::sim::Scene scene) : out_(out), scene_(scene) {}
    int run();

private:
    bool step(const char* what, sc::Request& request);
    bool setState(ks::KSSTATE state, const char* what);
    // The next picture into `tile`; false when none came.
    bool readPicture(sc::Request& read, std::vector<uint8_t>* tile);
    void placeTile(int index, const std::vector<uint8_t>& tile, const char* label);

    std::string out_;
    vxcam::sim::Scene scene_;
    std::optional<vxcam::host::CameraRig> rig_;
    sc::HW_STREAM_OBJECT* stream_ = nullptr;
    // Counts empty reads over the whole run rather than per effect, so kEmptyReadsAllowed bounds
    // all of them together.
    uint32_t empty_ = 0;
    int sheetWidth_ = 0;
    int sheetHeight_ = 0;
    std::vector<uint8_t> sheet_;  // rows bottom first, padded as in the file
};

// Sends the request and waits for it. On any status other than success it reports what failed, and
// says "not completed in time" when the request never completed.
bool SheetRun::step(const char* what, sc::Request& request) {
    const NTSTATUS status = rig_->adapter().call(request);
    if (status == STATUS_SUCCESS) {
        return true;
    }
    std::fprintf(stderr, "vxcap effects: %s: %s\n", what,
                 request.completed() ? statusText(status).c_str() : "not completed in time");
    return false;
}

bool SheetRun::setState(ks::KSSTATE state, const char* what) {
    sc::Request& request = rig_->adapter().newRequest(sc::SRB_SET_STREAM_STATE, stream_);
    request.srb.CommandData.StreamState = state;
    return step(what, request);
}

bool SheetRun::readPicture(sc::Request& read, std::vector<uint8_t>* tile) {
    sc::Adapter& adapter = rig_->adapter();
    while (true) {
        // The same request is recycled and sent again for every picture, so at most one read is
        // queued at a time.
        adapter.recycle(read);
        adapter.send(read);
        if (!read.waitForCompletion(kReadLimit)) {
            std::fprintf(stderr, "vxcap effects: a read was not completed within %lld s\n",
                         static_cast<long long>(kReadLimit.count()));
            // A timed-out read is cancelled and given up to 2 s to complete, so it is not left
            // queued at the driver when the run gives up.
            adapter.cancel(read);
            read.waitForCompletion(std::chrono::seconds(2));
            return false;
        }
        const ks::KSSTREAM_HEADER& header = *read.header(0);
        // Only a full picture of 320 x 240 x 3 = 230400 bytes is copied; any other delivery either
        // loops as an empty read or ends the run.
        if (read.status() == STATUS_SUCCESS && header.DataUsed == tile->size()) {
            std::memcpy(tile->data(), read.data(0), tile->size());
            return true;
        }
        // A successful read with no data means the camera is still settling, and the read is tried
        // again. A failed status, a partial picture or the 121st empty read ends the run.
        if (read.status() != STATUS_SUCCESS || header.DataUsed != 0 ||
            ++empty_ > kEmptyReadsAllowed) {
            std::fprintf(stderr, "vxcap effects: a read failed: %s, %u bytes\n",
                         statusText(read.status()).c_str(), header.DataUsed);
            return false;
        }
    }
}

void SheetRun::placeTile(int index, const std::vector<uint8_t>& tile, const char* label) {
    // Index 8 lands in column 1 and row 1, so left = 12 + 1 * (320 + 12) = 344 and top = 12 + 1 *
    // (240 + label height + 12).
    const int column = index % kColumns;
    const int row = index / kColumns;
    const int left = kGap + column * (int(kTileWidth) + kGap);
    const int top = kGap + row * (int(kTileHeight) + kLabelHeight + kGap);
    const uint32_t stride = bmpRowBytes(uint32_t(sheetWidth_));
    for (uint32_t y = 0; y < kTileHeight; ++y) {
        // Tile rows are bottom first too: tile row y lies at sheet row top + (H - 1 - y).
        const int sheetRow = top + int(kTileHeight - 1 - y);
        // The buffer stores its bottom row first, so sheet row r, counted from the top, is buffer
        // row sheetHeight_ - 1 - r. The tile's bottom row (y = 0) therefore goes to sheet row top
        // + 239.
        uint8_t* dst = sheet_.data() + size_t(sheetHeight_ - 1 - sheetRow) * stride + left * 3;
        std::memcpy(dst, tile.data() + size_t(y) * kTileWidth * 3, kTileWidth * 3);
    }
    // Centres the label under its tile: a label 100 pixels wide starts at left + 110.
    const int textX = left + (int(kTileWidth) - labelWidth(label, kLabelScale)) / 2;
    drawLabel(sheet_.data(), sheetWidth_, sheetHeight_, int(stride), textX,
              top + int(kTileHeight) + 5, label, kLabelScale, kInk);
}

int SheetRun::run() {
    const Product* product = vxcam::install::productWithSensor(vxcam::install::kOV7648);
    if (product == nullptr) {
        std::fprintf(stderr, "vxcap effects: the installation has no OV7648 camera\n");
        return kExitFailure;
    }
    // Plugs the camera in with the product's vendor and product IDs and its default bridge
    // variant.
    rig_.emplace(vxcam::host::RigOptions::product(product->idVendor, product->idProduct,
                                                  defaultVariant(*product)));
    if (!rig_->installed()) {
        std::fprintf(stderr, "vxcap effects: cannot install the camera's registry data: %s\n",
                     rig_->installError().c_str());
        return kExitFailure;
    }
    rig_->camera().pictureStream().setScene(scene_);
    sc::Adapter& adapter = rig_->adapter();
    sc::Request& init = adapter.newRequest(sc::SRB_INITIALIZE_DEVICE);
    init.srb.CommandData.ConfigInfo = &adapter.portConfiguration();
    if (!step("bringing the camera up", init)) {
        return kExitFailure;
    }
    std::vector<OfferedFormat> offered;
    const OfferedFormat* chosen = nullptr;
    // When several offers match 320 x 240 at 24 bits, the last one is kept. A failed query leaves
    // chosen null and ends the run.
    if (queryOfferedFormats(adapter, &offered) == STATUS_SUCCESS) {
        for (const OfferedFormat& format : offered) {
            if (format.width == kTileWidth && format.height == kTileHeight &&
                format.bitCount == 24) {
                chosen = &format;
            }
        }
    }
    if (chosen == nullptr) {
        std::fprintf(stderr, "vxcap effects: the camera does not offer RGB24 %u x %u\n",
                     kTileWidth, kTileHeight);
        return kExitFailure;
    }
    ks::KS_DATAFORMAT_VIDEOINFOHEADER format{};
    // The driver builds the full data format into `format` from the chosen range, and the same
    // format is then used to open the stream.
    sc::STREAM_DATA_INTERSECT_INFO info{0, &chosen->range->DataRange, &format, sizeof format};
    sc::Request& intersect = adapter.newRequest(sc::SRB_GET_DATA_INTERSECTION);
    intersect.srb.CommandData.IntersectInfo = &info;
    if (!step("negotiating the format", intersect) ||
        !step("starting frame processing",
              adapter.newRequest(sc::SRB_INITIALIZATION_COMPLETE))) {
        return kExitFailure;
    }
    stream_ = adapter.newStreamObject(0);
    sc::Request& open = adapter.newRequest(sc::SRB_OPEN_STREAM, stream_);
    open.srb.CommandData.OpenFormat = &format.DataFormat;
    if (!step("opening the stream", open)) {
        return kExitFailure;
    }

    // With 28 entries and 7 columns this gives 4 rows; the width is 12 + 7 * 332 = 2336 pixels,
    // which is 7008 bytes of pixels per row.
    const int rows = (kCycleEntries + kColumns - 1) / kColumns;
    sheetWidth_ = kGap + kColumns * (int(kTileWidth) + kGap);
    sheetHeight_ = kGap + rows * (int(kTileHeight) + kLabelHeight + kGap);
    const uint32_t stride = bmpRowBytes(uint32_t(sheetWidth_));
    sheet_.assign(size_t(stride) * sheetHeight_, 0);
    // Paints the whole buffer in 3-byte steps, padding included, before any tile is placed.
    for (size_t i = 0; i + 2 < sheet_.size(); i += 3) {
        std::memcpy(&sheet_[i], kBackground, 3);
    }

    bool ok = true;
    uint32_t stored = 0;
    // The stored effect is read before anything changes it, and the stream goes from pause to run
    // before the first read.
    ok = getCameraSetting(adapter, kEffectSetting, &stored) == STATUS_SUCCESS &&
         setState(ks::KSSTATE_PAUSE, "pausing the stream") &&
         setState(ks::KSSTATE_RUN, "running the stream");
    std::vector<uint8_t> tile(size_t(kTileWidth) * kTileHeight * 3);
    sc::Request& read = adapter.newRead(stream_, 1, uint32_t(tile.size()));
    const bool terminal = isatty(STDERR_FILENO) != 0;
    int index = 0;
    // The table holds 30 entries. The loop stops after the 28 of the cycle or at the first
    // failure; index grows only when a tile is placed.
    for (const EffectName& effect : effectNames()) {
        if (!ok || index >= kCycleEntries) {
            break;
        }
        // On a terminal each line starts with a carriage return and pads the name to 16 columns,
        // so a shorter name fully covers a longer one.
        std::fprintf(stderr, terminal ? "\reffect %2d/%d: %-16s" : "effect %d/%d: %s\n",
                     index + 1, kCycleEntries, effect.name);
        const NTSTATUS selected = setCameraSetting(adapter, kEffectSetting, effect.value);
        if (selected != STATUS_SUCCESS) {
            std::fprintf(stderr, "vxcap effects: selecting %s: %s\n", effect.name,
                         statusText(selected).c_str());
            ok = false;
        }
        for (uint32_t n = 0; ok && n < picturesFor(effect.value); ++n) {
            ok = readPicture(read, &tile);
        }
        if (ok) {
            placeTile(index++, tile, effect.name);
        }
    }
    if (terminal) {
        std::fputc('\n', stderr);
    }
    // Runs whether or not the captures succeeded: the stream is paused and stopped, and the effect
    // is put back, before close and tear-down.
    setState(ks::KSSTATE_PAUSE, "pausing the stream");
    setState(ks::KSSTATE_STOP, "stopping the stream");
    if (setCameraSetting(adapter, kEffectSetting, stored) != STATUS_SUCCESS) {
        std::fprintf(stderr, "vxcap effects: could not put the effect back to %u\n", stored);
        ok = false;
    }
    step("closing the stream", adapter.newRequest(sc::SRB_CLOSE_STREAM, stream_));
    step("tearing the camera down", adapter.newRequest(sc::SRB_UNINITIALIZE_DEVICE));
    // After any failed capture or restore no sheet file is written. The BMP is written only once
    // the camera has been torn down.
    if (!ok) {
        return kExitFailure;
    }
    if (!writeBmp24(out_, uint32_t(sheetWidth_), uint32_t(sheetHeight_), sheet_)) {
        std::fprintf(stderr, "vxcap effects: cannot write %s: %s\n", out_.c_str(),
                     std::strerror(errno));
        return kExitFailure;
    }
    std::printf("sheet: %d effects at %u x %u in %s (%d x %d)\n", index, kTileWidth, kTileHeight,
                out_.c_str(), sheetWidth_, sheetHeight_);
    return kExitOk;
}

}  // namespace
}  // namespace vxcap

// Returns kExitUsage for usage errors and kExitOk for the listing, for --help and for a written
// sheet; any other outcome returns kExitFailure.
int runEffects(int argc, char** argv) {
    using namespace vxcap;
    static const option kOptions[] = {
        {"sheet", required_argument, nullptr, 's'},
        {"scene", required_argument, nullptr, 'c'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    std::string sheet;
    const SceneName* scene = &sceneNames()[0];
    // On glibc, optind = 0 makes getopt start a fresh scan and reset its internal state. opterr =
    // 0 silences its own messages, and the leading ':' in ":h" makes it return ':' for an option
    // missing its value, so that the message below can name that option.
    optind = 0;
    opterr = 0;
    int c = 0;
    while ((c = getopt_long(argc, argv, ":h", kOptions, nullptr)) != -1) {
        const std::string value = optarg != nullptr ? optarg : "";
        switch (c) {
            case 's':
                if (value.empty()) {
                    return usageError("--sheet needs a file name");
                }
                sheet = value;
                break;
            case 'c':
                scene = sceneByName(value);
                if (scene == nullptr) {
                    return usageError("unknown scene '" + value + "'; known: " + sceneNameList());
                }
                break;
            case 'h':
                usage(stdout);
                return kExitOk;
            case ':':
                return usageError(std::string("option '") + argv[optind - 1] + "' needs a value");
            default:
                return usageError(std::string("unknown option '") + argv[optind - 1] + "'");
        }
    }
    if (optind < argc) {
        return usageError(std::string("unexpected argument '") + argv[optind] + "'");
    }
    // Without --sheet only the table is printed, and the registry is never opened.
    if (sheet.empty()) {
        listEffects();
        return kExitOk;
    }
    if (!openRegistry()) {
        return kExitFailure;
    }
    return SheetRun(sheet, scene->scene).run();
}
