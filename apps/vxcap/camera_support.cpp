/*
 * Shared helpers for vxcap's commands. They provide name tables for scenes and sensors with
 * lookups and message lists, load the machine registry or attach it to its file, and choose and
 * check bridge variants by product group. They also list the formats in a stream-information reply
 * and copy a host file onto the driver's C: drive. openRegistry and loadRegistryText both act on
 * the one registry::systemRegistry(), so whichever runs last decides its contents.
 * queryOfferedFormats reads only the first stream's format array, and offeredSizes then filters
 * that list by bit count.
 */
#include "camera_support.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/registry_keys.h"
#include "kernel/kernel_file.h"
#include "registry/registry_file.h"
#include "registry/system_registry.h"

namespace vxcap {

using vxcam::install::Product;
using vxcam::install::ProductGroup;
using vxcam::install::SensorType;

namespace {

using vxcam::sim::Scene;

// The first entry is the default scene; sceneNames and sceneNameList keep this order.
constexpr SceneName kScenes[] = {
    {"bars", Scene::ColourBars, "eight vertical colour bars"},
    {"gradient", Scene::Gradient, "red rising to the right, green upwards"},
    {"grey", Scene::FlatGrey, "one grey level"},
    {"moving", Scene::Moving, "a bright block moving right over grey stripes"},
    {"mark", Scene::Mark, "a bright block in the top-left corner on a dark ground"},
    {"natural", Scene::Natural, "a photo-like scene"},
};

}  // namespace

std::span<const SceneName> sceneNames() { return kScenes; }

const SceneName* sceneByName(std::string_view name) {
    for (const SceneName& scene : kScenes) {
        if (name == scene.name) {
            return &scene;
        }
    }
    return nullptr;
}

std::string sceneNameList() {
    std::string names;
    for (const SceneName& scene : kScenes) {
        names += names.empty() ? "" : ", ";
        names += scene.name;
    }
    return names;
}

std::string statusText(NTSTATUS status) {
    if (const char* name = ntStatusName(status)) {
        return name;
    }
    // Sixteen bytes hold "0x", eight hex digits and the terminator, so a status with no name
    // always fits, e.g. "0x0000ABCD".
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(status));
    return hex;
}

bool openRegistry() {
    const std::string file = registry::defaultRegistryFile();
    std::string error;
    if (!registry::systemRegistry().attachFile(file, &error)) {
        std::fprintf(stderr,
                     "vxcap: cannot use the registry file: %s\n"
                     "vxcap: fix or remove the file, or point %s at another one\n",
                     error.c_str(), registry::kRegistryFileVariable);
        return false;
    }
    std::printf("registry: %s\n", file.c_str());
    return true;
}

bool readRegistryText(std::string* text) {
    const std::string file = registry::defaultRegistryFile();
    bool missing = false;
    std::string error;
    text->clear();
    // A missing file is not an error: text stays empty and loadRegistryText then leaves the
    // registry empty. Any other read failure is reported.
    if (!registry::readWholeFile(file, text, &missing, &error) && !missing) {
        std::fprintf(stderr, "vxcap: cannot read the registry file %s: %s\n", file.c_str(),
                     error.c_str());
        return false;
    }
    if (!loadRegistryText(*text)) {
        std::fprintf(stderr,
                     "vxcap: the registry file %s does not parse\n"
                     "vxcap: fix or remove the file, or point %s at another one\n",
                     file.c_str(), registry::kRegistryFileVariable);
        return false;
    }
    return true;
}

bool loadRegistryText(const std::string& text) {
    registry::Registry& machine = registry::systemRegistry();
    // Cleared first so nothing from an earlier load survives. Empty text counts as success with an
    // empty registry; the import's error text is dropped.
    machine.clear();
    std::string error;
    return text.empty() || machine.importText(text, &error);
}

uint32_t defaultVariant(const Product& product) {
    // A and C return here; B, and any value outside the enumerators, fall through to 5.
    switch (product.group) {
        case ProductGroup::A:
            return 6;
        case ProductGroup::C:
            return 1;
        case ProductGroup::B:
            break;
    }
    return 5;
}

bool recognisedOn(const Product& product, uint32_t variant) {
    switch (product.group) {
        case ProductGroup::A:
            return variant == 6;
        case ProductGroup::C:
            // Group C is recognised on variants 1 and 3, and defaultVariant picks 1.
            return variant == 1 || variant == 3;
        case ProductGroup::B:
            break;
    }
    return false;
}

const char* sensorName(uint32_t sensorType) {
    // Types past the table give "unknown" instead of indexing beyond it.
    return sensorType < vxcam::kSensorTypeCount ? vxcam::kSensorNames[sensorType] : "unknown";
}

std::optional<SensorType> sensorByName(std::string_view name) {
    for (uint32_t type = 0; type < vxcam::kSensorTypeCount; ++type) {
        std::string_view known = vxcam::kSensorNames[type];
        // The length check comes first so std::equal never reads past `name`; comparing uppercase
        // lets "hv7131r" match "HV7131R".
        if (known.size() == name.size() &&
            std::equal(known.begin(), known.end(), name.begin(), [](char a, char b) {
                return std::toupper(static_cast<unsigned char>(a)) ==
                       std::toupper(static_cast<unsigned char>(b));
            })) {
            return static_cast<SensorType>(type);
        }
    }
    return std::nullopt;
}

