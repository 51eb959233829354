/*
 * Implements the list command: parse turns the arguments into ListOptions, then runList reads the
 * registry text once and hands each installed product that passes the sensor filter to listCamera,
 * reloading that text into the system registry before each one. listCamera builds a CameraRig for
 * the product's USB ids and bridge variant, initializes it, prints the identity the driver reports
 * and the formats offered, then uninitializes it. Because the registry is reloaded before every
 * camera and cleared at the end, no camera sees another's changes and nothing persists. The exit
 * status folds every camera's result together.
 */
#include "list_command.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "camera_support.h"
#include "host/camera_rig.h"
#include "registry/system_registry.h"
#include "usb/camera_device.h"

namespace vxcap {
namespace {

using vxcam::install::Product;

void usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: vxcap list [--sensor NAME] [--variant N]\n"
                 "  brings up a simulated camera of every product the installation knows and\n"
                 "  prints what the driver found: USB ids, hardware identifier, sensor, bridge\n"
                 "  variant and the formats the stream offers\n"
                 "\n"
                 "  --sensor NAME   only the products fitted with this sensor:\n"
                 "                  %s\n"
                 "  --variant N     put every camera on bridge variant N (0..6) instead of the\n"
                 "                  one that recognises it (6 for group A, 1 for group C)\n"
                 "  -h, --help      show this text\n",
                 sensorNameList(18, 18).c_str());
}

// Prints the message and a pointer to --help on stderr and returns kExitUsage, so callers can
// return its result directly as the exit status.
int usageError(const std::string& message) {
    std::fprintf(stderr, "vxcap list: %s\nvxcap list: try 'vxcap list --help'\n",
                 message.c_str());
    return kExitUsage;
}

// Both fields stay empty unless given: an empty sensor lists every product, and an empty variant
// lets each product use defaultVariant.
struct ListOptions {
    std::optional<vxcam::install::SensorType> sensor;
    std::optional<uint32_t> variant;
};

// 0 to go on, otherwise the exit status.
int parse(int argc, char** argv, ListOptions* options, bool* help) {
    static const option kOptions[] = {
        {"sensor", required_argument, nullptr, 's'},
        {"variant", required_argument, nullptr, 'v'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    optind = 0;  // a fresh scan
    // getopt prints nothing itself; every error goes out through usageError with its own wording.
    opterr = 0;
    int c = 0;
    // The leading ':' in the option string makes a missing value come back as ':' rather than '?',
    // so the ':' case below can say which option needs one.
    while ((c = getopt_long(argc, argv, ":h", kOptions, nullptr)) != -1) {
        switch (c) {
            case 's':
                options->sensor = sensorByName(optarg);
                if (!options->sensor) {
                    return usageError(std::string("unknown sensor '") + optarg + "'; known: " +
                                      sensorNameList());
                }
                break;
            case 'v': {
                char* end = nullptr;
                const unsigned long value = std::strtoul(optarg, &end, 10);
                // Refuses an empty value, trailing characters and anything at or above
                // kBridgeVariants: '3' passes, '3x' stops at 'x', and a large number fails the
                // range test.
                if (*optarg == '\0' || *end != '\0' || value >= kBridgeVariants) {
                    return usageError(std::string("bridge variant '") + optarg +
                                      "' is not one of 0..6");
                }
                options->variant = static_cast<uint32_t>(value);
                break;
            }
            case 'h':
                *help = true;
                // Help ends the scan at once; runList sees status 0 with help set and prints the
                // usage instead of listing.
                return 0;
            case ':':
                // argv[optind - 1] is the element getopt last stepped past, taken as the one at
                // fault.
                return usageError(std::string("option '") + argv[optind - 1] + "' needs a value");
            default:
                return usageError(std::string("unknown option '") + argv[optind - 1] + "'");
        }
    }
    // The command takes no positional arguments, so anything getopt left after the options is an
    // error.
    if (optind < argc) {
        return usageError(std::string("unexpected argument '") + argv[optind] + "'");
    }
    return 0;
}

// Brings one camera up, prints it and tears it down; false when it did not come up.
bool listCamera(const Product& product, uint32_t variant) {
    // The rig is local, so each camera's simulated device is built and destroyed within this one
    // call.
    vxcam::host::CameraRig rig(
        vxcam::host::RigOptions::product(product.idVendor, product.idProduct, variant));
    std::printf("%s  %-22s", usbIds(product).c_str(), std::string(product.hardwareId).c_str());
    // The ids and hardware identifier are printed before this check, so any failure is reported on
    // the same row.
    if (!rig.installed()) {
        std::printf("\n    cannot install the camera's registry data: %s\n",
                    rig.installError().c_str());
        return false;
    }
    const NTSTATUS status = rig.initialize();
    const vxcam::CameraDevice* camera = rig.extension().camera;
    // A successful status is not enough; the device extension must also hold a camera before its
    // identity can be read.
    if (status != STATUS_SUCCESS || camera == nullptr) {
        std::printf("  bridge variant %u: did not come up (%s)\n", variant,
                    statusText(status).c_str());
        return false;
    }
    const vxcam::DeviceIdentity& id = camera->identity;
    std::printf("  %-8s  bridge variant %u, %s\n", sensorName(id.sensorType), id.bridgeVariant,
                id.hardwareRecognised ? "recognised"
                                      : "not recognised (runs without its settings)");
    std::vector<OfferedFormat> formats;
    const NTSTATUS info = queryOfferedFormats(rig.adapter(), &formats);
    if (info != STATUS_SUCCESS) {
        std::printf("    stream information refused: %s\n", statusText(info).c_str());
    } else {
        // One line for each bit count, 24 then 12, listing the sizes offeredSizes finds at that
        // depth in the formats just queried.
        for (uint32_t bitCount : {24u, 12u}) {
            std::printf("    %-6s %s\n", formatName(bitCount),
                        offeredSizes(formats, bitCount).c_str());
        }
    }
    // True only when both the format query and the teardown succeeded.
    return rig.uninitialize() == STATUS_SUCCESS && info == STATUS_SUCCESS;
}

}  // namespace

}  // namespace vxcap

int runList(int argc, char** argv) {
    using namespace vxcap;
    ListOptions options;
    bool help = false;
    if (int status = parse(argc, argv, &options, &help); status != 0) {
        return status;
    }
    if (help) {
        usage(stdout);
        return kExitOk;
    }
    // Every camera starts from the registry as the file holds it; nothing is written back.
    std::string registryText;
    if (!readRegistryText(&registryText)) {
        return kExitFailure;
    }
    int listed = 0;
    bool allUp = true;
    for (const Product& product : vxcam::install::products()) {
        if (options.sensor && product.sensor != *options.sensor) {
            continue;
        }
        // Reloading the same text before each camera undoes whatever the previous camera's
        // bring-up wrote to the registry.
        loadRegistryText(registryText);
        // listCamera is called before the && so it still runs after an earlier failure; once any
        // camera fails, allUp stays false.
        allUp = listCamera(product, options.variant.value_or(defaultVariant(product))) && allUp;
        ++listed;
    }
    // Leaves the in-process registry empty, so nothing read or written while listing remains.
    registry::systemRegistry().clear();
    // Counts every product listed, including those that did not come up: 1 prints '1 camera', 3
    // prints '3 cameras'.
    std::printf("%d camera%s\n", listed, listed == 1 ? "" : "s");
    return allUp ? kExitOk : kExitFailure;
}
