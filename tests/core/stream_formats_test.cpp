// The stream's data ranges, the offered-format choice and the format negotiation.
#include "core/stream_formats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vxcam {
namespace {

// "R3" for the RGB24 range of size index 3, "I5" for the I420 range of size 5.
std::string rangeName(const ks::KSDATARANGE* entry) {
    // Finds the entry's index in kDataRanges by address, so only pointers into that table get a
    // name. The RGB24 ranges come first and the I420 ranges follow. With the eight sizes listed in
    // kRangeCases, index 11 gives 'I' and 11 % 8 = 3, which prints as "I3".
    for (uint32_t i = 0; i < kDataRangeCount; ++i) {
        if (entry == &kDataRanges[i].DataRange) {
            return std::string(1, i < kFrameSizeCount ? 'R' : 'I') +
                   std::to_string(i % kFrameSizeCount);
        }
    }
    // A pointer that is not into kDataRanges, such as a copied range, prints as a question mark. A
    // wrong list then still shows its length and where it differs.
    return "?";
}

// Joins the names of the offered entries with single spaces, in offered order. A count of zero
// gives the empty string.
std::string names(const OfferedFormats& offered) {
    std::string out;
    for (uint32_t i = 0; i < offered.count; ++i) {
        out += (i == 0 ? "" : " ") + rangeName(offered.entries[i]);
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// The sixteen ranges

struct RangeCase {
    const char* name;
    const ks::KS_DATARANGE_VIDEO& range;
    int32_t width, height;
    uint16_t bitCount;
    uint32_t imageSize;
    // Times are in the 100-nanosecond units of the video info header, so 333333 is about 30 frames
    // a second and 666666 about 15.
    int64_t avgTimePerFrame, minInterval, maxInterval;
};

// Image sizes are width times height times bits over eight. R0 is 88 x 72 x 3 = 19008, and I0 is
// 88 x 72 x 1.5 = 9504. The 640 x 480 ranges default to 666666 while still allowing 333333. I7
// defaults to 2000000 where R7 defaults to 1250000.
const RangeCase kRangeCases[] = {
    {"R0", rgb24Range(0), 88, 72, 24, 19008, 333333, 333333, 666666},
    {"R1", rgb24Range(1), 160, 120, 24, 57600, 333333, 333333, 666666},
    {"R2", rgb24Range(2), 176, 144, 24, 76032, 333333, 333333, 666666},
    {"R3", rgb24Range(3), 320, 240, 24, 230400, 333333, 333333, 666666},
    {"R4", rgb24Range(4), 352, 288, 24, 304128, 333333, 333333, 666666},
    {"R5", rgb24Range(5), 640, 480, 24, 921600, 666666, 333333, 666666},
    {"R6", rgb24Range(6), 800, 600, 24, 1440000, 1250000, 1250000, 3333333},
    {"R7", rgb24Range(7), 1280, 960, 24, 3686400, 1250000, 1250000, 3333333},
    {"I0", i420Range(0), 88, 72, 12, 9504, 333333, 333333, 666666},
    {"I1", i420Range(1), 160, 120, 12, 28800, 333333, 333333, 666666},
    {"I2", i420Range(2), 176, 144, 12, 38016, 333333, 333333, 666666},
    {"I3", i420Range(3), 320, 240, 12, 115200, 333333, 333333, 666666},
    {"I4", i420Range(4), 352, 288, 12, 152064, 333333, 333333, 666666},
    {"I5", i420Range(5), 640, 480, 12, 460800, 666666, 333333, 666666},
    {"I6", i420Range(6), 800, 600, 12, 720000, 1250000, 1250000, 3333333},
    {"I7", i420Range(7), 1280, 960, 12, 1843200, 2000000, 2000000, 3333333},
};

// Checks each range's per-size fields against the table, by range name.
TEST(DataRanges, SizesBitCountsImageSizesAndIntervals) {
    for (const RangeCase& c : kRangeCases) {
        SCOPED_TRACE(c.name);
        const ks::KS_DATARANGE_VIDEO& r = c.range;
        const ks::KS_BITMAPINFOHEADER& bmi = r.VideoInfoHeader.bmiHeader;
        EXPECT_EQ(bmi.biWidth, c.width);
        EXPECT_EQ(bmi.biHeight, c.height);
        EXPECT_EQ(bmi.biBitCount, c.bitCount);
        EXPECT_EQ(bmi.biSizeImage, c.imageSize);
        // The range's sample size must equal the bitmap's image size, so a fixed-size sample holds
        // exactly one frame.
        EXPECT_EQ(r.DataRange.SampleSize, c.imageSize);
        EXPECT_EQ(r.VideoInfoHeader.AvgTimePerFrame, c.avgTimePerFrame);
        EXPECT_EQ(r.ConfigCaps.MinFrameInterval, c.minInterval);
        EXPECT_EQ(r.ConfigCaps.MaxFrameInterval, c.maxInterval);
        // Every size in the configuration caps equals the frame size, so no range offers cropping
        // or scaling.
        for (const ks::SIZE& s : {r.ConfigCaps.InputSize, r.ConfigCaps.MinCroppingSize,
                                  r.ConfigCaps.MaxCroppingSize, r.ConfigCaps.MinOutputSize,
                                  r.ConfigCaps.MaxOutputSize}) {
            EXPECT_EQ(s.cx, c.width);
            EXPECT_EQ(s.cy, c.height);
        }
        // I420 is the FOURCC "I420" both as compression and as the subtype's first word;
        // RGB24 is uncompressed.
        if (c.bitCount == 12) {
            EXPECT_EQ(bmi.biCompression, 0x30323449u);
            EXPECT_EQ(r.DataRange.SubFormat.Data1, 0x30323449u);
        } else {
            EXPECT_EQ(bmi.biCompression, 0u);
            EXPECT_EQ(r.DataRange.SubFormat, ks::MEDIASUBTYPE_RGB24);
        }
    }
}

// Checks the fields that are the same in all sixteen ranges, whatever the size or subtype.
TEST(DataRanges, ShareTheCommonFields) {
    for (const ks::KS_DATARANGE_VIDEO& r : kDataRanges) {
        SCOPED_TRACE(r.VideoInfoHeader.bmiHeader.biWidth);
        // All ranges report the same 296-byte format size. The intersection tests below rely on
        // this when they change it to make a mismatch.
        EXPECT_EQ(r.DataRange.FormatSize, 296u);
        EXPECT_EQ(r.DataRange.Flags, 0u);
        EXPECT_EQ(r.DataRange.Reserved, 0u);
        EXPECT_EQ(r.DataRange.MajorFormat, ks::KSDATAFORMAT_TYPE_VIDEO);
        EXPECT_EQ(r.DataRange.Specifier, ks::KSDATAFORMAT_SPECIFIER_VIDEOINFO);
        EXPECT_EQ(r.bFixedSizeSamples, 1);
        EXPECT_EQ(r.bTemporalCompression, 1);
        EXPECT_EQ(r.StreamDescriptionFlags, 0u);
        EXPECT_EQ(r.MemoryAllocationFlags, 0u);

        const ks::KS_VIDEO_STREAM_CONFIG_CAPS& caps = r.ConfigCaps;
        EXPECT_EQ(caps.guid, ks::KSDATAFORMAT_SPECIFIER_VIDEOINFO);
        EXPECT_EQ(caps.VideoStandard, 0u);
        // Granularity and alignment of one allow any step, and the zero taps below mean no
        // stretching or shrinking.
        for (int32_t one : {caps.CropGranularityX, caps.CropGranularityY, caps.CropAlignX,
                            caps.CropAlignY, caps.OutputGranularityX, caps.OutputGranularityY}) {
            EXPECT_EQ(one, 1);
        }
        for (int32_t zero : {caps.StretchTapsX, caps.StretchTapsY, caps.ShrinkTapsX,
                             caps.ShrinkTapsY}) {
            EXPECT_EQ(zero, 0);
        }
        EXPECT_EQ(caps.AlignmentPadding, 0u);

        const ks::KS_VIDEOINFOHEADER& info = r.VideoInfoHeader;
        // A value-initialised RECT is all zeros. Both source and target rectangles must compare
        // equal to it byte for byte.
        const ks::RECT noRect{};
        EXPECT_EQ(std::memcmp(&info.rcSource, &noRect, sizeof noRect), 0);
        EXPECT_EQ(std::memcmp(&info.rcTarget, &noRect, sizeof noRect), 0);
        EXPECT_EQ(info.dwBitErrorRate, 0u);
        // 40 is the plain bitmap header with no extra bytes, which the open and intersection tests
        // treat as the smallest allowed biSize.
        EXPECT_EQ(info.bmiHeader.biSize, 40u);
        EXPECT_EQ(info.bmiHeader.biPlanes, 1);
        EXPECT_EQ(info.bmiHeader.biXPelsPerMeter, 0);
        EXPECT_EQ(info.bmiHeader.biYPelsPerMeter, 0);
        EXPECT_EQ(info.bmiHeader.biClrUsed, 0u);
        EXPECT_EQ(info.bmiHeader.biClrImportant, 0u);
    }
}

// ---------------------------------------------------------------------------------------
// Offered formats

TEST(ChooseFormats, OffersTheListTheFormatWordDescribes) {
    // The list offered before any format word is applied: sizes 5 down to 1 in RGB24, then the
    // same in I420, with neither size 0 nor the two high-resolution sizes.
    const char* const kInitial = "R5 R4 R3 R2 R1 I5 I4 I3 I2 I1";
    struct Case {
        uint32_t word;
        const char* list;
    };
    // The low byte is the preferred size index, and the next byte has one bit per size index. For
    // example, 0x4F02 prefers size 2 and sets sizes 0, 1, 2, 3 and 6. That gives the
    // high-resolution R6 first, then the preferred R2, then R3 R1 R0, then the I420 run without
    // size 6.
    const Case kCases[] = {
        // Preferred 5, sizes 0..5.
        {0x3F05, "R5 R4 R3 R2 R1 R0 I5 I4 I3 I2 I1 I0"},
        // Preferred 5; sizes 0, 1, 5.
        {0x2305, "R5 R1 R0 I5 I1 I0"},
        // Preferred 5; sizes 0, 1, 7: 1280 x 960 in front, and the preferred size is offered
        // although its bit is clear.
        {0x8305, "R7 R5 R1 R0 I5 I1 I0"},
        {0xA305, "R7 R5 R1 R0 I5 I1 I0"},
        // The preferred size leads both runs; the rest go from 640 x 480 down.
        {0x3F00, "R0 R5 R4 R3 R2 R1 I0 I5 I4 I3 I2 I1"},
        {0x4F02, "R6 R2 R3 R1 R0 I2 I3 I1 I0"},
        {0x6106, "R6 R5 R0 I5 I0"},
        // 800 x 600 and 1280 x 960 together: 1280 x 960 wins; all 13 entries.
        {0xFF05, "R7 R5 R4 R3 R2 R1 R0 I5 I4 I3 I2 I1 I0"},
        {0xC007, "R7"},
        {0x8007, "R7"},
        // Preferred index above 7: the list stays.
        {0x0555, kInitial},
        {0x3F08, kInitial},
        {0xFF3F, kInitial},
        // Bits above the size bits do not count.
        {0xFFF02305, "R5 R1 R0 I5 I1 I0"},
        // A preferred normal size is offered whether or not its bit is set.
        {0x0C05, "R5 R3 R2 I5 I3 I2"},
        {0x8001, "R7 R1 I1"},
        {0xC000, "R7 R0 I0"},
        {0x0005, "R5 I5"},
        // A preferred high-resolution size counts only through its bit: with none set
        // there is nothing to offer, and the list stays.
        {0x0006, kInitial},
        {0x0007, kInitial},
        {0x4007, "R6"},
    };
    // The initial list is checked first, and each case then applies a fresh word to it. No case
    // depends on an earlier one.
    EXPECT_EQ(names(initialOfferedFormats()), kInitial);
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << c.word);
        // Each result is compared as a name string, so both order and membership must match
        // exactly.
        EXPECT_EQ(names(chooseFormats(c.word)), c.list);
    }
}

// Sweeps every 16-bit word. Higher bits are shown elsewhere not to change the result.
TEST(ChooseFormats, NoWordOffersHighResolutionI420OrAnyRangeTwice) {
    for (uint32_t word = 0; word <= 0xFFFF; ++word) {
        OfferedFormats offered = chooseFormats(word);
        // Even a word that selects nothing leaves the initial list, so no word ever yields an
        // empty offer.
        ASSERT_GE(offered.count, 1u);
        ASSERT_LE(offered.count, kMaxOfferedFormats);
        for (uint32_t i = 0; i < offered.count; ++i) {
            // The 800 x 600 and 1280 x 960 I420 ranges exist in the table but must never be
            // offered.
            ASSERT_NE(offered.entries[i], &i420Range(6).DataRange) << word;
            ASSERT_NE(offered.entries[i], &i420Range(7).DataRange) << word;
            // Compares each entry with every earlier one, so no range is offered twice. This
            // covers, for instance, a preferred size whose bit is also set.
            for (uint32_t j = 0; j < i; ++j) {
                ASSERT_NE(offered.entries[i], offered.entries[j]) << word;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Stream information

TEST(StreamDescriptor, RefusesFewerThan120BytesAndWritesNothing) {
    // The 0xA5 fill makes any byte the call writes visible in the loop below.
    OfferedFormats offered = initialOfferedFormats();
    sc::HW_STREAM_DESCRIPTOR out;
    std::memset(&out, 0xA5, sizeof out);
    // 119 is one byte under the 120 the descriptor needs, so the call must fail and leave every
    // byte as filled.
    FormatResult result = copyStreamDescriptor(offered, {}, &out, 119);
    EXPECT_EQ(result.status, STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(result.bytesWritten, 0u);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&out);
    for (size_t i = 0; i < sizeof out; ++i) {
        ASSERT_EQ(bytes[i], 0xA5) << i;
    }
    // A null destination is refused even when the stated size would be enough.
    EXPECT_EQ(copyStreamDescriptor(offered, {}, nullptr, 120).status, STATUS_INVALID_PARAMETER);
}

TEST(StreamDescriptor, At120BytesIsTheHeaderThenTheStreamInformation) {
    // Word 0x8305 offers seven ranges, R7 first and I0 last, which the stream information below
    // must point at.
    OfferedFormats offered = chooseFormats(0x8305);
    // Stand-ins for the property handlers' tables: only their addresses are handed on.
    static const uint64_t kTables[2] = {};
    const auto* deviceSets = reinterpret_cast<const ks::KSPROPERTY_SET*>(&kTables[0]);
    const auto* streamSets = reinterpret_cast<const ks::KSPROPERTY_SET*>(&kTables[1]);
    // The trailing bytes sit after the descriptor and must keep their fill, catching any write
    // past it.
    struct {
        sc::HW_STREAM_DESCRIPTOR descriptor;
        uint8_t after[68];
    } out;
    std::memset(&out, 0xA5, sizeof out);

    FormatResult result =
        copyStreamDescriptor(offered, {deviceSets, 5, streamSets, 2}, &out.descriptor, 120);
    ASSERT_EQ(result.status, STATUS_SUCCESS);
    EXPECT_EQ(result.bytesWritten, 120u);
    for (uint8_t b : out.after) {
        ASSERT_EQ(b, 0xA5);
    }

    const sc::HW_STREAM_HEADER& h = out.descriptor.StreamHeader;
    EXPECT_EQ(h.NumberOfStreams, 1u);
    // Each stream's information takes 80 bytes, and one stream fills the 120 together with the
    // header.
    EXPECT_EQ(h.SizeOfHwStreamInformation, 80u);
    EXPECT_EQ(h.NumDevPropArrayEntries, 5u);
    EXPECT_EQ(h.DevicePropertiesArray, deviceSets);
    EXPECT_EQ(h.NumDevEventArrayEntries, 0u);
    EXPECT_EQ(h.DeviceEventsArray, nullptr);
    EXPECT_EQ(h.DeviceEventRoutine, nullptr);
    EXPECT_EQ(h.NumDevMethodArrayEntries, 0u);
    EXPECT_EQ(h.DeviceMethodsArray, nullptr);
    // The topology lists the video and capture categories and has no nodes or connections.
    ASSERT_NE(h.Topology, nullptr);
    ASSERT_EQ(h.Topology->CategoriesCount, 2u);
    EXPECT_EQ(h.Topology->Categories[0], ks::KSCATEGORY_VIDEO);
    EXPECT_EQ(h.Topology->Categories[1], ks::KSCATEGORY_CAPTURE);
    EXPECT_EQ(h.Topology->TopologyNodesCount, 0u);
    EXPECT_EQ(h.Topology->TopologyConnectionsCount, 0u);

    const sc::HW_STREAM_INFORMATION& s = out.descriptor.StreamInfo[0];
    EXPECT_EQ(s.NumberOfPossibleInstances, 1u);
    EXPECT_EQ(s.DataFlow, ks::KSPIN_DATAFLOW_OUT);
    EXPECT_EQ(s.DataAccessible, 1);
    // The format array is the offered list itself, in the same order and with the same pointers,
    // not copies.
    ASSERT_EQ(s.NumberOfFormatArrayEntries, 7u);
    EXPECT_EQ(s.StreamFormatsArray[0], &rgb24Range(7).DataRange);
    EXPECT_EQ(s.StreamFormatsArray[6], &i420Range(0).DataRange);
    EXPECT_EQ(s.NumStreamPropArrayEntries, 2u);
    EXPECT_EQ(s.StreamPropertiesArray, streamSets);
    EXPECT_EQ(s.NumStreamEventArrayEntries, 0u);
    EXPECT_EQ(s.StreamEventsArray, nullptr);
    ASSERT_NE(s.Category, nullptr);
    ASSERT_NE(s.Name, nullptr);
    // Category and name both point at the video capture pin name.
    EXPECT_EQ(*s.Category, ks::PINNAME_VIDEO_CAPTURE);
    EXPECT_EQ(*s.Name, ks::PINNAME_VIDEO_CAPTURE);
    ASSERT_EQ(s.MediumsCount, 1u);
    EXPECT_EQ(s.Mediums->Set, ks::KSMEDIUMSETID_Standard);
    EXPECT_EQ(s.Mediums->Id, 0u);
    EXPECT_EQ(s.Mediums->Flags, 0u);
    EXPECT_EQ(s.BridgeStream, 0);
}

TEST(StreamDescriptor, WellKnownIdentifiers) {
    // Spot checks of the public values the platform recognises.
    EXPECT_EQ(ks::KSDATAFORMAT_TYPE_VIDEO.Data1, 0x73646976u);  // "vids"
    EXPECT_EQ(ks::KSDATAFORMAT_SPECIFIER_VIDEOINFO.Data1, 0x05589F80u);
    EXPECT_EQ(ks::MEDIASUBTYPE_RGB24.Data1, 0xE436EB7Du);
    EXPECT_EQ(ks::MEDIASUBTYPE_I420.Data4[7], 0x71);
    EXPECT_EQ(ks::PINNAME_VIDEO_CAPTURE.Data1, 0xFB6C4281u);
    EXPECT_EQ(ks::KSMEDIUMSETID_Standard.Data1, 0x4747B320u);
}

// ---------------------------------------------------------------------------------------
// Open-stream format matching

// A request for the format a range describes, with `extra` bytes of bitmap header beyond
// the plain 40.
struct OpenRequest {
    // Value-initialised through openRequest, so the extra bytes are zero. A bitmap header 16 bytes
    // longer still lies inside this object.
    ks::KS_DATAFORMAT_VIDEOINFOHEADER format;
    uint8_t extra[16];
};

OpenRequest openRequest(const ks::KS_DATARANGE_VIDEO& range) {
    OpenRequest r{};
    // Copies the range's identifiers, then sets the format size to that of a plain video format.
    // The range's own 296 would describe a range, not a format.
    r.format.DataFormat = range.DataRange;
    r.format.DataFormat.FormatSize = sizeof(ks::KS_DATAFORMAT_VIDEOINFOHEADER);
    r.format.VideoInfoHeader = range.VideoInfoHeader;
    return r;
}

// A specifier other than VIDEOINFO.
constexpr ks::GUID kOtherSpecifier = {
    0x0F6417D6, 0xC318, 0x11D0, {0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

TEST(MatchOpenFormat, MatchesOnIdentifiersAndSizes) {
    struct Case {
        const char* name;
        // Each case edits a fresh RGB24 320 x 240 request in one way before matching.
        void (*change)(OpenRequest&);
        NTSTATUS status;
        uint32_t copySize;
    };
    const Case kCases[] = {
        {"as offered", [](OpenRequest&) {}, STATUS_SUCCESS, 88},
        {"other width", [](OpenRequest& r) { r.format.VideoInfoHeader.bmiHeader.biWidth = 321; },
         STATUS_NO_MATCH, 0},
        {"other height",
         [](OpenRequest& r) { r.format.VideoInfoHeader.bmiHeader.biHeight = -240; },
         STATUS_NO_MATCH, 0},
        {"other image size",
         [](OpenRequest& r) { r.format.VideoInfoHeader.bmiHeader.biSizeImage = 115200; },
         STATUS_NO_MATCH, 0},
        {"other subtype",
         [](OpenRequest& r) { r.format.DataFormat.SubFormat = ks::MEDIASUBTYPE_I420; },
         STATUS_NO_MATCH, 0},
        {"other specifier", [](OpenRequest& r) { r.format.DataFormat.Specifier = kOtherSpecifier; },
         STATUS_NO_MATCH, 0},
        {"longer bitmap header",
         [](OpenRequest& r) {
             // Growing the format size and biSize together keeps the bitmap header within the
             // request, so the match succeeds with 16 more bytes to copy.
             r.format.DataFormat.FormatSize += 16;
             r.format.VideoInfoHeader.bmiHeader.biSize += 16;
         },
         STATUS_SUCCESS, 104},
        {"bitmap header past the request",
         [](OpenRequest& r) { r.format.VideoInfoHeader.bmiHeader.biSize = 41; },
         STATUS_INVALID_PARAMETER, 0},
        {"huge bitmap header",
         [](OpenRequest& r) { r.format.VideoInfoHeader.bmiHeader.biSize = 0xFFFFFFF0; },
         STATUS_INVALID_PARAMETER, 0},
        {"short bitmap header",
         [](OpenRequest& r) { r.format.VideoInfoHeader.bmiHeader.biSize = 39; },
         STATUS_INVALID_PARAMETER, 0},
        {"request shorter than a video format",
         [](OpenRequest& r) { r.format.DataFormat.FormatSize = 151; }, STATUS_INVALID_PARAMETER,
         0},
        {"request shorter than a format",
         [](OpenRequest& r) { r.format.DataFormat.FormatSize = 63; }, STATUS_INVALID_PARAMETER, 0},
    };
    // The initial list offers R3, so the unchanged request matches.
    const OfferedFormats offered = initialOfferedFormats();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        OpenRequest request = openRequest(rgb24Range(3));
        // The edits cover each compared field: width, height, image size, subtype and specifier. A
        // negative height counts as a different height here. A size that makes the bitmap header
        // run past the request, below 40 bytes, or a request shorter than a format or a video
        // format, is refused as invalid rather than unmatched.
        c.change(request);
        OpenFormatMatch match = matchOpenFormat(offered, &request.format.DataFormat);
        EXPECT_EQ(match.status, c.status);
        // The copy size follows biSize: 88 for the plain 40-byte header, 104 when it is 16 bytes
        // longer, and 0 on any failure.
        EXPECT_EQ(match.videoInfoSize, c.copySize);
        // On success the result points into the caller's request rather than a copy. On failure it
        // is null.
        EXPECT_EQ(match.videoInfo,
                  c.status == STATUS_SUCCESS ? &request.format.VideoInfoHeader : nullptr);
    }
    EXPECT_EQ(matchOpenFormat(offered, nullptr).status, STATUS_INVALID_PARAMETER);
}

TEST(MatchOpenFormat, OnlyOfferedFormatsMatch) {
    // Size 0 is only offered once a word sets its bit, as 0x3F05 does.
    OpenRequest request = openRequest(rgb24Range(0));  // 88 x 72 is not offered at load
    EXPECT_EQ(matchOpenFormat(initialOfferedFormats(), &request.format.DataFormat).status,
              STATUS_NO_MATCH);
    EXPECT_EQ(matchOpenFormat(chooseFormats(0x3F05), &request.format.DataFormat).status,
              STATUS_SUCCESS);
}

TEST(MatchOpenFormat, AMatchingFormatOfAnotherSpecifierIsRefused) {
    // A copy of R3 with another specifier, offered alone. The request is identical to it.
    ks::KSDATARANGE other = rgb24Range(3).DataRange;
    other.Specifier = kOtherSpecifier;
    // A default-constructed list starts with count zero, which the post-increment relies on to
    // place the one entry at index zero.
    OfferedFormats offered;
    offered.entries[offered.count++] = &other;
    ks::KSDATAFORMAT request = other;
    // Identical identifiers are not enough: a matching entry whose specifier is not VIDEOINFO
    // makes the request invalid, not unmatched.
    EXPECT_EQ(matchOpenFormat(offered, &request).status, STATUS_INVALID_PARAMETER);
}

// ---------------------------------------------------------------------------------------
// Data intersection

TEST(Intersection, AnIdenticalRangeGivesItsVideoFormat) {
    // 0xFF05 offers thirteen ranges of both subtypes, so every offered shape is intersected with
    // itself.
    const OfferedFormats offered = chooseFormats(0xFF05);
    for (uint32_t i = 0; i < offered.count; ++i) {
        // Offered entries point at the DataRange that opens each video range, so the cast reaches
        // the whole range.
        const auto& range = *reinterpret_cast<const ks::KS_DATARANGE_VIDEO*>(offered.entries[i]);
        SCOPED_TRACE(rangeName(offered.entries[i]));
        ks::KS_DATARANGE_VIDEO caller = range;
        ks::KS_DATAFORMAT_VIDEOINFOHEADER out;
        std::memset(&out, 0xA5, sizeof out);

        FormatResult result = intersectDataRange(offered, &caller.DataRange, &out, sizeof out);
        ASSERT_EQ(result.status, STATUS_SUCCESS);
        ASSERT_EQ(result.bytesWritten, 152u);  // biSize 40 + 112
        EXPECT_EQ(out.DataFormat.FormatSize, 152u);
        EXPECT_EQ(out.DataFormat.SampleSize, range.DataRange.SampleSize);
        EXPECT_EQ(out.DataFormat.MajorFormat, range.DataRange.MajorFormat);
        EXPECT_EQ(out.DataFormat.SubFormat, range.DataRange.SubFormat);
        EXPECT_EQ(out.DataFormat.Specifier, range.DataRange.Specifier);
        // The video info header comes back byte for byte as the range holds it, including its
        // image size and intervals.
        EXPECT_EQ(std::memcmp(&out.VideoInfoHeader, &range.VideoInfoHeader,
                              sizeof out.VideoInfoHeader),
                  0);
    }
}

TEST(Intersection, ImageSizePadsRowsToWordsAndTakesTheAbsoluteHeight) {
    struct Case {
        int32_t width, height;
        uint32_t imageSize;
    };
    // RGB24 320 x 240 as the caller's range, with its bitmap header changed: the video info
    // header is not part of the comparison, and the size is worked out from it.
    const Case kCases[] = {
        {320, 240, 230400},   // 960-byte rows
        {321, -240, 231360},  // 963 bytes padded to 964, 240 rows
        {1, 2, 8},            // 3 bytes padded to 4, 2 rows
    };
    const OfferedFormats offered = initialOfferedFormats();
    for (const Case& c : kCases) {
        // Each case starts from R3 and changes only width and height, which still intersect
        // because the bitmap header is not compared.
        ks::KS_DATARANGE_VIDEO caller = rgb24Range(3);
        caller.VideoInfoHeader.bmiHeader.biWidth = c.width;
        caller.VideoInfoHeader.bmiHeader.biHeight = c.height;
        ks::KS_DATAFORMAT_VIDEOINFOHEADER out{};
        FormatResult result = intersectDataRange(offered, &caller.DataRange, &out, sizeof out);
        ASSERT_EQ(result.status, STATUS_SUCCESS);
        // Both the sample size and biImageSize carry the worked-out size.
        EXPECT_EQ(out.DataFormat.SampleSize, c.imageSize) << c.width;
        EXPECT_EQ(out.VideoInfoHeader.bmiHeader.biSizeImage, c.imageSize) << c.width;
        // The sign of the height is kept in the output even though the size uses its absolute
        // value.
        EXPECT_EQ(out.VideoInfoHeader.bmiHeader.biHeight, c.height);
    }
}

TEST(Intersection, AnyDifferenceInTheComparedFieldsIsNoMatch) {
    const OfferedFormats offered = initialOfferedFormats();
    // No match is still success, but with nothing written. The first output byte must keep its
    // fill.
    auto expectNoMatch = [&](const ks::KS_DATARANGE_VIDEO& caller) {
        uint8_t out[152];
        std::memset(out, 0xA5, sizeof out);
        FormatResult result = intersectDataRange(offered, &caller.DataRange, out, sizeof out);
        EXPECT_EQ(result.status, STATUS_SUCCESS);
        EXPECT_EQ(result.bytesWritten, 0u);
        EXPECT_EQ(out[0], 0xA5);
    };
    // Flips the low bit of each caps byte in turn. Any one changed byte must stop the match, so
    // the whole caps block is compared.
    for (size_t byte = 0; byte < sizeof(ks::KS_VIDEO_STREAM_CONFIG_CAPS); ++byte) {
        SCOPED_TRACE(byte);
        ks::KS_DATARANGE_VIDEO caller = rgb24Range(3);
        reinterpret_cast<uint8_t*>(&caller.ConfigCaps)[byte] ^= 0x01;
        expectNoMatch(caller);
    }
    ks::KS_DATARANGE_VIDEO caller = rgb24Range(3);
    caller.bFixedSizeSamples = 0;
    expectNoMatch(caller);
    caller = rgb24Range(3);
    caller.MemoryAllocationFlags = 1;
    expectNoMatch(caller);
    caller = rgb24Range(3);
    // 292 differs from the 296 all ranges carry, so the format size is compared too.
    caller.DataRange.FormatSize = 292;
    expectNoMatch(caller);
    caller = rgb24Range(3);
    caller.DataRange.SubFormat = ks::MEDIASUBTYPE_I420;
    expectNoMatch(caller);
    // An unchanged range of the table still fails when the list does not offer it.
    expectNoMatch(rgb24Range(0));  // a range of ours that is not offered
}

// A four-byte buffer asks only for the size. A matching range reports the 152 bytes its format
// needs, and one that does not match reports zero.
TEST(Intersection, SizeQueryReportsTheSizeOrZero) {
    const OfferedFormats offered = initialOfferedFormats();
    uint32_t size = 0xFFFFFFFF;
    // I5 is in the initial list, and I0 is not.
    FormatResult result = intersectDataRange(offered, &i420Range(5).DataRange, &size, 4);
    EXPECT_EQ(result.status, STATUS_SUCCESS);
    EXPECT_EQ(result.bytesWritten, 4u);
    EXPECT_EQ(size, 152u);

    size = 0xFFFFFFFF;
    result = intersectDataRange(offered, &i420Range(0).DataRange, &size, 4);
    EXPECT_EQ(result.status, STATUS_SUCCESS);
    EXPECT_EQ(result.bytesWritten, 4u);
    EXPECT_EQ(size, 0u);
}

TEST(Intersection, ABufferTooSmallGetsNothing) {
    const OfferedFormats offered = initialOfferedFormats();
    // 0 and 3 are too small even for the size query. 5 and 151 fit the query but not the 152-byte
    // format, so neither reading is taken.
    for (uint32_t bufferSize : {0u, 3u, 5u, 151u}) {
        uint8_t out[152];
        std::memset(out, 0xA5, sizeof out);
        FormatResult result = intersectDataRange(offered, &rgb24Range(5).DataRange, out, bufferSize);
        EXPECT_EQ(result.status, STATUS_BUFFER_TOO_SMALL) << bufferSize;
        EXPECT_EQ(result.bytesWritten, 0u);
        // Checks every byte, so not even a partial size is written on refusal.
        for (uint8_t b : out) {
            ASSERT_EQ(b, 0xA5);
        }
    }
}

TEST(Intersection, RefusesBitmapHeadersAndSizesTheRangeCannotHold) {
    struct Case {
        const char* name;
        uint32_t biSize;
        int32_t width;
    };
    // Each case breaks the bitmap header or width of R3 in one way. biSize 41 runs past the range,
    // 0xFFFFFF90 would wrap when added, and 20 is short of 40. A width of 0x7FFFFFFF gives about
    // three times that in bytes per row, more than 32 bits hold. A negative width is refused
    // although a negative height is accepted.
    const Case kCases[] = {
        {"bitmap header past the range", 41, 320},
        {"size that would wrap", 0xFFFFFF90, 320},
        {"short bitmap header", 20, 320},
        {"image beyond 32 bits", 40, 0x7FFFFFFF},
        {"negative width", 40, -320},
    };
    const OfferedFormats offered = initialOfferedFormats();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ks::KS_DATARANGE_VIDEO caller = rgb24Range(3);
        caller.VideoInfoHeader.bmiHeader.biSize = c.biSize;
        caller.VideoInfoHeader.bmiHeader.biWidth = c.width;
        // Refused both as a size query and as a full request, with the fill untouched.
        for (uint32_t bufferSize : {4u, 152u}) {
            uint8_t out[152];
            std::memset(out, 0xA5, sizeof out);
            FormatResult result = intersectDataRange(offered, &caller.DataRange, out, bufferSize);
            EXPECT_EQ(result.status, STATUS_INVALID_PARAMETER);
            EXPECT_EQ(result.bytesWritten, 0u);
            EXPECT_EQ(out[0], 0xA5);
        }
    }
}

TEST(Intersection, RequestShape) {
    const OfferedFormats offered = initialOfferedFormats();
    ks::KS_DATAFORMAT_VIDEOINFOHEADER out{};
    // Stream number 1 is not implemented, so only stream 0 intersects.
    sc::STREAM_DATA_INTERSECT_INFO info{1, &rgb24Range(3).DataRange, &out, sizeof out};
    EXPECT_EQ(intersectDataRange(offered, info).status, STATUS_NOT_IMPLEMENTED);
    info.StreamNumber = 0;
    EXPECT_EQ(intersectDataRange(offered, info).bytesWritten, 152u);
    // A null range or a null output buffer is refused before any matching.
    EXPECT_EQ(intersectDataRange(offered, nullptr, &out, sizeof out).status,
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(intersectDataRange(offered, &rgb24Range(3).DataRange, nullptr, 4).status,
              STATUS_INVALID_PARAMETER);

    // A range that matches in its identifiers but is not a video-info range.
    ks::KS_DATARANGE_VIDEO other = rgb24Range(3);
    // Offered alone with identical identifiers but a specifier other than VIDEOINFO, it reports no
    // match. Open matching instead refuses such a format as invalid.
    other.DataRange.Specifier = kOtherSpecifier;
    OfferedFormats otherList;
    otherList.entries[otherList.count++] = &other.DataRange;
    EXPECT_EQ(intersectDataRange(otherList, &other.DataRange, &out, sizeof out).status,
              STATUS_NO_MATCH);
}

// ---------------------------------------------------------------------------------------
// Frame intervals

TEST(FrameIntervals, ByWidthSensorAndClock) {
    // Seven intervals per list. The doubled list is the standard one times two, for example 555555
    // to 1111110.
    const FrameIntervalList kStandard = {333333, 400000, 500000, 555555, 666666, 833333, 1666666};
    const FrameIntervalList kDoubled = {666666, 800000, 1000000, 1111110, 1333332, 1666666,
                                        3333332};
    const FrameIntervalList k800 = {666666, 833333, 1000000, 1250000, 1666666, 2000000, 2500000};
    const FrameIntervalList k1280 = {2000000, 2000000, 2000000, 2000000,
                                     2000000, 2000000, 2000000};
    // Sensor type 7 gets its own list whatever the width, even 1280. At 640 with doubling, each
    // value doubles: 666666 to 1333332 and 2000000 to 4000000.
    const FrameIntervalList kIgt = {666666, 833333, 1000000, 1333333, 2000000, 2000000, 2000000};
    const FrameIntervalList kIgtDoubled = {1333332, 1666666, 2000000, 2666666,
                                           4000000, 4000000, 4000000};
    struct Case {
        int32_t width;
        uint32_t sensorType;
        bool doubleAt640;
        const FrameIntervalList& list;
    };
    // Doubling applies only at width 640. 320 with the flag set stays standard, and 800 gives the
    // same list either way. Sensor types 0, 2 and 10 select no special list, and 1280 gives
    // 2000000 seven times.
    const Case kCases[] = {
        {160, 0, false, kStandard}, {176, 2, false, kStandard}, {320, 0, true, kStandard},
        {640, 0, false, kStandard}, {88, 0, false, kStandard},  {352, 0, false, kStandard},
        {640, 0, true, kDoubled},   {800, 0, false, k800},      {800, 0, true, k800},
        {1280, 10, false, k1280},   {160, 7, false, kIgt},      {1280, 7, false, kIgt},
        {640, 7, true, kIgtDoubled},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(frameIntervals(c.width, c.sensorType, c.doubleAt640), c.list)
            << c.width << " sensor " << c.sensorType << " doubled " << c.doubleAt640;
    }
}

}  // namespace
}  // namespace vxcam