std::string sensorNameList(size_t indent, size_t firstColumn) {
    constexpr size_t kWidth = 79;
    std::string list;
    // `column` is the length of the current line so far; firstColumn lets the caller count text
    // already printed before the list.
    size_t column = firstColumn;
    for (uint32_t type = 0; type < vxcam::kSensorTypeCount; ++type) {
        const std::string name = vxcam::kSensorNames[type];
        // Every name but the last carries its comma, so the comma counts toward the line width.
        const bool last = type + 1 == vxcam::kSensorTypeCount;
        const std::string item = name + (last ? "" : ",");
        if (type > 0) {
            // Only with an indent does the list break. E.g. indent 2, column 75 and an 8-character
            // item: 75 + 1 + 8 = 84 > 79, so a new line starts with two spaces, and column becomes
            // 2 and then 10 after the item.
            if (indent > 0 && column + 1 + item.size() > kWidth) {
                list += "\n" + std::string(indent, ' ');
                column = indent;
            } else {
                list += " ";
                column += 1;
            }
        }
        list += item;
        column += item.size();
    }
    return list;
}

const char* formatName(uint32_t bitCount) {
    return bitCount == 24 ? "RGB24" : bitCount == 12 ? "I420" : "other";
}

NTSTATUS queryOfferedFormats(sc::Adapter& adapter, std::vector<OfferedFormat>* formats) {
    formats->clear();
    sc::Request& info = adapter.newStreamInfo();
    const NTSTATUS status = adapter.call(info);
    if (status != STATUS_SUCCESS) {
        return status;
    }
    const sc::HW_STREAM_DESCRIPTOR* descriptor = sc::Adapter::descriptorOf(info);
    // No streams is still a success, with an empty list.
    if (descriptor->StreamHeader.NumberOfStreams == 0) {
        return status;
    }
    const sc::HW_STREAM_INFORMATION& stream = descriptor->StreamInfo[0];
    for (uint32_t i = 0; i < stream.NumberOfFormatArrayEntries; ++i) {
        // Each format entry is read as a video data range; size and bit count come from its bitmap
        // header.
        const auto* range =
            reinterpret_cast<const ks::KS_DATARANGE_VIDEO*>(stream.StreamFormatsArray[i]);
        const ks::KS_BITMAPINFOHEADER& bmi = range->VideoInfoHeader.bmiHeader;
        formats->push_back(OfferedFormat{range, static_cast<uint32_t>(bmi.biWidth),
                                         static_cast<uint32_t>(bmi.biHeight < 0 ? -bmi.biHeight
                                                                                : bmi.biHeight),
                                         bmi.biBitCount});
    }
    return status;
}

std::string offeredSizes(const std::vector<OfferedFormat>& formats, uint32_t bitCount) {
    std::string sizes;
    for (const OfferedFormat& format : formats) {
        if (format.bitCount == bitCount) {
            sizes += sizes.empty() ? "" : " ";
            sizes += std::to_string(format.width) + "x" + std::to_string(format.height);
        }
    }
    return sizes.empty() ? "none" : sizes;
}

std::string usbIds(const Product& product) {
    char text[16];
    // Four uppercase hex digits each, zero padded.
    std::snprintf(text, sizeof text, "%04X:%04X", product.idVendor, product.idProduct);
    return text;
}

bool placeOnDrive(const std::string& hostPath, std::string* driveName, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code code;
    if (!fs::is_regular_file(hostPath, code)) {
        *error = "cannot read " + hostPath + ": " +
                 (code ? code.message() : std::string("not a file"));
        return false;
    }
    // Backslashes separate directories on the drive; other names keep the file's own.
    std::string base = fs::path(hostPath).filename().string();
    // A backslash in the name would be read as directories on the drive, and long names are
    // refused too; either way the file is called frame.bmp there.
    if (base.find('\\') != std::string::npos || base.size() > 200) {
        base = "frame.bmp";
    }
    const std::string name = "C:\\vxcap\\" + base;
    std::string path;
    // Asks the kernel layer where \DosDevices\C:\vxcap\<name> lives on the host; failure means the
    // name cannot be used there.
    if (!ntSuccess(kernel::hostPathOf(("\\DosDevices\\" + name).c_str(), &path))) {
        *error = "the file name " + base + " cannot be used on the camera's drive";
        return false;
    }
    // An error creating the directory lands in `code`, so the copy is skipped and the error is
    // reported below.
    fs::create_directories(fs::path(path).parent_path(), code);
    // The file may already be the one on the drive.
    if (!code && !(fs::exists(path, code) && fs::equivalent(hostPath, path, code))) {
        // A failure from exists or equivalent only leads to a copy attempt; its error is dropped
        // so that only the copy's outcome counts.
        code.clear();
        fs::copy_file(hostPath, path, fs::copy_options::overwrite_existing, code);
    }
    if (code) {
        *error = "cannot copy " + hostPath + " to " + path + ": " + code.message();
        return false;
    }
    *driveName = name;
    return true;
}

}  // namespace vxcap
