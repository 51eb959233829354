// The AVI writer on a byte sink in memory: compressed video and ADPCM audio go into the
// file as they came, under their own codes, with the stream times libavformat reads back;
// a sink that fails is reported by the writer and never taken for a finished file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/avi_probe.h"
#include "media/avi_writer.h"
#include "media/byte_sink.h"
#include "media/file_writer.h"

namespace {

using namespace media;
using namespace media::test;
using com::S_OK;

// Every write grows the vector to its end as needed. A write past the current end leaves zeros in
// the gap, and a write over earlier bytes replaces them.
class MemorySink final : public ByteSink {
public:
    HRESULT write(int64_t offset, const uint8_t* data, size_t length) override {
        // A write whose end would pass the limit is refused whole with STG_E_MEDIUMFULL and stores
        // nothing. For example, with a limit of 100'000, a 20'000-byte write at offset 90'000 ends
        // at 110'000 and fails.
        if (offset + int64_t(length) > limit) {
            return STG_E_MEDIUMFULL;
        }
        if (bytes.size() < size_t(offset) + length) {
            bytes.resize(size_t(offset) + length);
        }
        std::copy_n(data, length, bytes.begin() + offset);
        return S_OK;
    }
    int64_t size() const override { return int64_t(bytes.size()); }

    std::vector<uint8_t> bytes;
    int64_t limit = INT64_MAX;
};

// The code serves both as biCompression and, through fourCcSubtype, as the subtype. The probe
// later expects it back as the stream's tag.
MediaType compressedVideo(uint32_t code) {
    VIDEOINFOHEADER info{};
    info.AvgTimePerFrame = 400'000;  // 25 frames a second
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 176;
    info.bmiHeader.biHeight = 144;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = code;
    MediaType type;
    type.get().majortype = MEDIATYPE_Video;
    type.get().subtype = fourCcSubtype(code);
    type.setFormat(FORMAT_VideoInfo, &info, sizeof info);
    return type;
}

// MS ADPCM, mono: 256-byte blocks of 500 samples, with the standard coefficient table.
MediaType adpcmAudio() {
    // Seven coefficient pairs take 28 bytes. With the 2-byte samples-per-block and the 2-byte
    // count, they fill the 32 extra bytes that cbSize declares.
    const int16_t coefficients[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    std::vector<uint8_t> format(sizeof(WAVEFORMATEX) + 32);
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_ADPCM;
    wave.nChannels = 1;
    wave.nSamplesPerSec = 22050;
    // A 256-byte mono block holds a 7-byte header plus 498 samples at 4 bits (249 bytes), which is
    // 500 samples in all.
    wave.nBlockAlign = 256;
    // Integer division gives 22050 * 256 / 500 = 11289 bytes a second.
    wave.nAvgBytesPerSec = 22050 * 256 / 500;
    wave.wBitsPerSample = 4;
    wave.cbSize = 32;
    std::memcpy(format.data(), &wave, sizeof wave);
    uint8_t* extra = format.data() + sizeof wave;
    const uint16_t samplesPerBlock = 500;
    const uint16_t count = 7;
    // The extra fields are copied in host byte order.
    std::memcpy(extra, &samplesPerBlock, 2);
    std::memcpy(extra + 2, &count, 2);
    std::memcpy(extra + 4, coefficients, sizeof coefficients);
    MediaType type;
    type.get().majortype = MEDIATYPE_Audio;
    type.get().subtype = fourCcSubtype(WAVE_FORMAT_ADPCM);
    type.setFormat(FORMAT_WaveFormatEx, format.data(), uint32_t(format.size()));
    return type;
}

TEST(AviWriter, CompressedVideoAndAdpcmGoInAsTheyCame) {
    av_log_set_level(AV_LOG_QUIET);  // the frames are not real pictures; probing them complains
    MemorySink sink;
    AviWriter writer(sink);
    int video = -1;
    int audio = -1;
    const uint32_t mp42 = fourCc('M', 'P', '4', '2');
    ASSERT_EQ(writer.addStream(compressedVideo(mp42).get(), &video), S_OK);
    ASSERT_EQ(writer.addStream(adpcmAudio().get(), &audio), S_OK);
    ASSERT_EQ(writer.start(), S_OK);

    int64_t videoBytes = 0;
    std::vector<uint8_t> frame;
    // Each audio write carries two 256-byte blocks of filler, which is 512 bytes.
    std::vector<uint8_t> block(2 * 256, 0x11);
    for (int i = 0; i < 25; ++i) {
        // Frame i is 300 + 17i bytes, all set to i. Over 25 frames that totals 7500 + 17 * 300 =
        // 12600 bytes, which the stream's byte count must match.
        frame.assign(size_t(300 + 17 * i), uint8_t(i));
        videoBytes += int64_t(frame.size());
        Sample sample;
        sample.data = frame.data();
        sample.length = uint32_t(frame.size());
        // Frames are 40 ms apart (400'000 units of 100 ns), so 25 frames make the 1.0 s duration
        // checked below.
        sample.start = i * 400'000;
        // Only frames 0, 10 and 20 are marked as sync points.
        sample.syncPoint = i % 10 == 0;
        ASSERT_EQ(writer.write(video, sample), S_OK);
        // Writes happen at i = 0, 2, …, 24, which is 13 writes of 512 bytes. That gives the 13 *
        // 512 bytes checked below, and 13 * 1000 samples at 22050 Hz, about 0.59 s.
        if (i % 2 == 0) {  // two blocks of 500 samples every two frames: about in step
            Sample sound;
            sound.data = block.data();
            sound.length = uint32_t(block.size());
            ASSERT_EQ(writer.write(audio, sound), S_OK);
        }
    }
    ASSERT_EQ(writer.finish(), S_OK);

    // The probe reads a path, so the memory image is written to a temporary file named with the
    // process id. The file is removed before the assertions, so a failing check does not leave it
    // behind.
    const auto path = std::filesystem::temp_directory_path() / ("avi-writer-" + std::to_string(::getpid()) + ".avi");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(sink.bytes.data()), std::streamsize(sink.bytes.size()));
    const auto probe = probeFile(path.string());
    std::filesystem::remove(path);
    ASSERT_TRUE(probe);
    ASSERT_EQ(probe->streams.size(), 2u);
    const StreamProbe& v = probe->streams[0];
    EXPECT_EQ(v.codec, AV_CODEC_ID_MSMPEG4V2);
    EXPECT_EQ(v.tag, mp42);
    EXPECT_EQ(v.width, 176);
    EXPECT_EQ(v.height, 144);
    EXPECT_EQ(v.frames, 25);
    EXPECT_EQ(v.packets, 25);
    EXPECT_EQ(v.bytes, videoBytes);
    EXPECT_NEAR(v.duration, 1.0, 0.001);
    const StreamProbe& a = probe->streams[1];
    EXPECT_EQ(a.codec, AV_CODEC_ID_ADPCM_MS);
    EXPECT_EQ(a.tag, WAVE_FORMAT_ADPCM);
    EXPECT_EQ(a.sampleRate, 22050);
    EXPECT_EQ(a.bytes, 13 * 512);
    EXPECT_NEAR(a.duration, 13 * 1000 / 22050.0, 0.001);
}

TEST(AviWriter, ASinkThatFailsIsReportedToTheEnd) {
    MemorySink sink;
    // With 20'000-byte frames, the sink fills after a few frames plus the file's headers. The loop
    // stops at the first failed write.
    sink.limit = 100'000;
    AviWriter writer(sink);
    int video = -1;
    ASSERT_EQ(writer.addStream(compressedVideo(fourCc('M', 'P', '4', '3')).get(), &video), S_OK);
    ASSERT_EQ(writer.start(), S_OK);
    std::vector<uint8_t> frame(20'000, 1);
    Sample sample;
    sample.data = frame.data();
    sample.length = uint32_t(frame.size());
    HRESULT last = S_OK;
    for (int i = 0; i < 10 && com::succeeded(last); ++i) {
        sample.start = i * 400'000;
        last = writer.write(video, sample);
    }
    EXPECT_EQ(last, STG_E_MEDIUMFULL);
    // Once a write has failed, later writes and finish keep returning the same error, and error()
    // reports it too.
    EXPECT_EQ(writer.write(video, sample), STG_E_MEDIUMFULL);
    EXPECT_EQ(writer.finish(), STG_E_MEDIUMFULL);
    EXPECT_EQ(writer.error(), STG_E_MEDIUMFULL);
}

}  // namespace
