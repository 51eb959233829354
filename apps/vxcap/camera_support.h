#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "install/products.h"
#include "kernel/ntstatus.h"
#include "sim/scene_renderer.h"
#include "streamclass/ks_video.h"
#include "streamclass/stream_class_host.h"

// What vxcap's commands share: exit statuses, the registry, the installation's products and
// the bridge variants that recognise them, sensor names and the formats a camera offers.
namespace vxcap {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// The status's name, or its value in hex.
std::string statusText(NTSTATUS status);

// Attaches the machine registry to its file, so that what the driver stores is kept, and
// says which file on stdout. False, with a message on stderr, when the file is unusable.
bool openRegistry();

// The registry file's text, for commands that run cameras without changing the file
// (empty when there is no file yet). False, with a message on stderr, when it is unusable.
bool readRegistryText(std::string* text);
// Replaces the machine registry with `text` (not attached to any file).
bool loadRegistryText(const std::string& text);

// The bridge variant a camera of `product` runs on when nothing else is asked for: the one
// whose identification recognises it (6 for group A, 1 for group C). Group B products are
// recognised by no variant; theirs is 5, which the driver brings up without its settings.
uint32_t defaultVariant(const vxcam::install::Product& product);
// Whether the driver's bridge identification recognises `product` on `variant`.
bool recognisedOn(const vxcam::install::Product& product, uint32_t variant);
inline constexpr uint32_t kBridgeVariants = 7;

// Sensor names as the installation spells them (case ignored when parsing).
const char* sensorName(uint32_t sensorType);
std::optional<vxcam::install::SensorType> sensorByName(std::string_view name);
// "HV7131R, HV7131GP, ..." for messages; with `indent`, broken into lines of at most 79
// characters, each line after the first starting with `indent` spaces.
std::string sensorNameList(size_t indent = 0, size_t firstColumn = 0);

// What the simulated camera can look at, as vxcap names it; the first is the default.
struct SceneName {
    const char* name;
    vxcam::sim::Scene scene;
    const char* description;
};
std::span<const SceneName> sceneNames();
const SceneName* sceneByName(std::string_view name);
// "bars, gradient, ..." for messages.
std::string sceneNameList();

// One format of the stream's offered list.
struct OfferedFormat {
    const ks::KS_DATARANGE_VIDEO* range;
    uint32_t width;
    uint32_t height;
    uint32_t bitCount;  // 24 RGB24, 12 I420
};
const char* formatName(uint32_t bitCount);

// SRB_GET_STREAM_INFO on an initialised camera: the offered formats in the driver's order.
// The status of the request; the list is empty unless it succeeded.
NTSTATUS queryOfferedFormats(sc::Adapter& adapter, std::vector<OfferedFormat>* formats);

// The sizes offered with `bitCount`, "640x480 352x288 ..." ("none" when there are none).
std::string offeredSizes(const std::vector<OfferedFormat>& formats, uint32_t bitCount);

// Makes the host file `hostPath` reachable by the driver, which names files by drive letter:
// copies it to drive C's "vxcap" directory and gives its name there ("C:\\vxcap\\f.bmp").
// False, with a message for the user in `error`, when it cannot be read or copied.
bool placeOnDrive(const std::string& hostPath, std::string* driveName, std::string* error);

// The product's USB vendor and product ids as "1B3F:2D3E".
std::string usbIds(const vxcam::install::Product& product);

}  // namespace vxcap
