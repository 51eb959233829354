/*
 * Builds at compile time a fixed 589-byte JPEG header (SOI, baseline SOF, DQT, DHT, SOS) and lets
 * callers copy it with the frame size and both quantisation tables replaced. HeaderBuilder appends
 * bytes to a fixed array, and buildTemplate writes the segments in stream order. The
 * static_asserts check the total length and that the offsets declared in JpegHeader land on the
 * expected bytes. WriteHeader copies the template, then overwrites only the size fields and the
 * table bytes.
 */
#include "imaging/jpeg_header.h"

#include <cstring>

#include "imaging/jpeg_tables.h"

namespace vxcam {

namespace {

class HeaderBuilder {
public:
    // There is no bounds check. Because kBuilt is a constant expression, writing past kSize stops
    // compilation instead of corrupting memory.
    constexpr void byte(uint32_t value) { bytes_[size_++] = static_cast<uint8_t>(value); }
    constexpr void word(uint32_t value) {
        byte(value >> 8);
        byte(value & 0xFF);
    }
    constexpr void quantTable(uint32_t id, const std::array<uint8_t, 64>& natural) {
        byte(id);
        for (size_t k = 0; k < 64; ++k) {
            // The k-th byte written is the entry at natural position kNaturalOrder[k], which puts
            // the natural-order table into the zigzag order a DQT segment carries.
            byte(natural[jpeg::kNaturalOrder[k]]);
        }
    }
    constexpr void huffmanTable(uint32_t classAndId, const jpeg::HuffmanSpec& spec) {
        byte(classAndId);
        for (uint8_t count : spec.counts) {
            byte(count);
        }
        for (int i = 0; i < spec.symbolCount; ++i) {
            byte(spec.symbols[i]);
        }
    }
    constexpr size_t size() const { return size_; }
    constexpr const std::array<uint8_t, JpegHeader::kSize>& bytes() const { return bytes_; }

private:
    std::array<uint8_t, JpegHeader::kSize> bytes_{};
    size_t size_ = 0;
};

constexpr HeaderBuilder buildTemplate() {
    HeaderBuilder h;
    h.word(0xFFD8);  // SOI
    h.word(0xFFC0);  // SOF0: baseline, 8-bit, 480 x 640, three components
    h.word(17);
    h.byte(8);
    h.word(480);
    h.word(640);
    h.byte(3);
    h.byte(1), h.byte(0x21), h.byte(0);  // Y: H = 2, V = 1, table 0
    h.byte(2), h.byte(0x11), h.byte(1);  // Cb: 1 x 1, table 1
    h.byte(3), h.byte(0x11), h.byte(1);  // Cr: 1 x 1, table 1
    h.word(0xFFDB);                      // DQT, both tables
    // The length counts its own 2 bytes plus, for each table, one Pq/Tq byte and 64 values: 132
    // bytes.
    h.word(2 + 2 * 65);
    h.quantTable(0, jpeg::kExampleLumaQuant);
    h.quantTable(1, jpeg::kExampleChromaQuant);
    h.word(0xFFC4);  // DHT, the four tables of annex K
    // 2 + 4 x 17 (id and counts) + 2 x 12 DC symbols + 2 x 162 AC symbols = 418. With SOI 2, SOF
    // 19, DQT 134, DHT 420 and SOS 14, the header totals 589, and the SOS starts at 575.
    h.word(2 + 4 * 17 + 2 * 12 + 2 * 162);
    h.huffmanTable(0x00, jpeg::kDcLuminance);
    h.huffmanTable(0x10, jpeg::kAcLuminance);
    h.huffmanTable(0x01, jpeg::kDcChrominance);
    h.huffmanTable(0x11, jpeg::kAcChrominance);
    h.word(0xFFDA);  // SOS: three components, Ss = Se = Ah = Al = 0
    h.word(12);
    h.byte(3);
    h.byte(1), h.byte(0x00);
    h.byte(2), h.byte(0x11);
    h.byte(3), h.byte(0x11);
    h.byte(0), h.byte(0), h.byte(0);
    return h;
}

constexpr HeaderBuilder kBuilt = buildTemplate();
static_assert(kBuilt.size() == JpegHeader::kSize);
constexpr std::array<uint8_t, JpegHeader::kSize> kTemplate = kBuilt.bytes();

static_assert(kTemplate[JpegHeader::kHeightOffset] == 0x01 &&
              kTemplate[JpegHeader::kHeightOffset + 1] == 0xE0);
static_assert(kTemplate[JpegHeader::kWidthOffset] == 0x02 &&
              kTemplate[JpegHeader::kWidthOffset + 1] == 0x80);
// The byte before each table is its Pq/Tq id: 25 holds 0 and 90 holds 1.
static_assert(kTemplate[JpegHeader::kLumaOffset - 1] == 0x00 &&
              kTemplate[JpegHeader::kChromaOffset - 1] == 0x01);
static_assert(kTemplate[JpegHeader::kSosOffset] == 0xFF &&
              kTemplate[JpegHeader::kSosOffset + 1] == 0xDA);

}  // namespace

const std::array<uint8_t, JpegHeader::kSize>& JpegHeader::Template() { return kTemplate; }

bool JpegHeader::WriteHeader(std::span<uint8_t> buffer, std::span<const uint8_t, 64> luma,
                             std::span<const uint8_t, 64> chroma, uint32_t width,
                             uint32_t height) {
    // The size fields are 16-bit big-endian, so larger values are refused before any byte is
    // written.
    if (buffer.size() < kSize || width > 0xFFFF || height > 0xFFFF) {
        return false;
    }
    uint8_t* out = buffer.data();
    std::memcpy(out, kTemplate.data(), kSize);
    out[kHeightOffset] = static_cast<uint8_t>(height >> 8);
    out[kHeightOffset + 1] = static_cast<uint8_t>(height);
    out[kWidthOffset] = static_cast<uint8_t>(width >> 8);
    out[kWidthOffset + 1] = static_cast<uint8_t>(width);
    // The tables are copied as given, already in zigzag order, over the template's example tables.
    // The id bytes before them stay 0 and 1.
    std::memcpy(out + kLumaOffset, luma.data(), 64);
    std::memcpy(out + kChromaOffset, chroma.data(), 64);
    return true;
}

}  // namespace vxcam
