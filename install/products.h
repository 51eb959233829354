#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The camera products the installation knows: every hardware identifier the driver accepts,
// its USB vendor and product ids, the sensor fitted and the identification group.
//
// Sensor types are those of the per-sensor defaults keys (0 HV7131R ... 10 PAS202). A product
// is listed in the "VP%02d" list of exactly one per-sensor key, the key of its sensor, except
// that products fitted with an MI0360B or MT9V111 are listed under MI0360: the driver's sensor
// probe tells them apart, so a simulated camera of such a product must answer that probe as
// its sensor.
//
//   hardware id             sensor     group   listed under   probe answer
//   USB\VID_1B3F&PID_2D31   HV7131R    A
//   USB\VID_1B3F&PID_2D35   HV7131GP   A
//   USB\VID_1B3F&PID_2D36   MI0360     A       MI0360         neither (plain MI0360)
//   USB\VID_1B3F&PID_2D3B   MI0360B    A       MI0360         MI0360B
//   USB\VID_1B3F&PID_2D3D   MT9V111    A       MI0360         MT9V111
//   USB\VID_1B3F&PID_2D3E   OV7648     A
//   USB\VID_1B3F&PID_2D41   OV7630     A
//   USB\VID_1B3F&PID_2D43   OV7660     A
//   USB\VID_1B3F&PID_2D44   ICM105C    A
//   USB\VID_0458&PID_7025   PAS202     A
//   USB\VID_1B3F&PID_2D52   HV7131R    B
//   USB\VID_1B3F&PID_2D57   HV7131GP   B
//   USB\VID_1B3F&PID_2D5C   MI0360B    B       MI0360         MI0360B
//   USB\VID_1B3F&PID_2D5E   MT9V111    B       MI0360         MT9V111
//   USB\VID_1B3F&PID_2D61   OV7648     B
//   USB\VID_1B3F&PID_2D63   IGT99268   B
//   USB\VID_1B3F&PID_2D65   ICM105C    B
//   USB\VID_1B3F&PID_2D66   PAS202     B
//   USB\VID_1B3F&PID_2D70   IGT99268   C
//   USB\VID_1B3F&PID_2D74   MI0360     C       MI0360         neither (plain MI0360)
//   USB\VID_1B3F&PID_2D79   OV7660     C
//
// Every sensor type but IGT99268 has a group A product (recognised on bridge variant 6);
// IGT99268 is recognised through its group C product (variants 1 and 3). The MI0360B and
// MT9V111 keys carry "ASIC0034" = 1: the probe then writes bridge register 0x01 = 0x0A.
//
// install/generate_installation.py holds the same table; the install tests check that the
// registry data agrees with this one.
namespace vxcam::install {

enum SensorType : uint32_t {
    kHV7131R = 0,
    kHV7131GP = 1,
    kMI0360 = 2,
    kMI0360B = 3,
    kMT9V111 = 4,
    kOV7648 = 5,
    kOV7630 = 6,
    kIGT99268 = 7,
    kOV7660 = 8,
    kICM105C = 9,
    kPAS202 = 10,
};
inline constexpr uint32_t kSensorTypeCount = 11;

// The hardware-identifier groups the bridge identification searches.
enum class ProductGroup : uint8_t { A, B, C };

struct Product {
    std::string_view hardwareId;  // "USB\VID_xxxx&PID_xxxx"
    uint16_t idVendor;
    uint16_t idProduct;
    SensorType sensor;  // the sensor fitted
    ProductGroup group;
};

inline constexpr size_t kProductCount = 21;

// All products, group A first, then B, then C.
std::span<const Product> products();

// The product with these USB ids, or null.
const Product* findProduct(uint16_t idVendor, uint16_t idProduct);

// The first product fitted with `sensor`, preferring group A, then C, then B (the order in
// which a bridge recognises them); null when there is none.
const Product* productWithSensor(SensorType sensor);

// The value naming the product in a "VP%02d" list: idVendor << 16 | idProduct.
constexpr uint32_t vpValue(const Product& product) {
    return uint32_t(product.idVendor) << 16 | product.idProduct;
}

// The sensor type whose per-sensor key lists the product (MI0360 for MI0360B and MT9V111).
constexpr SensorType listedSensor(const Product& product) {
    return product.sensor == kMI0360B || product.sensor == kMT9V111 ? kMI0360 : product.sensor;
}

}  // namespace vxcam::install
