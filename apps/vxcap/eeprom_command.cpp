/*
 * Runs a service tool for a camera module's EEPROM against a simulated camera. runEeprom parses an
 * action (read, write or list) and turns on the driver's command channel option in the system
 * registry. It then brings up a CameraRig for a product with the chosen sensor, optionally filling
 * its EEPROM from an image file first. ServiceTool passes each command through the camera's
 * settings key: it writes Data, CMD and CMDStatus 1, polls until CMDStatus returns to 0, then
 * reads CMDResult and Data. perform maps each action onto these commands, and a write also saves
 * the EEPROM to the image file.
 */
#include "eeprom_command.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "camera_support.h"
#include "core/registry_keys.h"
#include "host/camera_rig.h"
#include "registry/registry_file.h"
#include "registry/system_registry.h"
#include "usb/camera_device.h"

namespace vxcap {
namespace {

using Bytes = std::vector<uint8_t>;
using vxcam::install::SensorType;

constexpr uint32_t kEepromSize = 256;
// Address of the first byte pair of the correction list, which the list command reads up to its
// end mark FF FF.
constexpr uint32_t kListStart = 8;
constexpr uint32_t kDefaultTimeoutMs = 5000;

// The channel's command numbers.
constexpr uint32_t kCommandReadList = 3;
constexpr uint32_t kCommandWrite = 4;
constexpr uint32_t kCommandRead = 5;

void usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: vxcap eeprom [options] read ADDR COUNT\n"
                 "       vxcap eeprom [options] write ADDR BYTE...\n"
                 "       vxcap eeprom [options] list\n"
                 "  the camera module's EEPROM service tool: brings up a simulated camera with the\n"
                 "  driver's command channel on for this run only and sends it the command\n"
                 "  through the camera's settings key\n"
                 "\n"
                 "  read ADDR COUNT    show COUNT bytes from address ADDR\n"
                 "  write ADDR BYTE... store the bytes from address ADDR and read them back\n"
                 "  list               show the correction list: the byte pairs from address 8\n"
                 "                     up to the end mark FF FF\n"
                 "  Numbers are decimal or 0x hex; the EEPROM has addresses 0..255, and a read\n"
                 "  or write must end at 255 at the latest.\n"
                 "\n"
                 "  --sensor NAME   the module of the camera with this sensor (default OV7648):\n"
                 "                  %s\n"
                 "  --image FILE    the simulated module's EEPROM, 256 bytes: loaded when the\n"
                 "                  file exists, saved after a write (default eeprom-SENSOR.bin\n"
                 "                  beside the registry file)\n"
                 "  --timeout MS    how long to wait for the driver's answer (default %u)\n"
                 "  -h, --help      show this text\n",
                 sensorNameList(18, 18).c_str(), kDefaultTimeoutMs);
}

// Prints the message with a pointer to --help and returns the usage exit status, so callers can
// return it directly.
int usageError(const std::string& message) {
    std::fprintf(stderr, "vxcap eeprom: %s\nvxcap eeprom: try 'vxcap eeprom --help'\n",
                 message.c_str());
    return kExitUsage;
}

// Prints the message and returns the failure exit status, so callers can return it directly.
int failure(const std::string& message) {
    std::fprintf(stderr, "vxcap eeprom: %s\n", message.c_str());
    return kExitFailure;
}

enum class Action { Read, Write, List };

// What parse gathers: the action with its address, count and bytes to write, plus the options. For
// a write, count is set to the number of bytes given.
struct EepromOptions {
    SensorType sensor = vxcam::install::kOV7648;
    std::string image;
    uint32_t timeoutMs = kDefaultTimeoutMs;
    Action action = Action::List;
    uint32_t address = 0;
    uint32_t count = 0;
    Bytes bytes;
};

// strtoul with base 0 takes decimal, 0x hex and, with a leading 0, octal: "0x10" and "020" both
// give 16. Empty text, a leading minus, trailing characters, overflow and values above max give
// nullopt.
std::optional<uint32_t> parseNumber(const char* text, uint32_t max) {
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 0);
    if (*text == '\0' || *text == '-' || *end != '\0' || errno != 0 || value > max) {
        return std::nullopt;
    }
    return uint32_t(value);
}

