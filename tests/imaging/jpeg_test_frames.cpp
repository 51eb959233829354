/*
 * Builds the test inputs for the decoder tests and the reference decoder that judges them.
 * MakeScene renders one of five deterministic RGB scenes and converts them to full-range 4:2:2.
 * QualityLevel scales fixed base tables by 1.1 per level. EncodeJpeg and ExtractScan pass through
 * to the simulated camera's encoder, and MakeWorkFrame or MakeJpegFile wrap the scan for the
 * pipeline or for libjpeg-turbo. ReferenceDecoder keeps one libjpeg-turbo decompressor and resets
 * it after every failed decode. CompareI420With422 scores the pipeline's I420 output against the
 * reference's 4:2:2 planes.
 */
#include "jpeg_test_frames.h"

#include <jpeglib.h>

#include "sim/jpeg_error_manager.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imaging/jpeg_header.h"
#include "sim/frame_encoder.h"
#include "sim/scene_renderer.h"

namespace vxcam::jpegtest {

namespace {

// The annex K example tables at 20 %, zigzag order: v -> (20 v + 50) / 100.
constexpr std::array<uint8_t, 64> kBaseLuma = {
    3,  2,  2,  3,  2,  2,  3,  3,  3,  3,  4,  3,  3,  4,  5,  8,  5,  5,  4,  4,  5,  10,
    7,  7,  6,  8,  12, 10, 12, 12, 11, 10, 11, 11, 13, 14, 18, 16, 13, 14, 17, 14, 11, 11,
    16, 22, 16, 17, 19, 20, 21, 21, 21, 12, 15, 23, 24, 22, 20, 24, 18, 20, 21, 20};
constexpr std::array<uint8_t, 64> kBaseChroma = {
    3,  4,  4,  5,  4,  5,  9,  5,  5,  9,  20, 13, 11, 13, 20, 20, 20, 20, 20, 20, 20, 20,
    20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20,
    20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20};

// lround rounds halves away from zero before the clamp, so 255.6 becomes 256 and is then clamped
// to 255, and -3.2 becomes 0.
uint8_t clampByte(double value) {
    return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// An xorshift32 generator seeded from a multiple of the seed, so a given seed always yields the
// same sequence and the same scene.
class Random {
public:
    explicit Random(uint32_t seed) : state_(seed * 2654435761U + 1U) {}
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // Keeps the top 24 bits and divides by 2^24, which gives values in [0, 1) in steps of 2^-24.
    double uniform() { return static_cast<double>(next() >> 8) / 16777216.0; }
    // Each uniform has mean 1/2 and variance 1/12. Twelve of them sum to mean 6 and variance 1,
    // and subtracting 6 centres the result, which stays within -6..6.
    double gaussian() {  // sum of uniforms, variance 1
        double sum = 0.0;
        for (int i = 0; i < 12; ++i) {
            sum += uniform();
        }
        return sum - 6.0;
    }

private:
    uint32_t state_;
};

struct Rgb {
    double r, g, b;
};

// Full-range YCbCr of T.871 (JFIF).
void store(Picture422& p, const std::vector<Rgb>& rgb) {
    // Luma is computed per pixel. Each chroma sample averages a horizontal pixel pair before
    // conversion. For an odd width the last pair repeats the edge pixel: at width 17, i = 8 uses
    // pixel 16 twice.
    for (uint32_t y = 0; y < p.height; ++y) {
        for (uint32_t x = 0; x < p.width; ++x) {
            const Rgb& c = rgb[size_t{y} * p.width + x];
            p.y[size_t{y} * p.width + x] = clampByte(0.299 * c.r + 0.587 * c.g + 0.114 * c.b);
        }
        for (uint32_t i = 0; i < p.ChromaWidth(); ++i) {
            const Rgb& a = rgb[size_t{y} * p.width + 2 * i];
            const Rgb& b = rgb[size_t{y} * p.width + std::min(2 * i + 1, p.width - 1)];
            const Rgb c{(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2};
            p.cb[size_t{y} * p.ChromaWidth() + i] =
                clampByte(128 - 0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b);
            p.cr[size_t{y} * p.ChromaWidth() + i] =
                clampByte(128 + 0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b);
        }
    }
}


}  // namespace

QuantTables QualityLevel(int level) {
    QuantTables t;
    // Level 7 gives a factor of about 1.949, so a base value of 3 becomes trunc(5.85 + 0.5) = 6.
    // Level 29 gives about 15.86, so a base value of 20 would be 317 and is clamped to 255.
    const double factor = std::pow(1.1, level);
    for (size_t k = 0; k < 64; ++k) {
        t.luma[k] = static_cast<uint8_t>(std::clamp(std::trunc(kBaseLuma[k] * factor + 0.5), 1.0, 255.0));
        t.chroma[k] =
            static_cast<uint8_t>(std::clamp(std::trunc(kBaseChroma[k] * factor + 0.5), 1.0, 255.0));
    }
    return t;
}

const char* SceneName(Scene scene) {
    switch (scene) {
        case Scene::Gradient:
            return "gradient";
        case Scene::ColourBars:
            return "bars";
        case Scene::Noise:
            return "noise";
        case Scene::Photo:
            return "photo";
        case Scene::Checker:
            return "checker";
    }
    // Reached only for values outside the listed enumerators.
    return "?";
}

// The random generator is used only by Noise and Photo and is drawn in row-major pixel order. The
// same scene, size and seed therefore always give the same picture. fx and fy lie in [0, 1), so
// the shapes scale with the frame size.
Picture422 MakeScene(Scene scene, uint32_t width, uint32_t height, uint32_t seed) {
    Picture422 p;
    p.width = width;
    p.height = height;
    p.y.resize(size_t{width} * height);
    p.cb.resize(size_t{p.ChromaWidth()} * height);
    p.cr.resize(p.cb.size());
    Random random(seed);
    std::vector<Rgb> rgb(size_t{width} * height);
    const double w = width;
    const double h = height;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            Rgb& c = rgb[size_t{y} * width + x];
            const double fx = x / w;
            const double fy = y / h;
            switch (scene) {
                case Scene::Gradient:
                    c = {255 * fx, 255 * (1 - fy), 128 + 100 * (fx - fy)};
                    break;
                case Scene::ColourBars: {
                    static constexpr Rgb kBars[8] = {{235, 235, 235}, {235, 235, 16},
                                                     {16, 235, 235},  {16, 235, 16},
                                                     {235, 16, 235},  {235, 16, 16},
                                                     {16, 16, 235},   {16, 16, 16}};
                    // Splits the width into eight equal bars. At width 640, x = 639 gives 7.99,
                    // which selects bar 7.
                    c = kBars[std::min<uint32_t>(7, static_cast<uint32_t>(fx * 8))];
                    if (fy > 0.75) {  // a band of fine vertical stripes below
                        // x / 2 alternates every two pixels: columns 0–1 are white, 2–3 black, and
                        // so on, with a period of four.
                        const double v = (x / 2) % 2 == 0 ? 255 : 0;
                        c = {v, v, v};
                    }
                    break;
                }
                case Scene::Noise:
                    c = {255 * random.uniform(), 255 * random.uniform(), 255 * random.uniform()};
                    break;
                case Scene::Photo: {
                    // Sky, a sunlit disc, a striped poster, a wavy band and sensor noise.
                    c = {90 + 60 * fy, 140 + 50 * fy, 220 - 40 * fy};
                    const double dx = fx - 0.3;
                    const double dy = fy - 0.35;
                    // A disc of radius about 0.17 centred at (0.3, 0.35) in normalised
                    // coordinates, so it is stretched on frames that are not square.
                    if (dx * dx + dy * dy < 0.03) {
                        c = {230, 180 - 120 * dy, 60};
                    }
                    if (fx > 0.55 && fx < 0.9 && fy > 0.2 && fy < 0.6) {
                        // Stripes three pixels wide, overriding the sky and the disc inside the
                        // rectangle.
                        const bool stripe = (x / 3) % 2 == 0;
                        c = stripe ? Rgb{200, 40, 50} : Rgb{240, 240, 230};
                    }
                    if (fy > 0.7) {
                        const double wave = std::sin(x * 0.15 + 3 * std::sin(y * 0.05));
                        c = {70 + 40 * wave, 120 + 50 * wave, 60 + 20 * wave};
                    }
                    // The same grain goes into all three channels, so it shows mostly in luma; its
                    // standard deviation is 3.
                    const double grain = 3 * random.gaussian();
                    c = {c.r + grain, c.g + grain, c.b + grain};
                    break;
                }
                case Scene::Checker: {
                    // v flips on every pixel. The red and blue halving flips on 2 x 2 blocks, so
                    // the chroma carries detail as well as the luma.
                    const double v = (x + y) % 2 == 0 ? 255 : 0;
                    const bool block = ((x / 2) + (y / 2)) % 2 == 0;
                    c = {block ? v : 0.5 * v, v, block ? 0.5 * v : v};
                    break;
                }
            }
        }
    }
    store(p, rgb);
    return p;
}

// Renders through the simulated camera's own renderer; the measurements it fills are discarded.
Picture422 MakeCameraScene(uint32_t width, uint32_t height, uint32_t frame) {
    sim::RenderSettings settings;
    settings.scene = sim::Scene::Natural;
    settings.frameIndex = frame;
    settings.windowWidth = width;
    settings.windowHeight = height;
    settings.noise = sim::SceneRenderer::defaultNoise(sim::Scene::Natural);
    Picture422 picture;
    sim::FrameMeasurements measured;
    sim::SceneRenderer::render(settings, picture, measured);
    return picture;
}

std::vector<uint8_t> EncodeJpeg(const Picture422& picture, const QuantTables& tables) {
    sim::FrameEncoder encoder;
    return encoder.EncodeFile(picture, tables);
}

std::vector<uint8_t> ExtractScan(std::span<const uint8_t> jpeg) {
    return sim::FrameEncoder::ExtractScan(jpeg);
}

std::span<const uint8_t> WorkFrame::DecoderInput() const {
    // With frameSize = slot + 2 and slot = 56 + scan + 56, the length is kSize + scan + 2: the
    // header, the scan and the first two trailer bytes.
    return std::span<const uint8_t>(buffer).first(JpegHeader::kSize + frameSize - 112);
}

std::span<uint8_t> WorkFrame::DecoderInput() {
    return std::span<uint8_t>(buffer).first(JpegHeader::kSize + frameSize - 112);
}

WorkFrame MakeWorkFrame(std::span<const uint8_t> scan, const QuantTables& tables, uint32_t width,
                        uint32_t height, std::span<const uint8_t> trailer) {
    // The slot: the bridge header before the frame, the scan, the header after it.
    std::vector<uint8_t> slot(kBridgeHeaderSize, 0xA5);
    slot.insert(slot.end(), scan.begin(), scan.end());
    std::array<uint8_t, kBridgeHeaderSize> tail{};
    // The trailer is cut to, or zero-padded up to, 56 bytes.
    std::copy_n(trailer.begin(), std::min(trailer.size(), tail.size()), tail.begin());
    slot.insert(slot.end(), tail.begin(), tail.end());

    WorkFrame frame;
    // The buffer ends exactly at the end of the slot, so the scan starts at kSlotOffset +
    // kBridgeHeaderSize (533 + 56 = 589).
    frame.buffer.assign(kSlotOffset + slot.size(), 0);
    std::copy(slot.begin(), slot.end(), frame.buffer.begin() + kSlotOffset);
    // The header is written after the slot copy, into the same buffer.
    JpegHeader::WriteHeader(frame.buffer, tables.luma, tables.chroma, width, height);
    // Example: a 1000-byte scan gives a slot of 1112 and a frameSize of 1114. DecoderInput then
    // spans 589 + 1114 - 112 = 1591 bytes.
    frame.frameSize = static_cast<uint32_t>(slot.size() + 2);
    return frame;
}

std::vector<uint8_t> MakeJpegFile(std::span<const uint8_t> scan, const QuantTables& tables,
                                  uint32_t width, uint32_t height) {
    std::vector<uint8_t> file(JpegHeader::kSize);
    JpegHeader::WriteHeader(file, tables.luma, tables.chroma, width, height);
    // This is the only change to the template header. The appended 0xFF 0xD9 is the EOI marker.
    file[JpegHeader::kSpectralEndOffset] = 63;
    file.insert(file.end(), scan.begin(), scan.end());
    file.push_back(0xFF);
    file.push_back(0xD9);
    return file;
}

// The error manager lives next to cinfo so its jump buffer outlives each decode. rows hold one
// band of raw samples per component, and bgrRows holds the output row pointers.
struct ReferenceDecoder::State {
    jpeg_decompress_struct cinfo;
    sim::JpegErrorManager error;
    std::vector<uint8_t> rows[3];
    std::vector<JSAMPROW> bgrRows;
};

ReferenceDecoder::ReferenceDecoder() : state_(std::make_unique<State>()) {
    // libjpeg requires the error handler to be installed before jpeg_create_decompress, which may
    // already report errors.
    state_->error.attach(reinterpret_cast<j_common_ptr>(&state_->cinfo));
    jpeg_create_decompress(&state_->cinfo);
}

ReferenceDecoder::~ReferenceDecoder() {
    jpeg_destroy_decompress(&state_->cinfo);
}

bool ReferenceDecoder::DecodeRaw(std::span<const uint8_t> jpeg, Picture422* out) {
    jpeg_decompress_struct& cinfo = state_->cinfo;
    // A libjpeg error jumps back here. The message is kept and the decompressor is aborted so that
    // the next call can reuse it.
    if (setjmp(state_->error.jump) != 0) {
        error_ = state_->error.message;
        jpeg_abort_decompress(&cinfo);
        return false;
    }
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.num_components != 3 || cinfo.comp_info[0].h_samp_factor != 2 ||
        cinfo.comp_info[0].v_samp_factor != 1) {
        error_ = "not 4:2:2";
        jpeg_abort_decompress(&cinfo);
        return false;
    }
    // In raw mode, each jpeg_read_raw_data call must supply one iMCU row. With a luma vertical
    // factor of 1 that is 8 rows per component.
    cinfo.raw_data_out = TRUE;
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.out_color_space = JCS_YCbCr;
    jpeg_start_decompress(&cinfo);
    const uint32_t width = cinfo.output_width;
    const uint32_t height = cinfo.output_height;
    // libjpeg writes whole blocks, so the buffers use padded widths. At width 17 that is ceil(34 /
    // 16) = 3 luma blocks (24 samples) and 2 chroma blocks (16 samples), while ChromaWidth is 9.
    const uint32_t lumaWidth = cinfo.comp_info[0].width_in_blocks * 8;
    const uint32_t chromaWidth = cinfo.comp_info[1].width_in_blocks * 8;
    out->width = width;
    out->height = height;
    out->y.resize(size_t{width} * height);
    out->cb.resize(size_t{out->ChromaWidth()} * height);
    out->cr.resize(out->cb.size());
    state_->rows[0].resize(size_t{lumaWidth} * 8);
    state_->rows[1].resize(size_t{chromaWidth} * 8);
    state_->rows[2].resize(size_t{chromaWidth} * 8);
    JSAMPROW pointers[3][8];
    for (int r = 0; r < 8; ++r) {
        pointers[0][r] = state_->rows[0].data() + size_t{lumaWidth} * r;
        pointers[1][r] = state_->rows[1].data() + size_t{chromaWidth} * r;
        pointers[2][r] = state_->rows[2].data() + size_t{chromaWidth} * r;
    }
    JSAMPARRAY planes[3] = {pointers[0], pointers[1], pointers[2]};
    // Without padding the samples can go straight to the output. 640 x 480 qualifies (640 and 320
    // wide). 100 x 75 does not, because its height is not a multiple of 8 and its widths are
    // padded.
    if (width == lumaWidth && height % 8 == 0 && out->ChromaWidth() == chromaWidth) {
        // Whole MCUs: straight into the output planes, as an application would.
        for (uint32_t top = 0; top < height; top += 8) {
            for (uint32_t r = 0; r < 8; ++r) {
                // planes points at the pointers arrays, so re-aiming these rows redirects the next
                // read.
                pointers[0][r] = out->y.data() + size_t{top + r} * width;
                pointers[1][r] = out->cb.data() + size_t{top + r} * chromaWidth;
                pointers[2][r] = out->cr.data() + size_t{top + r} * chromaWidth;
            }
            jpeg_read_raw_data(&cinfo, planes, 8);
        }
        jpeg_finish_decompress(&cinfo);
        return true;
    }
    // Each band is decoded into scratch buffers, then only the rows and columns inside the picture
    // are copied. At height 75, the last band (top 72) copies rows 72 to 74.
    for (uint32_t top = 0; top < height; top += 8) {
        jpeg_read_raw_data(&cinfo, planes, 8);
        for (uint32_t r = 0; r < 8 && top + r < height; ++r) {
            std::memcpy(out->y.data() + size_t{top + r} * width, pointers[0][r], width);
            std::memcpy(out->cb.data() + size_t{top + r} * out->ChromaWidth(), pointers[1][r],
                        out->ChromaWidth());
            std::memcpy(out->cr.data() + size_t{top + r} * out->ChromaWidth(), pointers[2][r],
                        out->ChromaWidth());
        }
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

bool ReferenceDecoder::DecodeBgrBottomUp(std::span<const uint8_t> jpeg, uint8_t* out,
                                         size_t capacity) {
    jpeg_decompress_struct& cinfo = state_->cinfo;
    if (setjmp(state_->error.jump) != 0) {
        error_ = state_->error.message;
        jpeg_abort_decompress(&cinfo);
        return false;
    }
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    const size_t stride = size_t{cinfo.output_width} * 3;
    // The output size is known only after jpeg_start_decompress, so the capacity check comes after
    // it.
    if (stride * cinfo.output_height > capacity) {
        error_ = "output too small";
        jpeg_abort_decompress(&cinfo);
        return false;
    }
    state_->bgrRows.resize(cinfo.output_height);
    for (uint32_t r = 0; r < cinfo.output_height; ++r) {
        // Scanline 0 goes to the last row. At height 480 it lands at out + 479 * stride.
        state_->bgrRows[r] = out + (cinfo.output_height - 1 - r) * stride;
    }
    // jpeg_read_scanlines may return fewer rows than requested, so the loop continues from
    // output_scanline.
    while (cinfo.output_scanline < cinfo.output_height) {
        jpeg_read_scanlines(&cinfo, state_->bgrRows.data() + cinfo.output_scanline,
                            cinfo.output_height - cinfo.output_scanline);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

I420Difference CompareI420With422(const uint8_t* y, ptrdiff_t strideY, const uint8_t* u,
                                  const uint8_t* v, ptrdiff_t strideUV,
                                  const Picture422& reference) {
    auto compare = [](const uint8_t* ours, ptrdiff_t stride, const std::vector<uint8_t>& theirs,
                      uint32_t width, uint32_t rows, uint32_t rowStep) {
        PlaneDifference d;
        uint64_t sum = 0;
        for (uint32_t r = 0; r < rows; ++r) {
            for (uint32_t x = 0; x < width; ++x) {
                // Our rows use the caller's stride. The reference rows are tight and stepped by
                // rowStep, so a step of 2 reads only the reference's even chroma rows.
                const int diff = std::abs(int{ours[r * stride + x]} -
                                          int{theirs[size_t{r * rowStep} * width + x]});
                d.maxAbs = std::max(d.maxAbs, diff);
                sum += static_cast<uint64_t>(diff);
            }
        }
        d.meanAbs = static_cast<double>(sum) / (static_cast<double>(width) * rows);
        return d;
    };
    I420Difference result;
    result.y = compare(y, strideY, reference.y, reference.width, reference.height, 1);
    // One I420 chroma row per two picture rows, rounded up. A height of 75 gives 38 rows, reading
    // reference rows 0, 2, …, 74.
    const uint32_t chromaRows = (reference.height + 1) / 2;
    result.u = compare(u, strideUV, reference.cb, reference.ChromaWidth(), chromaRows, 2);
    result.v = compare(v, strideUV, reference.cr, reference.ChromaWidth(), chromaRows, 2);
    return result;
}

}  // namespace vxcam::jpegtest
