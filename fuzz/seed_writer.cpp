// Writes the seed corpora of the fuzz targets whose inputs come from the simulated camera,
// the installation data and the driver's own records: real, valid inputs for each.
//   fuzz_seeds <corpus directory>     (run by hand; the seeds it writes are committed)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/camera_settings.h"
#include "core/device_extension.h"
#include "core/registry_keys.h"
#include "core/settings_registry.h"
#include "core/stream_formats.h"
#include "host/camera_installation.h"
#include "install/products.h"
#include "kernel/device_object.h"
#include "kernel/device_properties.h"
#include "registry/registry_text.h"
#include "registry/system_registry.h"
#include "sim/camera_descriptors.h"
#include "sim/camera_products.h"
#include "sim/sim_eeprom.h"
#include "usb/urb.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// The corpus directory given on the command line; every seed is written below it, and isoPackets
// also reads its input stream from here.
fs::path root;

// Creates the corpus subdirectory if needed and truncates any file of the same name, so rerunning
// the writer replaces seeds rather than appending to them. Open and write failures are not
// reported.
void write(const std::string& corpus, const std::string& name, const Bytes& bytes) {
    fs::create_directories(root / corpus);
    std::ofstream out(root / corpus / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
// Writes only the low `bytes` bytes of value, least significant first; for example 0x12345 written
// with 2 bytes gives 0x45, 0x23 and drops the 0x1.
void appendLe(Bytes& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(uint8_t(value >> (8 * i)));
    }
}
// Copies the object's bytes as they lie in memory, padding included, in the host's byte order.
template <typename T>
void appendRaw(Bytes& out, const T& value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

// Options, bandwidth, then the simulated camera's descriptors.
void usbDescriptors() {
    // The first seed byte is 1 only for the nine-alternate configuration and 0 otherwise; the
    // second byte is always 8.
    for (uint8_t alternates : {1, 2, 9}) {
        Bytes seed = {uint8_t(alternates == 9 ? 1 : 0), 8};
        append(seed, vxcam::sim::CameraDescriptors::device(0x1B3F, 0x2D3E));
        append(seed, vxcam::sim::CameraDescriptors::configuration(alternates));
        write("usb_descriptor", "camera_" + std::to_string(alternates) + "_alternates", seed);
    }
}

// The packet tables the bus gives back for a stream of frames: full packets of an
// alternate's size, a short last one, an error packet and an empty one.
void isoPackets() {
    // If this file cannot be opened, the stream is empty and the seed carries only the two
    // trailing packets and no data.
    std::ifstream in(root / "frame_assembler" / "three_frames.bin", std::ios::binary);
    const Bytes stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (uint8_t alternate : {1, 8}) {
        const uint32_t packetSize = vxcam::sim::CameraDescriptors::isoPacketSize(alternate);
        // One packet per packetSize chunk of the stream, rounded up, plus two more. For a
        // 1000-byte stream and 384-byte packets this gives 3 + 2 = 5 packets with lengths 384,
        // 384, 232, 0 and a failed 384, in a 1920-byte buffer.
        const uint32_t packets = uint32_t((stream.size() + packetSize - 1) / packetSize) + 2;
        const uint32_t bufferSize = packets * packetSize;
        Bytes seed;
        appendLe(seed, packets, 2);
        // Only the low 16 bits of the buffer size go into the seed, matching the target's 2-byte
        // field.
        appendLe(seed, bufferSize, 2);
        uint32_t left = uint32_t(stream.size());
        for (uint32_t i = 0; i < packets; ++i) {
            const uint32_t length = std::min(left, packetSize);
            left -= length;
            appendLe(seed, i * packetSize, 4);
            // The last packet claims a full packet's length but is marked with a non-zero status
            // byte, which the target turns into a failure status. Packets after the stream runs
            // out, other than the last, get length 0.
            appendLe(seed, i + 1 == packets ? packetSize : length, 4);
            seed.push_back(i + 1 == packets ? 0x04 : 0x00);  // the last one failed
        }
        // The buffer: each packet's bytes at its offset.
        Bytes buffer(bufferSize, 0);
        // Places chunk i at offset i * packetSize, the same offsets written into the packet table
        // above; the bytes after the stream stay zero.
        for (uint32_t at = 0, i = 0; at < stream.size(); at += packetSize, ++i) {
            std::copy_n(stream.begin() + at, std::min<size_t>(packetSize, stream.size() - at),
                        buffer.begin() + i * packetSize);
        }
        append(seed, buffer);
        write("iso_packet", "alternate_" + std::to_string(alternate), seed);
    }
}

// The simulated module's EEPROM: lists of several lengths, blank, a foreign signature, and
// one that stops answering part-way.
void eepromLists() {
    using vxcam::sim::EepromOptions;
    // Builds n defect entries at (3 + 7i, 480 - 2i); for example i = 2 gives (17, 476).
    auto defects = [](uint32_t n) {
        std::vector<vxcam::sim::DefectPixel> list;
        for (uint32_t i = 0; i < n; ++i) {
            list.push_back({uint16_t(3 + 7 * i), uint16_t(480 - 2 * i)});
        }
        return list;
    };
    struct Case {
        const char* name;
        EepromOptions options;
        uint8_t readsBeforeFailure;
    };
    // The first seed byte is readsBeforeFailure: 6 for the last case and 0xFF for all the others.
    // The seeds differ in defect counts of 5, 61, 127, 3 and 9, or in no list at all.
    const Case cases[] = {
        {"five_defects", {EepromOptions::Content::DefectList, defects(5), {}}, 0xFF},
        {"all_that_fit", {EepromOptions::Content::DefectList, defects(61), {}}, 0xFF},
        {"listed_beyond_memory", {EepromOptions::Content::DefectList, defects(127), {}}, 0xFF},
        {"blank", {EepromOptions::Content::Blank, {}, {}}, 0xFF},
        {"foreign_signature", {EepromOptions::Content::BadSignature, defects(3), {}}, 0xFF},
        {"refuses_after_six_reads", {EepromOptions::Content::DefectList, defects(9), {}}, 6},
    };
    for (const Case& c : cases) {
        vxcam::sim::SimEeprom eeprom(c.options);
        Bytes seed = {c.readsBeforeFailure};
        seed.insert(seed.end(), eeprom.content().begin(), eeprom.content().end());
        write("eeprom_list", c.name, seed);
    }
}

// What the simulated cameras of a few products on several bridge variants report.
void identification() {
    struct Case {
        uint16_t idProduct;
        uint32_t variant;
        uint8_t wdmMinor;
    };
    // Each case is a product id, a bridge variant and the byte written as wdmMinor.
    const Case cases[] = {{0x2D3E, 6, 0x20}, {0x2D31, 0, 0x10}, {0x2D70, 1, 0x05},
                          {0x2D52, 5, 0x20}, {0x2D74, 3, 0x00}};
    for (const Case& c : cases) {
        const vxcam::install::Product* product = vxcam::install::findProduct(0x1B3F, c.idProduct);
        // A product id that findProduct does not know is skipped, and no seed is written for it.
        if (product == nullptr) {
            continue;
        }
        const vxcam::sim::SimulatedCameraConfig config = vxcam::sim::forProduct(*product, c.variant);
        kernel::DEVICE_OBJECT pdo{};
        vxcam::sim::reportDeviceProperties(&pdo, config);
        uint8_t ids[512] = {};
        uint8_t name[256] = {};
        uint32_t idLength = 0;
        uint32_t nameLength = 0;
        kernel::ioGetDeviceProperty(&pdo, kernel::DevicePropertyHardwareID, sizeof ids, ids, &idLength);
        kernel::ioGetDeviceProperty(&pdo, kernel::DevicePropertyDriverKeyName, sizeof name, name, &nameLength);
        // The properties reported for this local device object are cleared once both reads have
        // copied them out.
        kernel::clearDeviceProperties(&pdo);
        // Rounds down to a whole number of three-byte units; for example 100 bytes become 99, sent
        // as a count of 33. With a 512-byte buffer the count is at most 170, so it fits the single
        // byte written below.
        idLength = idLength / 3 * 3;  // the length travels in units of three bytes
        Bytes seed = {0, config.chipIdPowerBitSet, config.chipIdPowerBitClear, c.wdmMinor};
        appendLe(seed, config.idVendor, 2);
        appendLe(seed, config.idProduct, 2);
        append(seed, {0, 0, 0, 0x82, 0x43, 0, 0, 0, 0x82, 0x3A});  // both probes answer
        seed.push_back(uint8_t(idLength / 3));
        seed.insert(seed.end(), ids, ids + idLength);
        // The driver key name follows the ids directly, with no length of its own; it runs to the
        // end of the seed.
        seed.insert(seed.end(), name, name + nameLength);
        char file[32];
        // For example, product 0x2D3E on variant 6 is written as pid_2d3e_variant_6.
        std::snprintf(file, sizeof file, "pid_%04x_variant_%u", c.idProduct, c.variant);
        write("device_identification", file, seed);
    }
}

// The installation's per-sensor keys (two of them) and a settings key as the driver saves it.
void registryImports() {
    // Starting from an empty registry means the export below holds only what the installation and
    // saveSettings wrote. The second clear leaves the registry empty again for the later steps.
    registry::systemRegistry().clear();
    std::string error;
    vxcam::host::installCamera(&error);
    vxcam::CameraSettings settings;
    vxcam::ParameterTables tables{};
    vxcam::PropertyDefaults defaults{};
    vxcam::DeviceExtension ext{};
    vxcam::SettingsTarget target{settings, tables, defaults, ext};
    // Sensor index 4 must match the kSensorNames[4] used for sensorKey below, or the saved
    // settings would come from a different sensor than the key kept.
    vxcam::readSensorDefaults(4, target);
    vxcam::saveSettings(vxcam::kCurrentSettingsKey, target);
    std::vector<registry::KeyRecord> keys;
    registry::parseRegistryText(registry::systemRegistry().exportText(), &keys, &error);
    registry::systemRegistry().clear();
    // Writes the text form of just the records that the predicate selects.
    auto keep = [&](auto chosen, const char* name) {
        std::vector<registry::KeyRecord> subset;
        std::copy_if(keys.begin(), keys.end(), std::back_inserter(subset), chosen);
        const std::string text = registry::formatRegistryText(subset);
        write("registry_import", name, Bytes(text.begin(), text.end()));
    };
    const std::string sensorKey = std::string(vxcam::kDefaultSettingsKey) + vxcam::kSensorNames[4];
    keep([&](const registry::KeyRecord& k) { return k.path == sensorKey; }, "sensor_defaults.reg");
    keep([&](const registry::KeyRecord& k) { return k.path == vxcam::kCurrentSettingsKey; },
         "saved_settings.reg");
}

// Format words, the intersection's buffer size, and the records a negotiation exchanges.
void streamFormats() {
    for (uint32_t word : {0x3F05u, 0x8305u, 0xFF07u}) {
        const vxcam::OfferedFormats offered = vxcam::chooseFormats(word);
        // The first offered entry is read as a video data range. It is both the intersection's
        // input and the range appended to the seed.
        const auto& range = *reinterpret_cast<const ks::KS_DATARANGE_VIDEO*>(offered.entries[0]);
        ks::KS_DATAFORMAT_VIDEOINFOHEADER format{};
        // The status is ignored; the format keeps whatever the intersection wrote into it. The
        // seed then follows the stream-formats target's layout: word, buffer size, open-record
        // length, the record, then the range.
        vxcam::intersectDataRange(offered, &range.DataRange, &format, sizeof format);
        Bytes seed;
        appendLe(seed, word, 4);
        appendLe(seed, sizeof format, 2);
        appendLe(seed, sizeof format, 2);
        appendRaw(seed, format);
        appendRaw(seed, range);
        char name[32];
        std::snprintf(name, sizeof name, "word_%04x", word);
        write("stream_formats", name, seed);
    }
}

// Request runs in the stream-requests target's encoding.
void streamRequests() {
    // Each array is a run of opcode bytes and their operands, as read by the stream-requests
    // target's switch.
    const uint8_t getBrightness[] = {0, 2, 0, 16, 40, 0, 0};
    const uint8_t setSaturation[] = {0, 0x82, 3, 16, 40, 0, 4, 150, 0, 0, 0};
    const uint8_t frameRates[] = {0, 4, 3, 16, 100, 0, 0};
    const uint8_t openRunRead[] = {2, 0, 0, 0, 0, 4, 3, 5, 0, 0, 5, 1, 0, 4, 0};
    const uint8_t openReadStopped[] = {2, 5, 0, 0, 0, 5, 0, 0, 1, 5, 0, 24, 1, 0};
    const uint8_t intersect[] = {3, 0, 1, 0, 152, 0, 0, 3, 0, 0, 0, 4, 0, 0, 6, 60};
    const uint8_t settingsRoundTrip[] = {0, 0x80, 26, 16, 40, 0, 0, 0, 0x80, 27, 16, 40, 0, 0,
                                         0, 0, 33, 16, 40, 0, 0};
    const struct {
        const char* name;
        const uint8_t* bytes;
        size_t size;
    } runs[] = {
        {"get_brightness", getBrightness, sizeof getBrightness},
        {"set_saturation", setSaturation, sizeof setSaturation},
        {"frame_rates", frameRates, sizeof frameRates},
        {"open_run_read", openRunRead, sizeof openRunRead},
        {"open_read_stopped", openReadStopped, sizeof openReadStopped},
        {"intersect_and_info", intersect, sizeof intersect},
        {"save_load_width", settingsRoundTrip, sizeof settingsRoundTrip},
    };
    for (const auto& run : runs) {
        write("stream_requests", run.name, Bytes(run.bytes, run.bytes + run.size));
    }
}

}  // namespace

// Needs exactly one argument, the corpus directory; otherwise it prints the usage and exits with
// 2.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    root = argv[1];
    usbDescriptors();
    // This runs after usbDescriptors. It depends on frame_assembler/three_frames.bin already being
    // in the corpus directory.
    isoPackets();
    eepromLists();
    identification();
    registryImports();
    streamFormats();
    streamRequests();
    return 0;
}
