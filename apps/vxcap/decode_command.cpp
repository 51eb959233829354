/*
 * Converts either a baseline JPEG or a driver snapshot file into a 24-bit BMP or raw I420.
 * runDecode reads the file and hands its bytes to decodeBytes, which first tests for the snapshot
 * header; parseSnapshot validates it, and convertSnapshot copies or converts the frame. Any other
 * input must have a JPEG start marker. frameIsBaseline and huffmanTablesAreStandard walk its
 * segments before the scan. Bytes after the last end marker are dropped, and JpegDecoder decodes
 * into a plane buffer sized for its largest image. The result goes through bmpFile or I420Copy to
 * the output file.
 */
#include "decode_command.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap_file.h"
#include "imaging/jpeg_decoder.h"
#include "imaging/jpeg_error.h"
#include "imaging/jpeg_tables.h"
#include "imaging/pixel_planes.h"

namespace {

using namespace vxcam;

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Inputs above 16 MiB are refused: readFile stops taking chunks once the buffer passes this size
// and then reports failure, while a file of exactly 16 MiB still passes.
constexpr size_t kMaxInput = 16 * 1024 * 1024;

void usage() {
    std::fprintf(stderr,
                 "usage: vxcap decode [--i420] IN OUT\n"
                 "  IN is a baseline JPEG or a snapshot file written by the driver\n"
                 "  decodes IN (baseline JPEG, 4:2:2, standard Huffman tables, at most 640 x 480)\n"
                 "  with the driver's decoder and writes OUT as a 24-bit BMP, or as raw I420\n"
                 "  (Y, then U, then V) with --i420\n");
}

// Reads the whole file in 64 KiB chunks, replacing what bytes held. Returns false when the file
// cannot be opened, a read error occurs or the contents exceed kMaxInput; bytes may then hold a
// partial read.
bool readFile(const char* path, std::vector<uint8_t>* bytes) {
    std::FILE* in = std::fopen(path, "rb");
    if (in == nullptr) {
        return false;
    }
    bytes->clear();
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0 && bytes->size() <= kMaxInput) {
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    const bool ok = std::ferror(in) == 0 && bytes->size() <= kMaxInput;
    std::fclose(in);
    return ok;
}

// Maps a DHT table's class-and-id byte (high nibble 0 for DC, 1 for AC; low nibble the table id)
// to the annex K table it must equal. Only ids 0 and 1 have one; any other byte gives nullptr,
// which huffmanTablesAreStandard treats as not standard.
const jpeg::HuffmanSpec* standardTable(uint8_t classAndId) {
    switch (classAndId) {
        case 0x00:
            return &jpeg::kDcLuminance;
        case 0x01:
            return &jpeg::kDcChrominance;
        case 0x10:
            return &jpeg::kAcLuminance;
        case 0x11:
            return &jpeg::kAcChrominance;
        default:
            return nullptr;
    }
}

// Where the start-of-image marker is: the decoder looks for it within the first 512 bytes.
// The file's size when there is none.
size_t jpegStart(const std::vector<uint8_t>& file) {
    // The bound i < 512 lets a marker start at index 511 with its D8 at 512. For a file beginning
    // with three junk bytes and then FF D8, the result is 3.
    for (size_t i = 0; i + 1 < file.size() && i < 512; ++i) {
        if (file[i] == 0xFF && file[i + 1] == 0xD8) {
            return i;
        }
    }
    return file.size();
}

// The kind of JPEG a start-of-frame marker announces; the decoder takes baseline (SOF0) only.
const char* frameKind(uint8_t marker) {
    switch (marker) {
        case 0xC1: return "an extended sequential JPEG (SOF1)";
        case 0xC2: return "a progressive JPEG (SOF2)";
        case 0xC3: return "a lossless JPEG (SOF3)";
        case 0xC5: case 0xC6: case 0xC7: return "a hierarchical JPEG";
        case 0xC9: case 0xCA: case 0xCB: case 0xCD: case 0xCE: case 0xCF:
            return "an arithmetic-coded JPEG";
        default: return nullptr;
    }
}

// The first reason a JPEG is of a kind the decoder does not take, found in the segments
// before the scan: a frame other than baseline; false with that reason.
bool frameIsBaseline(const std::vector<uint8_t>& file, std::string* reason) {
    // Segments start right after the two SOI bytes: FF, a marker byte and a big-endian length that
    // counts itself but not the marker, so a length of 0x0011 = 17 moves i on by 19. The walk ends
    // at the scan, at a length below 2, at a byte other than FF or when fewer than four bytes
    // remain; all of these count as baseline here.
    size_t i = jpegStart(file) + 2;
    while (i + 4 <= file.size() && file[i] == 0xFF) {
        const uint8_t marker = file[i + 1];
        const size_t length = size_t{file[i + 2]} << 8 | file[i + 3];
        if (marker == 0xDA || length < 2) {
            return true;
        }
        // SOF0 (0xC0), DHT and every other marker that frameKind does not list pass through to the
        // next segment.
        if (const char* kind = frameKind(marker)) {
            *reason = std::string(kind) + "; only baseline JPEGs are supported";
            return false;
        }
        i += 2 + length;
    }
    return true;
}

// The decoder always uses the tables of T.81 annex K, so a file must carry those (or none).
// Returns false with a reason when a DHT segment before the scan holds anything else.
bool huffmanTablesAreStandard(const std::vector<uint8_t>& file, std::string* reason) {
    size_t i = jpegStart(file) + 2;
    while (i + 4 <= file.size() && file[i] == 0xFF) {
        const uint8_t marker = file[i + 1];
        const size_t length = size_t{file[i + 2]} << 8 | file[i + 3];
        // A segment running past the end of the file ends the check here instead of failing it.
        if (marker == 0xDA || length < 2 || i + 2 + length > file.size()) {
            return true;  // the decoder judges the rest
        }
        if (marker == 0xC4) {
            // A DHT segment may hold several tables back to back. Each is a class-and-id byte, 16
            // code counts and then as many symbols as the counts add up to, so a table of 12
            // symbols takes 29 bytes and p moves on by 29.
            size_t p = i + 4;
            const size_t end = i + 2 + length;
            while (p + 17 <= end) {
                const jpeg::HuffmanSpec* standard = standardTable(file[p]);
                int count = 0;
                for (size_t k = 0; k < 16; ++k) {
                    count += file[p + 1 + k];
                }
                // Fails on an unknown class or id, on symbols running past the segment, or on
                // counts or symbols that differ from the standard table's.
                if (standard == nullptr || p + 17 + static_cast<size_t>(count) > end ||
                    std::memcmp(&file[p + 1], standard->counts.data(), 16) != 0 ||
                    count != standard->symbolCount ||
                    std::memcmp(&file[p + 17], standard->symbols, static_cast<size_t>(count)) != 0) {
                    char text[96];
                    std::snprintf(text, sizeof text,
                                  "Huffman table 0x%02X is not the standard one (optimised "
                                  "coding is not supported)",
                                  file[p]);
                    *reason = text;
                    return false;
                }
                p += 17 + static_cast<size_t>(count);
            }
        }
        i += 2 + length;
    }
    return true;
}

// Builds a new 24-bit BMP from three I420 planes. The header comes from bmpHeader for rowBytes *
// height bytes of pixels, followed by that pixel area, zero-filled before the conversion writes
// into it. The caller's strides let the planes sit in a buffer wider than the image; the height is
// passed to the conversion negated.
std::vector<uint8_t> bmpFile(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                             uint32_t width, uint32_t height, ptrdiff_t strideY,
                             ptrdiff_t strideUV) {
    const uint32_t rowBytes = vxcap::bmpRowBytes(width);
    std::vector<uint8_t> bmp = vxcap::bmpHeader(width, height, rowBytes * height);
    bmp.resize(bmp.size() + size_t{rowBytes} * height, 0);
    pixel::I420ToBgr24(y, strideY, u, v, strideUV, bmp.data() + vxcap::kBmpHeaderBytes, rowBytes,
                       static_cast<int>(width), -static_cast<int>(height), 1, false);
    return bmp;
}

// A snapshot file of the driver: a 24-byte header (header size 24, pixel format 0 = RGB24 or
// 1 = I420, 0, width, height, frame size, requested width and height), then the frame exactly
// as it was delivered. Every size is checked against the file before anything is read.
struct Snapshot {
    bool rgb24 = false;
    uint32_t width = 0;
    uint32_t height = 0;
    // Points into the vector that parseSnapshot was given, so it is valid only while that vector
    // lives unchanged.
    const uint8_t* frame = nullptr;
};

constexpr uint32_t kSnapshotHeaderSize = 24;
// The largest frame parseSnapshot takes. Zero or larger sizes are rejected before any frame size
// is computed, which keeps width * 24 far inside 32 bits.
constexpr uint32_t kSnapshotMaxWidth = 1280;
constexpr uint32_t kSnapshotMaxHeight = 960;

// Little-endian 32-bit read; the caller makes sure four bytes are there.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A snapshot file starts with its header size, 24, as a 16-bit number.
bool startsLikeSnapshot(const std::vector<uint8_t>& file) {
    // decodeBytes tests this before looking for a JPEG, so a file opening with bytes 0x18 0x00 is
    // handled as a snapshot even if an FF D8 follows.
    return file.size() >= 2 && file[0] == kSnapshotHeaderSize && file[1] == 0;
}

bool parseSnapshot(const std::vector<uint8_t>& file, Snapshot* snapshot, std::string* reason) {
    if (file.size() < kSnapshotHeaderSize) {
        *reason = "snapshot file shorter than its 24-byte header (" + std::to_string(file.size()) +
                  " bytes)";
        return false;
    }
    // Byte 2 is the pixel format and byte 3 must be 0, so the format is a 16-bit field holding 0
    // or 1.
    if (file[2] > 1 || file[3] != 0) {
        *reason = "snapshot header names pixel format " + std::to_string(file[2]) +
                  ", neither RGB24 (0) nor I420 (1)";
        return false;
    }
    snapshot->rgb24 = file[2] == 0;
    snapshot->width = le32(&file[4]);
    const int32_t height = static_cast<int32_t>(le32(&file[8]));
    const uint32_t size = le32(&file[12]);
    // A negative height is taken by its size: -480 gives 480. Negating in int64_t keeps the most
    // negative 32-bit value from overflowing before the range check rejects it.
    snapshot->height = height < 0 ? uint32_t(-int64_t{height}) : uint32_t(height);
    if (snapshot->width == 0 || snapshot->height == 0 || snapshot->width > kSnapshotMaxWidth ||
        snapshot->height > kSnapshotMaxHeight) {
        *reason = "snapshot frame size " + std::to_string(snapshot->width) + " x " +
                  std::to_string(snapshot->height) + " out of range";
        return false;
    }
    // RGB24 rows are padded to a multiple of four bytes: width 3 gives (72 + 31) / 32 * 4 = 12
    // bytes a row for 9 bytes of pixels, and 640 x 480 gives 921600. I420 is a full Y plane plus
    // two quarter planes, so 640 x 480 gives 460800.
    const uint64_t expected =
        snapshot->rgb24 ? uint64_t{(snapshot->width * 24 + 31) / 32 * 4} * snapshot->height
                        : uint64_t{snapshot->width} * snapshot->height * 3 / 2;
    if (snapshot->rgb24 ? false : (snapshot->width % 2 != 0 || snapshot->height % 2 != 0)) {
        *reason = "I420 snapshot with an odd width or height";
        return false;
    }
    // The header's frame size must equal the computed one exactly, and the file must hold at least
    // that many bytes after the header; any bytes past the frame are ignored.
    if (size != expected || file.size() - kSnapshotHeaderSize < size) {
        *reason = "snapshot frame of " + std::to_string(size) + " bytes does not match its " +
                  "header (" + std::to_string(expected) + ") or the file (" +
                  std::to_string(file.size() - kSnapshotHeaderSize) + " after the header)";
        return false;
    }
    snapshot->frame = file.data() + kSnapshotHeaderSize;
    return true;
}

// Writes a parsed snapshot to outPath. An RGB24 frame is wrapped in a BMP header. An I420 frame is
// written as raw I420 with --i420, or converted to a BMP otherwise. An RGB24 snapshot with --i420
// is a usage error (exit 2), since no conversion to I420 is done.
int convertSnapshot(const char* inPath, const char* outPath, const std::vector<uint8_t>& file,
                    bool i420) {
    Snapshot snapshot;
    std::string reason;
    if (!parseSnapshot(file, &snapshot, &reason)) {
        std::fprintf(stderr, "vxcap decode: %s: %s\n", inPath, reason.c_str());
        return kExitFailure;
    }
    const uint32_t w = snapshot.width;
    const uint32_t h = snapshot.height;
    std::vector<uint8_t> out;
    if (snapshot.rgb24) {
        if (i420) {
            std::fprintf(stderr, "vxcap decode: %s holds an RGB24 frame; --i420 needs an I420 one\n",
                         inPath);
            return kExitUsage;
        }
        // The delivered RGB24 frame is already a bottom-up DIB.
        const uint32_t imageBytes = (w * 24 + 31) / 32 * 4 * h;
        out = vxcap::bmpHeader(w, h, imageBytes);
        out.insert(out.end(), snapshot.frame, snapshot.frame + imageBytes);
    } else if (i420) {
        out.assign(snapshot.frame, snapshot.frame + size_t{w} * h * 3 / 2);
    } else {
        // The planes follow one another without padding: for 640 x 480, U starts at 307200 and V
        // at 384000, with a chroma stride of 320.
        const uint8_t* y = snapshot.frame;
        const uint8_t* u = y + size_t{w} * h;
        const uint8_t* v = u + size_t{w / 2} * (h / 2);
        out = bmpFile(y, u, v, w, h, w, w / 2);
    }
    if (!vxcap::writeFile(outPath, out)) {
        std::fprintf(stderr, "vxcap decode: cannot write %s\n", outPath);
        return kExitFailure;
    }
    std::printf("%s: snapshot %u x %u %s -> %s (%s)\n", inPath, w, h,
                snapshot.rgb24 ? "RGB24" : "I420", outPath, i420 ? "I420" : "BMP");
    return kExitOk;
}

}  // namespace

