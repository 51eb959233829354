// Media types: format blocks owned in task memory and copied deeply, typed views of the
// format that refuse blocks of another kind or too short, and the records' layouts.
#include <gtest/gtest.h>

#include <cstddef>

#include "com/com_runtime.h"
#include "media/media_type.h"

namespace {

using namespace media;

// Builds a 24-bit RGB video type whose sample size equals the image size, e.g. 640 × 480 × 3 =
// 921600 bytes; the type must keep its own copy of the header, since info is a local that ends on
// return.
MediaType rgbType(int32_t width, int32_t height) {
    VIDEOINFOHEADER info{};
    info.AvgTimePerFrame = 333333;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biSizeImage = uint32_t(width * height * 3);
    MediaType type;
    type.get().majortype = MEDIATYPE_Video;
    type.get().subtype = MEDIASUBTYPE_RGB24;
    type.get().bFixedSizeSamples = 1;
    type.get().lSampleSize = info.bmiHeader.biSizeImage;
    EXPECT_TRUE(type.setFormat(FORMAT_VideoInfo, &info, sizeof info));
    return type;
}

TEST(MediaType, FormatBlocksAreCopiedDeeplyAndFreedOnce) {
    // Task memory outstanding is counted before the scope and must return to that count after it,
    // so every block allocated inside is freed.
    const int64_t before = com::taskMemoryOutstanding();
    {
        MediaType a = rgbType(640, 480);
        MediaType b = a;
        ASSERT_NE(b.get().pbFormat, a.get().pbFormat);
        // Changing the copy's block leaves the original's untouched, so copies do not share a
        // block.
        videoInfo(b.get())->bmiHeader.biWidth = 320;
        EXPECT_EQ(videoInfo(a.get())->bmiHeader.biWidth, 640);
        a = b;
        EXPECT_EQ(videoInfo(a.get())->bmiHeader.biWidth, 320);
        const MediaType& same = a;
        a = same;  // assignment to itself keeps the block
        EXPECT_EQ(videoInfo(a.get())->bmiHeader.biWidth, 320);

        // createMediaType allocates a separate record and block in task memory; deleteMediaType
        // frees both, and it also accepts null.
        AM_MEDIA_TYPE* handedOut = createMediaType(&a.get());
        ASSERT_NE(handedOut, nullptr);
        EXPECT_EQ(handedOut->subtype, MEDIASUBTYPE_RGB24);
        EXPECT_EQ(videoInfo(*handedOut)->AvgTimePerFrame, 333333);
        deleteMediaType(handedOut);
        deleteMediaType(nullptr);
        EXPECT_GT(com::taskMemoryOutstanding(), before);
    }
    EXPECT_EQ(com::taskMemoryOutstanding(), before);
}

TEST(MediaType, TypedViewsNeedTheirFormatAndSize) {
    MediaType video = rgbType(160, 120);
    EXPECT_NE(videoInfo(video.get()), nullptr);
    EXPECT_EQ(waveFormat(video.get()), nullptr);

    // Fields in WAVEFORMATEX order: PCM, 2 channels, 44100 Hz, 44100 × 4 bytes a second, block
    // align 4 (2 channels × 16 bits / 8), 16 bits, no extra bytes.
    WAVEFORMATEX wave{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
    MediaType audio;
    ASSERT_TRUE(audio.setFormat(FORMAT_WaveFormatEx, &wave, sizeof wave));
    EXPECT_EQ(waveFormat(audio.get())->nSamplesPerSec, 44100u);
    EXPECT_EQ(videoInfo(audio.get()), nullptr);

    MediaType shortBlock;
    // Labelled VideoInfo but holding a WAVEFORMATEX, the block is shorter than a VIDEOINFOHEADER,
    // whose bmiHeader alone starts at offset 48, so the view refuses it; an empty block is refused
    // the same way.
    ASSERT_TRUE(shortBlock.setFormat(FORMAT_VideoInfo, &wave, sizeof wave));
    EXPECT_EQ(videoInfo(shortBlock.get()), nullptr);
    ASSERT_TRUE(shortBlock.setFormat(FORMAT_VideoInfo, nullptr, 0));
    EXPECT_EQ(videoInfo(shortBlock.get()), nullptr);
}

TEST(MediaType, RecordsKeepTheirLayouts) {
    // Offsets follow the standard layouts: two 16-bit fields come before nSamplesPerSec, and in
    // VIDEOINFOHEADER two 16-byte RECTs and two 32-bit rates put AvgTimePerFrame at 40, with
    // bmiHeader after its 8 bytes at 48.
    EXPECT_EQ(offsetof(WAVEFORMATEX, nSamplesPerSec), 4u);
    EXPECT_EQ(offsetof(WAVEFORMATEX, nBlockAlign), 12u);
    EXPECT_EQ(offsetof(WAVEFORMATEX, cbSize), 16u);
    EXPECT_EQ(offsetof(VIDEOINFOHEADER, AvgTimePerFrame), 40u);
    EXPECT_EQ(offsetof(VIDEOINFOHEADER, bmiHeader), 48u);
    // formatGuid writes the braced, upper-case form.
    EXPECT_EQ(com::formatGuid(MEDIATYPE_Video), "{73646976-0000-0010-8000-00AA00389B71}");
    EXPECT_EQ(com::formatGuid(MEDIASUBTYPE_I420), "{30323449-0000-0010-8000-00AA00389B71}");
}

}  // namespace