// 0 to go on, otherwise the exit status.
int parse(int argc, char** argv, EepromOptions* options, bool* help) {
    static const option kOptions[] = {
        {"sensor", required_argument, nullptr, 's'},
        {"image", required_argument, nullptr, 'i'},
        {"timeout", required_argument, nullptr, 't'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    // optind = 0 makes glibc's getopt_long start afresh, and opterr = 0 stops it printing its own
    // messages. The leading + stops option scanning at the first non-option, the action. The :
    // after it makes a missing value return ':' rather than '?'.
    optind = 0;
    opterr = 0;
    int c = 0;
    while ((c = getopt_long(argc, argv, "+:h", kOptions, nullptr)) != -1) {
        switch (c) {
            case 's': {
                auto sensor = sensorByName(optarg);
                if (!sensor) {
                    return usageError(std::string("unknown sensor '") + optarg + "'; known: " +
                                      sensorNameList());
                }
                options->sensor = *sensor;
                break;
            }
            case 'i':
                options->image = optarg;
                break;
            case 't': {
                auto ms = parseNumber(optarg, 600000);
                if (!ms || *ms == 0) {
                    return usageError(std::string("time-out '") + optarg +
                                      "' is not a number of milliseconds in 1..600000");
                }
                options->timeoutMs = *ms;
                break;
            }
            // Returns before an action is required, so --help alone is enough.
            case 'h':
                *help = true;
                return 0;
            case ':':
                return usageError(std::string("option '") + argv[optind - 1] + "' needs a value");
            default:
                return usageError(std::string("unknown option '") + argv[optind - 1] + "'");
        }
    }
    if (optind >= argc) {
        return usageError("say what to do: read, write or list");
    }
    const std::string action = argv[optind++];
    const int rest = argc - optind;
    char** args = argv + optind;
    if (action == "list") {
        options->action = Action::List;
        if (rest != 0) {
            return usageError(std::string("list takes no arguments (got '") + args[0] + "')");
        }
        return 0;
    }
    if (action != "read" && action != "write") {
        return usageError("unknown action '" + action + "'; use read, write or list");
    }
    if (rest < 1) {
        return usageError(action + " needs an address");
    }
    auto address = parseNumber(args[0], kEepromSize - 1);
    if (!address) {
        return usageError(std::string("address '") + args[0] + "' is not one of 0..255");
    }
    options->address = *address;
    if (action == "read") {
        options->action = Action::Read;
        if (rest != 2) {
            return usageError("read needs an address and a count");
        }
        auto count = parseNumber(args[1], kEepromSize);
        if (!count || *count == 0) {
            return usageError(std::string("count '") + args[1] + "' is not one of 1..256");
        }
        options->count = *count;
    } else {
        options->action = Action::Write;
        if (rest < 2) {
            return usageError("write needs an address and at least one byte");
        }
        // Each further argument is one byte to store, in order from the address on.
        for (int i = 1; i < rest; ++i) {
            auto byte = parseNumber(args[i], 0xFF);
            if (!byte) {
                return usageError(std::string("byte '") + args[i] + "' is not one of 0..255");
            }
            options->bytes.push_back(uint8_t(*byte));
        }
        options->count = uint32_t(options->bytes.size());
    }
    // A read may have count 256, but address + count must stay within 256: address 250 with count
    // 8 gives 258 and is refused as bytes 250..257.
    if (options->address + options->count > kEepromSize) {
        return usageError("bytes " + std::to_string(options->address) + ".." +
                          std::to_string(options->address + options->count - 1) +
                          " run past the last address 255");
    }
    return 0;
}

// The image path sits beside the registry file, named after the sensor: eeprom-, the sensor's
// name, then .bin.
std::string defaultImage(SensorType sensor) {
    const std::filesystem::path registryFile(registry::defaultRegistryFile());
    return (registryFile.parent_path() / (std::string("eeprom-") + sensorName(sensor) + ".bin"))
        .string();
}

// Zero-padded hex with a 0x prefix: hex(8, 2) is "0x08".
std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// Sixteen bytes a line, each line headed by the address of its first byte.
void dump(uint32_t address, const Bytes& bytes) {
    for (size_t i = 0; i < bytes.size(); i += 16) {
        // Line addresses step by 16 from the first address: a dump of 20 bytes from 0x10 prints a
        // line at 0x10 with 16 bytes and one at 0x20 with 4.
        std::printf("  %s:", hex(uint32_t(address + i), 2).c_str());
        for (size_t j = i; j < bytes.size() && j < i + 16; ++j) {
            std::printf(" %02X", bytes[j]);
        }
        std::printf("\n");
    }
}

// Passes commands to the driver through registry values in the camera's settings key and waits for
// each answer. It holds references to the options and the rig, so both must outlive it.
class ServiceTool {
public:
    ServiceTool(const EepromOptions& options, vxcam::host::CameraRig& rig)
        : options_(options), rig_(rig) {}

    // Whether the last command failed in the driver (rather than getting no answer).
    bool refused() const { return refused_; }

    // Sends one command and waits for the answer; "Data" as answered, or nullopt with the
    // reason printed.
    std::optional<Bytes> send(uint32_t command, const Bytes& data) {
        // A command left pending (CMDStatus 1) is waited out first, so the new one does not
        // overwrite it.
        refused_ = false;
        registry::Registry& machine = registry::systemRegistry();
        const char* key = rig_.extension().camera->identity.settingsKeyPath;
        auto waiting = machine.read(key, "CMDStatus");
        if (waiting && waiting->type == registry::REG_DWORD && waiting->asDword() == 1 &&
            !waitForStatusZero(key)) {
            std::fprintf(stderr, "vxcap eeprom: an earlier command is still waiting\n");
            return std::nullopt;
        }
        // With no data, the Data value is not written and keeps whatever it held before.
        if (!data.empty()) {
            machine.write(key, "Data", registry::Value::binary(data));
        }
        machine.write(key, "CMD", registry::Value::dword(command));
        // CMDStatus 1 is written last, after the command and its data are in place.
        machine.write(key, "CMDStatus", registry::Value::dword(1));
        if (!waitForStatusZero(key)) {
            std::fprintf(stderr,
                         "vxcap eeprom: the camera's command channel did not answer within %u ms "
                         "(\"CMDStatus\" is still 1)\n",
                         options_.timeoutMs);
            return std::nullopt;
        }
        auto result = machine.read(key, "CMDResult");
        // A missing or non-DWORD CMDResult counts as a refusal just like a non-zero one; refused_
        // lets perform tell this apart from no answer.
        if (!result || result->type != registry::REG_DWORD || result->asDword() != 0) {
            refused_ = true;
            std::fprintf(stderr, "vxcap eeprom: the driver reports that command %u failed "
                                 "(\"CMDResult\" 1)\n",
                         command);
            return std::nullopt;
        }
        auto answered = machine.read(key, "Data");
        // A missing or non-binary Data value gives empty bytes rather than nullopt.
        return answered && answered->type == registry::REG_BINARY ? answered->data : Bytes{};
    }

private:
    // Polls CMDStatus every 10 ms until it reads 0 or the time-out passes, about 500 polls with
    // the default 5000 ms. The status is read before the deadline is checked, so a status turning
    // 0 right at the deadline still counts.
    bool waitForStatusZero(const char* key) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.timeoutMs);
        for (;;) {
            auto status = registry::systemRegistry().read(key, "CMDStatus");
            if (status && status->type == registry::REG_DWORD && status->asDword() == 0) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    const EepromOptions& options_;
    vxcam::host::CameraRig& rig_;
    bool refused_ = false;
};

// Builds command data: address and count as 16-bit little-endian numbers, then the payload.
// Address 0x10 with count 4 gives 10 00 04 00.
Bytes withPrefix(uint32_t address, uint32_t count, const Bytes& payload) {
    Bytes data;
    data.reserve(4 + payload.size());
    for (const uint8_t b : {uint8_t(address), uint8_t(address >> 8), uint8_t(count), uint8_t(count >> 8)}) {
        data.push_back(b);
    }
    for (const uint8_t b : payload) {
        data.push_back(b);
    }
    return data;
}

// A missing file is no error: it returns true with loaded false, and the module keeps its own
// contents. A file of any size other than 256 bytes is refused; otherwise each byte goes to its
// address in the simulated EEPROM.
bool loadImage(const std::string& path, vxcam::sim::SimulatedCamera& camera, bool* loaded) {
    std::string contents;
    bool missing = false;
    std::string error;
    *loaded = false;
    if (!registry::readWholeFile(path, &contents, &missing, &error)) {
        if (missing) {
            return true;
        }
        std::fprintf(stderr, "vxcap eeprom: cannot read the EEPROM image %s: %s\n",
                     path.c_str(), error.c_str());
        return false;
    }
    if (contents.size() != kEepromSize) {
        std::fprintf(stderr,
                     "vxcap eeprom: the EEPROM image %s has %zu bytes, not %u; remove it to start "
                     "from the module's own contents\n",
                     path.c_str(), contents.size(), kEepromSize);
        return false;
    }
    camera.withSerialDevices([&](vxcam::sim::SerialDevices& devices) {
        for (uint32_t a = 0; a < kEepromSize; ++a) {
            devices.eeprom->setByte(uint8_t(a), uint8_t(contents[a]));
        }
    });
    *loaded = true;
    return true;
}

// Saves the simulated EEPROM's whole content with writeFileAtomically; having no content counts as
// a failure.
bool saveImage(const std::string& path, const vxcam::sim::SimulatedCamera& camera) {
    auto content = camera.eepromContent();
    std::string error;
    if (!content ||
        !registry::writeFileAtomically(path, std::string(content->begin(), content->end()),
                                       &error)) {
        std::fprintf(stderr, "vxcap eeprom: cannot save the EEPROM image %s: %s\n",
                     path.c_str(), error.c_str());
        return false;
    }
    return true;
}

int perform(const EepromOptions& options, ServiceTool& tool, vxcam::sim::SimulatedCamera& camera) {
    switch (options.action) {
        case Action::Read: {
            auto data = tool.send(kCommandRead, withPrefix(options.address, options.count, {}));
            if (!data) {
                return kExitFailure;
            }
            // The answer repeats the 4-byte prefix ahead of the bytes read, so a read of 16 bytes
            // must answer with 20.
            if (data->size() != 4 + options.count) {
                return failure("the driver answered " + std::to_string(data->size()) +
                               " bytes of \"Data\" for " + std::to_string(options.count));
            }
            std::printf("read %u byte%s from %s:\n", options.count, options.count == 1 ? "" : "s",
                        hex(options.address, 2).c_str());
            dump(options.address, Bytes(data->begin() + 4, data->end()));
            return kExitOk;
        }
        case Action::Write: {
            if (!tool.send(kCommandWrite, withPrefix(options.address, options.count, options.bytes))) {
                return kExitFailure;
            }
            auto back = tool.send(kCommandRead, withPrefix(options.address, options.count, {}));
            if (!back || back->size() != 4 + options.count) {
                return back ? failure("the driver answered the read-back with " +
                                      std::to_string(back->size()) + " bytes of \"Data\"")
                            : kExitFailure;
            }
            // The image is saved before the comparison, so it holds the module's contents even
            // when the read-back differs.
            if (!saveImage(options.image, camera)) {
                return kExitFailure;
            }
            if (Bytes(back->begin() + 4, back->end()) != options.bytes) {
                std::printf("read back:\n");
                dump(options.address, Bytes(back->begin() + 4, back->end()));
                return failure("the bytes read back differ from the bytes written");
            }
            std::printf("wrote %u byte%s at %s and read them back; image saved to %s\n",
                        options.count, options.count == 1 ? "" : "s",
                        hex(options.address, 2).c_str(), options.image.c_str());
            return kExitOk;
        }
        case Action::List: {
            auto data = tool.send(kCommandReadList, {});
            if (!data) {
                // A refused list command is taken as a list without its FF FF end mark; send has
                // already reported a missing answer.
                if (!tool.refused()) {
                    return kExitFailure;
                }
                std::fprintf(stderr,
                             "vxcap eeprom: a list ends with the pair FF FF; this module has none "
                             "among the pairs from address %u on\n",
                             kListStart);
                return kExitFailure;
            }
            // The pairs follow the answer's 4-byte prefix; a trailing odd byte is not printed.
            const Bytes list(data->begin() + 4, data->end());
            std::printf("correction list at %s: %zu pair%s\n", hex(kListStart, 2).c_str(),
                        list.size() / 2, list.size() == 2 ? "" : "s");
            for (size_t i = 0; i + 1 < list.size(); i += 2) {
                std::printf("  %3zu: %02X %02X\n", i / 2, list[i], list[i + 1]);
            }
            return kExitOk;
        }
    }
    return kExitFailure;
}

}  // namespace
}  // namespace vxcap