// --i420 may stand anywhere among the arguments. A lone "-" is taken as a file name, not an
// option, and exactly two file names must remain, input first.
int runDecode(int argc, char** argv) {
    bool i420 = false;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--i420") == 0) {
            i420 = true;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, "vxcap decode: unknown option %s\n", argv[i]);
            usage();
            return kExitUsage;
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.size() != 2) {
        usage();
        return kExitUsage;
    }
    const char* inPath = files[0];
    const char* outPath = files[1];

    std::vector<uint8_t> file;
    if (!readFile(inPath, &file)) {
        std::fprintf(stderr, "vxcap decode: cannot read %s\n", inPath);
        return kExitFailure;
    }
    return decodeBytes(std::move(file), inPath, outPath, i420);
}

int decodeBytes(std::vector<uint8_t> file, const char* inPath, const char* outPath, bool i420) {
    if (startsLikeSnapshot(file)) {
        return convertSnapshot(inPath, outPath, file, i420);
    }
    // No snapshot header and no JPEG start within the first 512 bytes.
    if (jpegStart(file) == file.size()) {
        std::fprintf(stderr,
                     "vxcap decode: %s: neither a JPEG (no start-of-image marker FF D8 in its "
                     "first 512 bytes) nor a snapshot file (24-byte header)\n",
                     inPath);
        return kExitFailure;
    }
    std::string reason;
    // Both checks walk the segments from the start marker; reason holds the message of the first
    // one that fails.
    if (!frameIsBaseline(file, &reason) || !huffmanTablesAreStandard(file, &reason)) {
        std::fprintf(stderr, "vxcap decode: %s: %s\n", inPath, reason.c_str());
        return kExitFailure;
    }
    // The decoder wants exactly the two bytes of EOI after the scan: drop anything after it.
    for (size_t i = file.size(); i >= 2; --i) {
        if (file[i - 2] == 0xFF && file[i - 1] == 0xD9) {
            file.resize(i);
            break;
        }
    }

    // The image size is known only after decoding, so the planes are sized for the decoder's
    // largest image. The strides stay kMaxWidth and kMaxWidth / 2, and a smaller image fills the
    // top-left part.
    const uint32_t width = JpegDecoder::kMaxWidth;
    const uint32_t height = JpegDecoder::kMaxHeight;
    std::vector<uint8_t> planes(size_t{width} * height * 3 / 2);
    // U starts after the full Y plane, and V a quarter plane later, at 5/4 of the Y size.
    PlaneBuffer view{planes.data(), planes.data() + size_t{width} * height,
                     planes.data() + size_t{width} * height * 5 / 4, width, width / 2, width,
                     height};
    JpegDecoder decoder;
    if (!decoder.Decode(file, view)) {
        const JpegError error = decoder.Error();
        std::fprintf(stderr, "vxcap decode: %s: the decoder refused it: error %d (%s)\n", inPath,
                     static_cast<int>(error), JpegErrorText(error));
        return kExitFailure;
    }
    const uint32_t w = decoder.Width();
    const uint32_t h = decoder.Height();

    std::vector<uint8_t> out;
    if (i420) {
        // Packs the decoded image without the wide strides: for 320 x 240 that is 76800 + 2 *
        // 19200 = 115200 bytes.
        out.resize(size_t{w} * h + 2 * size_t{w / 2} * (h / 2));
        pixel::I420Copy(view.y, view.strideY, view.u, view.v, view.strideUV, out.data(),
                        static_cast<int>(w), static_cast<int>(h), 1, false);
    } else {
        out = bmpFile(view.y, view.u, view.v, w, h, view.strideY, view.strideUV);
    }
    if (!vxcap::writeFile(outPath, out)) {
        std::fprintf(stderr, "vxcap decode: cannot write %s\n", outPath);
        return kExitFailure;
    }
    std::printf("%s: %u x %u -> %s (%s)\n", inPath, w, h, outPath, i420 ? "I420" : "BMP");
    return kExitOk;
}
