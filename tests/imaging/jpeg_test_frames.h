#pragma once

// Test frames for the JPEG decoder: deterministic synthetic scenes, compressed by libjpeg-turbo
// the way the bridge compresses (baseline, 4:2:2, the standard Huffman tables, the bridge's
// quantisation levels), and laid out as the read path hands them to the decoder. Also the
// oracle: libjpeg-turbo's own decoder with the accurate integer IDCT. Used by the tests and the
// benchmarks; the compressor itself is the simulated camera's (sim/frame_encoder.h).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sim/picture422.h"
#include "sim/quant_tables.h"

namespace vxcam::jpegtest {

inline constexpr int kQualityLevels = 30;
inline constexpr size_t kBridgeHeaderSize = 56;
inline constexpr size_t kSlotOffset = 533;  // where the read path copies the slot

// A pair of quantisation tables, 64 entries each in zigzag order (as the bridge's registers).
using QuantTables = sim::QuantTables;

// The bridge's quality level 0 (finest) .. 29: the annex K tables at 20 % times 1.1^level,
// rounded and limited to 1..255.
QuantTables QualityLevel(int level);

enum class Scene { Gradient, ColourBars, Noise, Photo, Checker };
inline constexpr std::array<Scene, 5> kAllScenes = {Scene::Gradient, Scene::ColourBars,
                                                    Scene::Noise, Scene::Photo, Scene::Checker};
const char* SceneName(Scene scene);

// A 4:2:2 picture: Y width x height, Cb and Cr (width + 1) / 2 x height, tight rows.
using Picture422 = sim::Picture422;

Picture422 MakeScene(Scene scene, uint32_t width, uint32_t height, uint32_t seed = 1);

// The simulated camera's photo-like scene (sim::Scene::Natural) as its sensor renders frame
// `frame` at this size, read noise included.
Picture422 MakeCameraScene(uint32_t width, uint32_t height, uint32_t frame = 1);

// A complete baseline JPEG file of the picture (raw 4:2:2 input, so the encoder does not
// resample), with these tables and the annex K Huffman tables, no restart interval, no
// JFIF/Adobe markers.
std::vector<uint8_t> EncodeJpeg(const Picture422& picture, const QuantTables& tables);

// The entropy-coded segment of a file: after the SOS segment, up to the final EOI.
std::vector<uint8_t> ExtractScan(std::span<const uint8_t> jpeg);

// A frame as the read path hands it to the decoder: the decoding buffer holds the 589-byte
// header (size and tables patched in), the scan and the 56-byte trailer, exactly as long as
// the read path fills it (533 + slot fill), so over-reads show under ASan.
struct WorkFrame {
    std::vector<uint8_t> buffer;
    uint32_t frameSize = 0;  // slot fill + 2
    // What the decoder is given: header, scan and the two bytes after it.
    std::span<const uint8_t> DecoderInput() const;
    std::span<uint8_t> DecoderInput();
};
WorkFrame MakeWorkFrame(std::span<const uint8_t> scan, const QuantTables& tables, uint32_t width,
                        uint32_t height, std::span<const uint8_t> trailer = {});

// A complete file from the header template, a scan and EOI (SOS Se set to 63 so that
// libjpeg-turbo reads it without a warning).
std::vector<uint8_t> MakeJpegFile(std::span<const uint8_t> scan, const QuantTables& tables,
                                  uint32_t width, uint32_t height);

// libjpeg-turbo's decoder, made once and reused.
class ReferenceDecoder {
public:
    ReferenceDecoder();
    ~ReferenceDecoder();
    ReferenceDecoder(const ReferenceDecoder&) = delete;
    ReferenceDecoder& operator=(const ReferenceDecoder&) = delete;

    // Raw 4:2:2 planes with the accurate integer IDCT; false (and error()) on failure.
    bool DecodeRaw(std::span<const uint8_t> jpeg, Picture422* out);
    // B, G, R rows bottom-up (a 24-bit DIB without padding), default (accurate) settings.
    bool DecodeBgrBottomUp(std::span<const uint8_t> jpeg, uint8_t* out, size_t capacity);
    const std::string& error() const { return error_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    std::string error_;
};

// Difference of a decoded I420 picture against the reference's 4:2:2 planes: every luma
// sample, and each I420 chroma row against the even chroma rows of the reference.
struct PlaneDifference {
    int maxAbs = 0;
    double meanAbs = 0.0;
};
struct I420Difference {
    PlaneDifference y, u, v;
};
I420Difference CompareI420With422(const uint8_t* y, ptrdiff_t strideY, const uint8_t* u,
                                  const uint8_t* v, ptrdiff_t strideUV,
                                  const Picture422& reference);

}  // namespace vxcam::jpegtest