int runEeprom(int argc, char** argv) {
    using namespace vxcap;
    EepromOptions options;
    bool help = false;
    if (int status = parse(argc, argv, &options, &help); status != 0) {
        return status;
    }
    if (help) {
        usage(stdout);
        return kExitOk;
    }
    if (options.image.empty()) {
        options.image = defaultImage(options.sensor);
    }
    // The rig needs a product of the installation that has this sensor; finding none is a usage
    // error.
    const vxcam::install::Product* product = vxcam::install::productWithSensor(options.sensor);
    if (product == nullptr) {
        return usageError(std::string("no product of the installation has a ") +
                          sensorName(options.sensor));
    }

    // The camera runs on a copy of the registry file in memory, in which the channel's option
    // is on; the driver reads it when the camera comes up.
    std::string registryText;
    if (!readRegistryText(&registryText)) {
        return kExitFailure;
    }
    const std::string defaultsKey =
        std::string(vxcam::kDefaultSettingsKey) + sensorName(options.sensor);
    // Sets the command channel's option in the sensor's defaults key before the rig exists, so the
    // driver finds it when the camera comes up.
    registry::systemRegistry().write(defaultsKey, "APInterfaceEnable", registry::Value::dword(1));

    // Stays a failure unless perform runs and succeeds.
    int exitStatus = kExitFailure;
    {
        // The rig lives in this block, so it is destroyed before the registry is cleared.
        vxcam::host::CameraRig rig(vxcam::host::RigOptions::product(
            product->idVendor, product->idProduct, defaultVariant(*product)));
        bool loaded = false;
        if (!rig.installed()) {
            std::fprintf(stderr, "vxcap eeprom: cannot install the camera's registry data: %s\n",
                         rig.installError().c_str());
        } else if (loadImage(options.image, rig.camera(), &loaded)) {
            std::printf("camera: simulated %s, sensor %s; EEPROM %s\n",
                        std::string(product->hardwareId).c_str(), sensorName(options.sensor),
                        loaded ? options.image.c_str() : "as the module was made");
            // Checked in order: the camera is up, the command channel is open, initialization is
            // complete; only then does the tool run.
            const NTSTATUS up = rig.initialize();
            if (up != STATUS_SUCCESS || rig.extension().camera == nullptr) {
                failure("the camera did not come up (" + statusText(up) + ")");
            } else if (rig.extension().commandChannel == nullptr) {
                failure("the driver did not open its command channel");
            } else if (rig.initializationComplete() != STATUS_SUCCESS) {
                failure("the camera did not finish coming up");
            } else {
                ServiceTool tool(options, rig);
                exitStatus = perform(options, tool, rig.camera());
            }
            // Only a camera that initialize brought up is torn down. A failed teardown turns the
            // exit status into 1 even after a successful action.
            if (up == STATUS_SUCCESS && rig.uninitialize() != STATUS_SUCCESS) {
                exitStatus = failure("the camera did not tear down cleanly");
            }
        }
    }
    // Empties the system registry, dropping the values written for this run.
    registry::systemRegistry().clear();
    return exitStatus;
}
