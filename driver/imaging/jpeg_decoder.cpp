#include "imaging/jpeg_decoder.h"

#include <algorithm>
#include <cstring>

#include "imaging/huffman_table.h"
#include "imaging/jpeg_tables.h"

namespace vxcam {

namespace {

constexpr uint32_t kSoi = 0xD8;
constexpr uint32_t kEoi = 0xD9;
constexpr uint32_t kSos = 0xDA;
constexpr uint32_t kDqt = 0xDB;
constexpr uint32_t kDht = 0xC4;
constexpr uint32_t kDri = 0xDD;
constexpr uint32_t kSoiSearch = 512;

// Zigzag order with 16 extra entries: a corrupt run can move k up to 63 + 15 before the block
// is found bad, and those stores land on coefficient 63 of the (discarded) block instead of
// outside it.
constexpr std::array<uint8_t, 80> kNaturalPadded = [] {
    std::array<uint8_t, 80> order{};
    for (size_t k = 0; k < order.size(); ++k) {
        order[k] = k < 64 ? jpeg::kNaturalOrder[k] : 63;
    }
    return order;
}();

bool isStartOfFrame(uint32_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != kDht && marker != 0xC8 &&
           marker != 0xCC;
}

// Markers no stream of this decoder may contain: TEM, JPG, DAC, RSTn, DRI.
bool isRefusedMarker(uint32_t marker) {
    return marker == 0x01 || marker == 0xC8 || marker == 0xCC ||
           (marker >= 0xD0 && marker <= 0xD7) || marker == kDri;
}

// One block (T.81 F.2.2): the DC difference, then the AC coefficients into their natural
// positions. False on data no valid stream contains: a code that is no code of the table, a
// run past coefficient 63, a zero run of 16 from k >= 49.
inline bool decodeBlock(BitReader& bits, const HuffmanTable& dc, const HuffmanTable& ac,
                        int32_t& predictor, int16_t* block, bool* hasAc) {
    constexpr int kLook = HuffmanTable::kLookBits;
    bits.Fill();
    uint32_t entry = dc.lookup[bits.Peek(kLook)];
    if (entry < 0x100) {
        entry = dc.DecodeLong(bits.Peek(16));
        if (entry == 0) {
            return false;
        }
    }
    bits.Skip(static_cast<int>(entry >> 8));
    const int dcSize = static_cast<int>(entry & 0x0F);
    if (dcSize != 0) {
        predictor += ExtendAmplitude(bits.Take(dcSize), dcSize);
    }
    block[0] = static_cast<int16_t>(predictor);

    int k = 1;
    while (k < 64) {
        bits.Fill();
        const uint32_t look = bits.Peek(kLook);
        const int32_t fast = ac.fastAc[look];
        if (fast != 0) {
            k += (fast >> 8) & 0xFF;
            bits.Skip(fast & 0xFF);
            block[kNaturalPadded[static_cast<size_t>(k)]] = static_cast<int16_t>(fast >> 16);
            ++k;
            continue;
        }
        uint32_t symbol = ac.lookup[look];
        if (symbol < 0x100) {
            symbol = ac.DecodeLong(bits.Peek(16));
            if (symbol == 0) {
                return false;
            }
        }
        bits.Skip(static_cast<int>(symbol >> 8));
        const int run = static_cast<int>(symbol >> 4) & 0x0F;
        const int size = static_cast<int>(symbol & 0x0F);
        if (size != 0) {
            k += run;
            block[kNaturalPadded[static_cast<size_t>(k)]] =
                static_cast<int16_t>(ExtendAmplitude(bits.Take(size), size));
            ++k;
        } else if (run == 15) {
            if (k >= 49) {
                return false;
            }
            k += 16;
        } else {
            break;  // end of block
        }
    }
    *hasAc = k > 1;
    return k <= 64;
}

// Copies the top-left `columns` x `rows` of an 8-wide sample block.
void copyClipped(const uint8_t* block, uint8_t* out, ptrdiff_t stride, uint32_t columns,
                 uint32_t rows) {
    for (uint32_t r = 0; r < rows; ++r) {
        std::memcpy(out + static_cast<ptrdiff_t>(r) * stride, block + 8 * r, columns);
    }
}

void fillBlock(uint8_t* out, ptrdiff_t stride, uint8_t value, int rows) {
    uint64_t pattern = 0x0101010101010101ULL * value;
    for (int r = 0; r < rows; ++r) {
        std::memcpy(out + r * stride, &pattern, 8);
    }
}

}  // namespace

JpegDecoder::JpegDecoder() : kernels_(&idct::KernelsFor(idct::PreferredPath())) {
    std::memset(blocks_, 0, sizeof blocks_);
    std::memset(quant_, 0, sizeof quant_);
}

bool JpegDecoder::Fail(JpegError error) {
    if (error_ == JpegError::None) {
        error_ = error;
    }
    return false;
}

uint32_t JpegDecoder::ReadByte() {
    if (position_ < end_) {
        return *position_++;
    }
    return (filler_++ & 1) == 0 ? 0xFF : kEoi;
}

uint32_t JpegDecoder::ReadWord() {
    const uint32_t high = ReadByte();
    return high << 8 | ReadByte();
}

// The next marker code: bytes up to an FF are passed over, then fill bytes FF. Past the end of
// the input this finds EOI.
uint32_t JpegDecoder::NextMarker() {
    uint32_t byte = ReadByte();
    while (byte != 0xFF) {
        byte = ReadByte();
    }
    while (byte == 0xFF) {
        byte = ReadByte();
    }
    return byte;
}

bool JpegDecoder::SkipSegment() {
    const uint32_t length = ReadWord();
    if (length < 2) {
        return Fail(JpegError::SegmentLength);
    }
    const size_t skip = std::min<size_t>(length - 2, static_cast<size_t>(end_ - position_));
    position_ += skip;
    return true;
}

// DQT (T.81 B.2.4.1). Entries are taken as bytes whatever the precision nibble says and stored
// prescaled for the scaled inverse DCT.
bool JpegDecoder::ReadQuantTables() {
    const uint32_t length = ReadWord();
    if (length < 2) {
        return Fail(JpegError::DqtLength);
    }
    uint32_t remaining = length - 2;
    if (remaining > static_cast<size_t>(end_ - position_)) {
        return Fail(JpegError::DqtShort);  // the segment runs past the input
    }
    while (remaining > 0) {
        if (remaining < 65) {
            return Fail(JpegError::DqtShort);
        }
        const uint32_t table = ReadByte() & 0x0F;
        if (table > 3) {
            return Fail(JpegError::DqtTableIndex);
        }
        for (size_t k = 0; k < 64; ++k) {
            const size_t z = jpeg::kNaturalOrder[k];
            const int32_t q = static_cast<int32_t>(ReadByte());
            quant_[table][z] = static_cast<int16_t>((q * jpeg::kAanScale[z] + 2048) >> 12);
        }
        quantDefined_[table] = true;
        remaining -= 65;
    }
    return true;
}

// SOF0 / SOF1 (T.81 B.2.2), then the one component layout this decoder handles.
bool JpegDecoder::ReadFrameHeader() {
    const uint32_t length = ReadWord();
    if (ReadByte() != 8) {
        return Fail(JpegError::Precision);
    }
    const uint32_t height = ReadWord();
    const uint32_t width = ReadWord();
    if (height == 0 || height > std::min(kMaxHeight, planes_.height)) {
        return Fail(JpegError::Height);
    }
    if (width == 0 || width > std::min(kMaxWidth, planes_.width)) {
        return Fail(JpegError::Width);
    }
    const uint32_t count = ReadByte();
    if (count > 3) {
        return Fail(JpegError::ComponentCount);
    }
    if (length != 8 + 3 * count) {
        return Fail(JpegError::SofLength);
    }
    for (uint32_t i = 0; i < count; ++i) {
        Component& c = components_[i];
        c.id = ReadByte();
        const uint32_t sampling = ReadByte();
        c.h = sampling >> 4;
        c.v = sampling & 0x0F;
        c.table = ReadByte();
    }
    // The MCU is hard-wired as Y0 Y1 Cb Cr, so the frame must say exactly that.
    if (count != 3 || components_[0].h != 2 || components_[0].v != 1 ||
        components_[1].h != 1 || components_[1].v != 1 || components_[2].h != 1 ||
        components_[2].v != 1) {
        return Fail(JpegError::Unsupported);
    }
    width_ = width;
    height_ = height;
    componentCount_ = count;
    mcusPerRow_ = ((width + 7) / 8 + 1) / 2;
    mcuRows_ = (height + 7) / 8;
    if (4 * mcusPerRow_ > kMaxBlocksPerRow) {
        return Fail(JpegError::TooManyBlocks);
    }
    return true;
}

// SOS (T.81 B.2.3). The table selectors are not used: the luma blocks always take the annex K
// luminance tables and the chroma blocks the chrominance tables.
bool JpegDecoder::ReadScanHeader() {
    const uint32_t length = ReadWord();
    const uint32_t count = ReadByte();
    if (count < 1 || count > 4 || length != 6 + 2 * count) {
        return Fail(JpegError::SosLength);
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = ReadByte();
        ReadByte();  // table selectors
        bool known = false;
        for (uint32_t c = 0; c < componentCount_; ++c) {
            known = known || components_[c].id == id;
        }
        if (!known) {
            return Fail(JpegError::SosComponent);
        }
    }
    ReadByte();  // Ss
    ReadByte();  // Se
    ReadByte();  // Ah, Al
    // Blocks 0 and 1 are dequantised with table 0 and blocks 2 and 3 with table 1 whatever
    // the components name, so those two must exist as well as the components' own.
    bool defined = quantDefined_[0] && quantDefined_[1];
    for (uint32_t c = 0; c < componentCount_; ++c) {
        defined = defined && components_[c].table < 4 && quantDefined_[components_[c].table];
    }
    if (!defined) {
        return Fail(JpegError::MissingTable);
    }
    return true;
}

bool JpegDecoder::Open() {
    quantDefined_ = {};
    predictors_ = {};
    row_ = 0;
    width_ = 0;
    height_ = 0;
    componentCount_ = 0;

    const uint32_t first = ReadByte();
    uint32_t previous = ReadByte();
    if (first != 0xFF || previous != kSoi) {
        bool found = false;
        for (uint32_t i = 0; i < kSoiSearch && position_ < end_ && !found; ++i) {
            const uint32_t byte = *position_++;
            found = previous == 0xFF && byte == kSoi;
            previous = byte;
        }
        if (!found) {
            return Fail(JpegError::NoSoi);
        }
    }
    // Bounded by the input: every pass takes at least one byte, and past the end the marker
    // reader finds EOI.
    for (;;) {
        const uint32_t marker = NextMarker();
        if (marker == 0xC0 || marker == 0xC1) {
            return ReadFrameHeader();
        }
        if (marker == 0xC2 || marker == 0xC9) {
            return Fail(JpegError::Progressive);
        }
        if (isStartOfFrame(marker) || marker == kSoi || marker == kEoi || marker == kSos) {
            return Fail(JpegError::Unsupported);
        }
        if (isRefusedMarker(marker)) {
            return Fail(JpegError::UnexpectedMarker);
        }
        if (!(marker == kDqt ? ReadQuantTables() : SkipSegment())) {
            return false;
        }
    }
}

bool JpegDecoder::BeginScan() {
    if (error_ != JpegError::None) {
        return false;
    }
    for (;;) {
        const uint32_t marker = NextMarker();
        if (marker == kSos) {
            break;
        }
        if (marker == kEoi || marker == kSoi || isStartOfFrame(marker) ||
            isRefusedMarker(marker)) {
            return Fail(JpegError::UnexpectedMarker);
        }
        if (!(marker == kDqt ? ReadQuantTables() : SkipSegment())) {
            return false;
        }
    }
    if (!ReadScanHeader()) {
        return false;
    }
    bits_.Start(position_, end_);
    return true;
}

bool JpegDecoder::DecodeMcu(BitReader& bits, bool* hasAc) {
    return decodeBlock(bits, kDcLuminanceTable, kAcLuminanceTable, predictors_[0], blocks_,
                       &hasAc[0]) &&
           decodeBlock(bits, kDcLuminanceTable, kAcLuminanceTable, predictors_[0],
                       blocks_ + 64, &hasAc[1]) &&
           decodeBlock(bits, kDcChrominanceTable, kAcChrominanceTable, predictors_[1],
                       blocks_ + 128, &hasAc[2]) &&
           decodeBlock(bits, kDcChrominanceTable, kAcChrominanceTable, predictors_[2],
                       blocks_ + 192, &hasAc[3]);
}

// Inverse DCT of the MCU's blocks straight into the planes: luma rows 0..7, chroma rows 0, 2,
// 4, 6 (the odd ones are dropped). MCUs at the right or bottom edge go through a small block
// buffer and are clipped to the frame, so that nothing lands beyond the frame's width or
// height and a width that is no multiple of 16 does not shift the rows.
void JpegDecoder::OutputMcu(uint32_t mcu, const bool* hasAc) {
    const uint32_t x = 16 * mcu;
    const uint32_t y = 8 * row_;
    uint8_t* const outY = planes_.y + static_cast<ptrdiff_t>(y) * planes_.strideY + x;
    uint8_t* const outU = planes_.u + static_cast<ptrdiff_t>(y / 2) * planes_.strideUV + x / 2;
    uint8_t* const outV = planes_.v + static_cast<ptrdiff_t>(y / 2) * planes_.strideUV + x / 2;
    const idct::PairFunction transform = kernels_->pair;

    if (x + 16 <= width_ && y + 8 <= height_) {
        if (!hasAc[0] && !hasAc[1]) {
            fillBlock(outY, planes_.strideY, idct::DcOnlySample(blocks_[0], quant_[0][0]), 8);
            fillBlock(outY + 8, planes_.strideY,
                      idct::DcOnlySample(blocks_[64], quant_[0][0]), 8);
            blocks_[0] = 0;
            blocks_[64] = 0;
        } else {
            transform(blocks_, quant_[0], outY, outY + 8, planes_.strideY, false);
        }
        if (!hasAc[2] && !hasAc[3]) {
            fillBlock(outU, planes_.strideUV, idct::DcOnlySample(blocks_[128], quant_[1][0]),
                      4);
            fillBlock(outV, planes_.strideUV, idct::DcOnlySample(blocks_[192], quant_[1][0]),
                      4);
            blocks_[128] = 0;
            blocks_[192] = 0;
        } else {
            transform(blocks_ + 128, quant_[1], outU, outV, planes_.strideUV, true);
        }
        return;
    }

    alignas(16) uint8_t samples[4][64];
    transform(blocks_, quant_[0], samples[0], samples[1], 8, false);
    transform(blocks_ + 128, quant_[1], samples[2], samples[3], 8, true);
    const uint32_t rows = std::min<uint32_t>(8, height_ - y);
    const uint32_t columns = width_ - x;  // 1..15
    copyClipped(samples[0], outY, planes_.strideY, std::min<uint32_t>(8, columns), rows);
    if (columns > 8) {
        copyClipped(samples[1], outY + 8, planes_.strideY, std::min<uint32_t>(8, columns - 8),
                    rows);
    }
    const uint32_t chromaColumns = std::min<uint32_t>(8, (width_ + 1) / 2 - x / 2);
    const uint32_t chromaRows = (rows + 1) / 2;
    copyClipped(samples[2], outU, planes_.strideUV, chromaColumns, chromaRows);
    copyClipped(samples[3], outV, planes_.strideUV, chromaColumns, chromaRows);
}

int JpegDecoder::DecodeRow() {
    if (error_ != JpegError::None) {
        return -1;
    }
    BitReader bits = bits_;  // kept in registers for the row
    for (uint32_t mcu = 0; mcu < mcusPerRow_; ++mcu) {
        bool hasAc[4];
        const bool decoded = DecodeMcu(bits, hasAc);
        if (bits.PaddingConsumed() || (!decoded && bits.NearPadding())) {
            // The scan ended (or hit a marker) before this MCU was complete.
            Fail(JpegError::InputExhausted);
            return -227;
        }
        if (!decoded) {
            Fail(JpegError::CorruptData);
            return -227;
        }
        OutputMcu(mcu, hasAc);
    }
    bits_ = bits;
    if (row_ + 1 == mcuRows_) {
        // The scan must be used up exactly: the two bytes after it stand where EOI would be.
        if (bits.BytesLeft() != 2) {
            Fail(JpegError::InputExhausted);
            return -227;
        }
        return 1;
    }
    ++row_;
    return 0;
}

void JpegDecoder::Close() {
    // Nothing is held between frames except the preallocated buffers; the coefficient blocks
    // are left zero for the next frame.
    std::memset(blocks_, 0, sizeof blocks_);
    position_ = end_;
}

bool JpegDecoder::Decode(std::span<const uint8_t> input, const PlaneBuffer& planes) {
    error_ = JpegError::None;
    begin_ = input.data();
    position_ = begin_;
    end_ = begin_ + input.size();
    filler_ = 0;
    planes_ = planes;
    // The usable size is what every plane can take.
    if (planes.y == nullptr || planes.u == nullptr || planes.v == nullptr) {
        planes_.width = 0;
        planes_.height = 0;
    }
    planes_.width = std::min<uint64_t>(
        {planes_.width, static_cast<uint64_t>(std::max<ptrdiff_t>(planes.strideY, 0)),
         2 * static_cast<uint64_t>(std::max<ptrdiff_t>(planes.strideUV, 0))});

    const bool ok = Open() && BeginScan() && [this] {
        for (uint32_t row = 0; row < mcuRows_; ++row) {
            const int result = DecodeRow();
            if (result != 0) {
                return result == 1;
            }
        }
        return false;
    }();
    Close();
    return ok && error_ == JpegError::None;
}

}  // namespace vxcam
