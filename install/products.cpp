/*
 * Holds the fixed product table and answers lookups over it by linear search, either by USB vendor
 * and product id or by fitted sensor with a group preference. The table is ordered group A, then
 * B, then C, and products() hands it out in that order.
 */
#include "install/products.h"

#include <array>

namespace vxcam::install {
namespace {

using enum ProductGroup;

// Each hardware id repeats its entry's vendor and product ids in hex. kProductCount must equal the
// number of entries: an extra initialiser does not compile, and a short list leaves the trailing
// entries zeroed.
constexpr std::array<Product, kProductCount> kProducts = {{
    {"USB\\VID_1B3F&PID_2D31", 0x1B3F, 0x2D31, kHV7131R, A},
    {"USB\\VID_1B3F&PID_2D35", 0x1B3F, 0x2D35, kHV7131GP, A},
    {"USB\\VID_1B3F&PID_2D36", 0x1B3F, 0x2D36, kMI0360, A},
    {"USB\\VID_1B3F&PID_2D3B", 0x1B3F, 0x2D3B, kMI0360B, A},
    {"USB\\VID_1B3F&PID_2D3D", 0x1B3F, 0x2D3D, kMT9V111, A},
    {"USB\\VID_1B3F&PID_2D3E", 0x1B3F, 0x2D3E, kOV7648, A},
    {"USB\\VID_1B3F&PID_2D41", 0x1B3F, 0x2D41, kOV7630, A},
    {"USB\\VID_1B3F&PID_2D43", 0x1B3F, 0x2D43, kOV7660, A},
    {"USB\\VID_1B3F&PID_2D44", 0x1B3F, 0x2D44, kICM105C, A},
    {"USB\\VID_0458&PID_7025", 0x0458, 0x7025, kPAS202, A},
    {"USB\\VID_1B3F&PID_2D52", 0x1B3F, 0x2D52, kHV7131R, B},
    {"USB\\VID_1B3F&PID_2D57", 0x1B3F, 0x2D57, kHV7131GP, B},
    {"USB\\VID_1B3F&PID_2D5C", 0x1B3F, 0x2D5C, kMI0360B, B},
    {"USB\\VID_1B3F&PID_2D5E", 0x1B3F, 0x2D5E, kMT9V111, B},
    {"USB\\VID_1B3F&PID_2D61", 0x1B3F, 0x2D61, kOV7648, B},
    {"USB\\VID_1B3F&PID_2D63", 0x1B3F, 0x2D63, kIGT99268, B},
    {"USB\\VID_1B3F&PID_2D65", 0x1B3F, 0x2D65, kICM105C, B},
    {"USB\\VID_1B3F&PID_2D66", 0x1B3F, 0x2D66, kPAS202, B},
    {"USB\\VID_1B3F&PID_2D70", 0x1B3F, 0x2D70, kIGT99268, C},
    {"USB\\VID_1B3F&PID_2D74", 0x1B3F, 0x2D74, kMI0360, C},
    {"USB\\VID_1B3F&PID_2D79", 0x1B3F, 0x2D79, kOV7660, C},
}};

}  // namespace

std::span<const Product> products() { return kProducts; }

// Returns the first match. The vendor and product id pairs are unique in the table, so at most one
// entry can match.
const Product* findProduct(uint16_t idVendor, uint16_t idProduct) {
    for (const Product& product : kProducts) {
        if (product.idVendor == idVendor && product.idProduct == idProduct) {
            return &product;
        }
    }
    return nullptr;
}

// Scans the whole table once per group, in the order A, C, B, so a group C product beats a group B
// one even though B entries come first in the table. Example: kIGT99268 has no group A entry, so
// the C pass returns PID_2D70 before the B pass could reach PID_2D63.
const Product* productWithSensor(SensorType sensor) {
    for (ProductGroup group : {A, C, B}) {
        for (const Product& product : kProducts) {
            if (product.sensor == sensor && product.group == group) {
                return &product;
            }
        }
    }
    // Reached only for a value outside the listed sensor types, since each of the 11 has at least
    // one entry.
    return nullptr;
}

}  // namespace vxcam::install
