/*
 * Compresses a 4:2:2 picture with libjpeg in raw-data mode into a malloc'd memory buffer, using
 * the caller's quantisation tables, and copies the result into a vector. The libjpeg object, its
 * error handler and three strip buffers live in State and are reused on every call. Any libjpeg
 * error longjmps back to the setjmp in EncodeFile, which returns an empty vector. ExtractScan
 * walks the marker segments to find the scan, and EncodeScan chains the two calls.
 */
#include "frame_encoder.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdlib>

#include "jpeg_error_manager.h"

namespace vxcam::sim {
namespace {

// Natural (row-major) position of zigzag index k.
constexpr std::array<uint8_t, 64> kNaturalOrder = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};


}  // namespace

// Held behind a pointer so that cinfo's address stays fixed, because the error manager and libjpeg
// both refer back to it.
struct FrameEncoder::State {
    jpeg_compress_struct cinfo;
    JpegErrorManager error;
    std::vector<uint8_t> rows[3];
};

FrameEncoder::FrameEncoder() : state_(std::make_unique<State>()) {
    state_->error.attach(reinterpret_cast<j_common_ptr>(&state_->cinfo));
    jpeg_create_compress(&state_->cinfo);
}

FrameEncoder::~FrameEncoder() { jpeg_destroy_compress(&state_->cinfo); }

std::vector<uint8_t> FrameEncoder::EncodeFile(const Picture422& picture, const QuantTables& tables) {
    if (picture.width == 0 || picture.height == 0) {
        return {};
    }
    jpeg_compress_struct& cinfo = state_->cinfo;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // A nonzero return means error_exit jumped here. The output buffer may already exist, so it is
    // freed.
    if (setjmp(state_->error.jump) != 0) {
        jpeg_abort_compress(&cinfo);
        std::free(out);
        std::fprintf(stderr, "FrameEncoder: %s\n", state_->error.message);
        return {};
    }
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = picture.width;
    cinfo.image_height = picture.height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_YCbCr;
    // Defaults come first because jpeg_set_defaults resets the sampling factors that follow.
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, JCS_YCbCr);
    // Y sampled 2 x 1 against 1 x 1 chroma makes each MCU 16 x 8 pixels, which is why rows are
    // padded to a multiple of 16.
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 1;
    for (int c = 1; c < 3; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    unsigned int luma[64];
    unsigned int chroma[64];
    // The tables arrive in zigzag order, and jpeg_add_quant_table expects natural order.
    for (size_t k = 0; k < 64; ++k) {
        luma[kNaturalOrder[k]] = std::max<unsigned>(1, tables.luma[k]);
        chroma[kNaturalOrder[k]] = std::max<unsigned>(1, tables.chroma[k]);
    }
    // A scale of 100 keeps each entry as given, and TRUE limits each entry to 255 for baseline.
    jpeg_add_quant_table(&cinfo, 0, luma, 100, TRUE);
    jpeg_add_quant_table(&cinfo, 1, chroma, 100, TRUE);
    cinfo.optimize_coding = FALSE;
    cinfo.restart_interval = 0;
    cinfo.write_JFIF_header = FALSE;
    cinfo.write_Adobe_marker = FALSE;
    cinfo.dct_method = JDCT_ISLOW;
    // In raw mode the caller supplies already-subsampled planes, with max_v_samp_factor x 8 = 8
    // rows per jpeg_write_raw_data call.
    cinfo.raw_data_in = TRUE;
    jpeg_start_compress(&cinfo, TRUE);

    // Eight rows per call; rows and columns padded by repeating the edge.
    const uint32_t lumaWidth = (picture.width + 15) / 16 * 16;
    // Width 100 gives 112 luminance columns and 56 chroma columns per buffered row.
    const uint32_t chromaWidth = lumaWidth / 2;
    std::vector<uint8_t>* rows = state_->rows;
    rows[0].resize(size_t{lumaWidth} * 8);
    rows[1].resize(size_t{chromaWidth} * 8);
    rows[2].resize(size_t{chromaWidth} * 8);
    JSAMPROW pointers[3][8];
    for (int r = 0; r < 8; ++r) {
        pointers[0][r] = rows[0].data() + size_t{lumaWidth} * r;
        pointers[1][r] = rows[1].data() + size_t{chromaWidth} * r;
        pointers[2][r] = rows[2].data() + size_t{chromaWidth} * r;
    }
    JSAMPARRAY planes[3] = {pointers[0], pointers[1], pointers[2]};
    const uint32_t cw = picture.ChromaWidth();
    for (uint32_t top = 0; top < picture.height; top += 8) {
        for (uint32_t r = 0; r < 8; ++r) {
            // Repeats the last row to fill the final strip: with height 100 the strip at 96 reads
            // rows 96..99 and then row 99 four more times.
            const uint32_t y = std::min(top + r, picture.height - 1);
            const uint8_t* ySource = picture.y.data() + size_t{y} * picture.width;
            std::copy_n(ySource, picture.width, pointers[0][r]);
            std::fill(pointers[0][r] + picture.width, pointers[0][r] + lumaWidth, ySource[picture.width - 1]);
            for (int c = 1; c < 3; ++c) {
                const uint8_t* source = (c == 1 ? picture.cb : picture.cr).data() + size_t{y} * cw;
                std::copy_n(source, cw, pointers[c][r]);
                std::fill(pointers[c][r] + cw, pointers[c][r] + chromaWidth, source[cw - 1]);
            }
        }
        jpeg_write_raw_data(&cinfo, planes, 8);
    }
    jpeg_finish_compress(&cinfo);
    // jpeg_mem_dest allocated the buffer with malloc, so it is copied and then released with free.
    std::vector<uint8_t> file(out, out + outSize);
    std::free(out);
    return file;
}

std::vector<uint8_t> FrameEncoder::EncodeScan(const Picture422& picture, const QuantTables& tables) {
    // A failed encode yields an empty file, and ExtractScan then yields an empty scan.
    return ExtractScan(EncodeFile(picture, tables));
}

// Starts past SOI. Each segment is FF, a marker and a big-endian length that counts its own two
// bytes. For example, SOS at offset 600 with length 12 puts the scan at 614, and the last two
// bytes are dropped as EOI. Input that breaks this layout returns empty.
std::vector<uint8_t> FrameEncoder::ExtractScan(std::span<const uint8_t> jpeg) {
    size_t i = 2;
    while (i + 4 <= jpeg.size()) {
        if (jpeg[i] != 0xFF) {
            return {};
        }
        const uint8_t marker = jpeg[i + 1];
        const size_t length = size_t{jpeg[i + 2]} << 8 | jpeg[i + 3];
        if (marker == 0xDA) {
            const size_t begin = i + 2 + length;
            if (jpeg.size() < begin + 2) {
                return {};
            }
            return {jpeg.begin() + static_cast<ptrdiff_t>(begin), jpeg.end() - 2};
        }
        i += 2 + length;
    }
    return {};
}

}  // namespace vxcam::sim
