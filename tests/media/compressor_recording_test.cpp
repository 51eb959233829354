// The compressors in the recording path: a source, the compressor, the AVI Mux and the File
// Writer, the file read back with libavformat and libavcodec. MPEG-4 video comes back as
// the Microsoft bitstream chosen, frame for frame, decoding to pictures like the ones sent,
// at a size the settings' bit rate governs; ADPCM audio comes back as MS ADPCM at the
// input's rate and channels, as long as the whole blocks the input filled.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>

#include "support/avi_probe.h"
#include "com/com_runtime.h"
#include "com/text.h"
#include "media/adpcm_compressor.h"
#include "media/capture_interfaces.h"
#include "media/filter_classes.h"
#include "media/filter_graph.h"
#include "media/mpeg4_compressor.h"
#include "media/mux_filters.h"
#include "pushed_frame_source.h"
#include "test_sink.h"

namespace {

using namespace media;
using namespace media::test;
using com::ComPtr;
using com::S_OK;

class CompressorRecording : public ::testing::Test {
protected:
    void SetUp() override {
        av_log_set_level(AV_LOG_ERROR);
        ASSERT_EQ(com::CoInitialize(nullptr), S_OK);
        registerFilterGraph();
        registerMuxFilters();
        ASSERT_EQ(com::createInstance(CLSID_FilterGraph, graph_), S_OK);
        ASSERT_EQ(graph_.as(control_), S_OK);
        std::string pattern = (std::filesystem::temp_directory_path() / "compressors-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ASSERT_EQ(com::createInstance(CLSID_AviDest, mux_), S_OK);
        ASSERT_EQ(com::createInstance(CLSID_FileWriter, writer_), S_OK);
        ASSERT_EQ(graph_->AddFilter(mux_.get(), u"AVI Mux"), S_OK);
        ASSERT_EQ(graph_->AddFilter(writer_.get(), u"File Writer"), S_OK);
    }
    void TearDown() override {
        if (control_) {
            control_->Stop();
        }
        control_.reset();
        graph_.reset();
        mux_.reset();
        writer_.reset();
        com::CoUninitialize();
        std::filesystem::remove_all(dir_);
    }

    // Names the file and connects source -> compressor -> mux -> writer.
    void build(IBaseFilter* source, IPin* sourceOut, IBaseFilter* compressor, const std::string& path) {
        ComPtr<IFileSinkFilter> sink;
        ASSERT_EQ(writer_.as(sink), S_OK);
        const std::u16string name = com::toWide(path, "UTF-8");
        ASSERT_EQ(sink->SetFileName(name.c_str(), nullptr), S_OK);
        ASSERT_EQ(graph_->AddFilter(source, u"Source"), S_OK);
        ASSERT_EQ(graph_->AddFilter(compressor, u"Compressor"), S_OK);
        ASSERT_EQ(graph_->Connect(sourceOut, pinNamed(compressor, u"Input").get()), S_OK);
        ASSERT_EQ(graph_->Connect(pinNamed(compressor, u"Output").get(), pinNamed(mux_.get(), u"Input 01").get()),
                  S_OK);
        ASSERT_EQ(graph_->Connect(pinNamed(mux_.get(), u"AVI Out").get(), pinNamed(writer_.get(), u"in").get()), S_OK);
    }

    // Records `frames` frames of the test pattern through `compressor` into `path`.
    void recordVideo(const VideoSourceSettings& settings, Mpeg4Compressor& compressor, const std::string& path) {
        auto source = com::makeComObject<TestVideoSource>(settings);
        build(source.get(), &source->output(), &compressor, path);
        ASSERT_EQ(control_->Run(), S_OK);
        ASSERT_TRUE(source->waitDone());
        ASSERT_EQ(control_->Stop(), S_OK);
        EXPECT_EQ(source->deliveryError(), S_OK);
    }

    ComPtr<IGraphBuilder> graph_;
    ComPtr<IMediaControl> control_;
    ComPtr<IBaseFilter> mux_;
    ComPtr<IBaseFilter> writer_;
    std::filesystem::path dir_;
};

// ---------------------------------------------------------------------------------------
// Video

// The luma the source's frame has, top row first, as BT.601 studio range for RGB.
std::vector<double> sourceLuma(const VideoSourceSettings& s, int frame) {
    std::vector<double> luma;
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            if (s.format == PixelFormat::I420) {
                luma.push_back(patternLuma(frame, x, y));
            } else {
                const Rgb c = patternRgb(frame, x, y);
                luma.push_back(16 + 0.257 * c.r + 0.504 * c.g + 0.098 * c.b);
            }
        }
    }
    return luma;
}

// The packets of the first stream the file's index marks as key frames, counted from 0.
std::vector<int> keyFrames(const std::string& path) {
    std::vector<int> keys;
    InputPtr input = openInput(path);
    if (!input) {
        return keys;
    }
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    int index = 0;
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == 0 && packet->size > 0) {
            if ((packet->flags & AV_PKT_FLAG_KEY) != 0) {
                keys.push_back(index);
            }
            ++index;
        }
        av_packet_unref(packet.get());
    }
    return keys;
}

struct Mpeg4Case {
    const char* name;
    Mpeg4Compressor::Version version;
    PixelFormat input;
    AVCodecID codec;
    uint32_t tag;
};

class Mpeg4Recording : public CompressorRecording, public ::testing::WithParamInterface<Mpeg4Case> {};

TEST_P(Mpeg4Recording, FileHoldsTheBitstreamFrameForFrame) {
    VideoSourceSettings settings;
    settings.format = GetParam().input;
    settings.width = 320;
    settings.height = 240;
    settings.frames = 30;
    auto compressor = com::makeComObject<Mpeg4Compressor>(GetParam().version);
    const std::string path = (dir_ / "mpeg4.avi").string();
    recordVideo(settings, *compressor, path);

    const auto probe = probeFile(path);
    ASSERT_TRUE(probe);
    ASSERT_EQ(probe->streams.size(), 1u);
    const StreamProbe& video = probe->streams[0];
    EXPECT_EQ(video.kind, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(video.codec, GetParam().codec);
    EXPECT_EQ(video.tag, GetParam().tag);
    EXPECT_EQ(video.width, 320);
    EXPECT_EQ(video.height, 240);
    EXPECT_EQ(video.frames, 30);
    EXPECT_EQ(video.packets, 30);
    EXPECT_NEAR(video.duration, 30 * 0.0333333, 0.001);
    // Key frames, marked so in the index: the first, then at most the default interval
    // apart (the encoder adds one where the picture changes whole, as the RGB pattern's
    // green does at frame 16), and not every frame.
    const std::vector<int> keys = keyFrames(path);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.front(), 0);
    EXPECT_LT(keys.size(), 5u);
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_LE((i + 1 < keys.size() ? keys[i + 1] : 30) - keys[i], 15) << "after key frame " << keys[i];
    }

    // Decoded pictures look like the ones sent: the same brightness, and close pixel by
    // pixel (the pattern wraps around, so its edges cost some precision).
    for (int frame : {0, 15}) {  // key frames: each decodes on its own
        const auto picture = decodeVideoFrame(path, frame);
        ASSERT_TRUE(picture) << "frame " << frame;
        const std::vector<double> expected = sourceLuma(settings, frame);
        ASSERT_GE(picture->size(), expected.size());
        double sent = 0;
        double got = 0;
        double difference = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            sent += expected[i];
            got += (*picture)[i];
            difference += std::abs(expected[i] - (*picture)[i]);
        }
        const double n = double(expected.size());
        EXPECT_NEAR(got / n, sent / n, 2.0) << "frame " << frame;
        EXPECT_LT(difference / n, 8.0) << "frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Versions, Mpeg4Recording,
    ::testing::Values(Mpeg4Case{"V2FromI420", Mpeg4Compressor::Version::V2, PixelFormat::I420,
                                AV_CODEC_ID_MSMPEG4V2, ks::fourCc('M', 'P', '4', '2')},
                      Mpeg4Case{"V3FromI420", Mpeg4Compressor::Version::V3, PixelFormat::I420,
                                AV_CODEC_ID_MSMPEG4V3, ks::fourCc('M', 'P', '4', '3')},
                      Mpeg4Case{"V2FromRgb24", Mpeg4Compressor::Version::V2, PixelFormat::Rgb24,
                                AV_CODEC_ID_MSMPEG4V2, ks::fourCc('M', 'P', '4', '2')}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(CompressorRecording, TheStatesBitRateGovernsTheFilesSize) {
    VideoSourceSettings settings;
    settings.format = PixelFormat::I420;
    settings.width = 320;
    settings.height = 240;
    settings.frames = 30;  // one second
    auto source = com::makeComObject<TestVideoSource>(settings);
    auto compressor = com::makeComObject<Mpeg4Compressor>(Mpeg4Compressor::Version::V3);
    const auto record = [&](const std::string& path) {
        ComPtr<IFileSinkFilter> sink;
        ASSERT_EQ(writer_.as(sink), S_OK);
        const std::u16string name = com::toWide(path, "UTF-8");
        ASSERT_EQ(sink->SetFileName(name.c_str(), nullptr), S_OK);
        ASSERT_EQ(control_->Run(), S_OK);
        ASSERT_TRUE(source->waitDone());
        ASSERT_EQ(control_->Stop(), S_OK);
    };

    CompressorState low = CompressorState::of({.bitRate = 400'000, .keyFrameInterval = 30, .quality = 0});
    ASSERT_EQ(compressor->SetState(&low, sizeof low), S_OK);
    const std::string lowPath = (dir_ / "low.avi").string();
    build(source.get(), &source->output(), compressor.get(), lowPath);
    record(lowPath);
    // The output type carries the rate.
    AM_MEDIA_TYPE type{};
    ASSERT_EQ(pinNamed(compressor.get(), u"Output")->ConnectionMediaType(&type), S_OK);
    ASSERT_NE(videoInfo(type), nullptr);
    EXPECT_EQ(videoInfo(type)->dwBitRate, 400'000u);
    freeMediaType(type);

    // Set again while stopped and connected: the next run records at the new settings.
    CompressorState high = CompressorState::of({.bitRate = 3'000'000, .keyFrameInterval = 30, .quality = 10'000});
    ASSERT_EQ(compressor->SetState(&high, sizeof high), S_OK);
    const std::string highPath = (dir_ / "high.avi").string();
    record(highPath);

    const auto lowProbe = probeFile(lowPath);
    const auto highProbe = probeFile(highPath);
    ASSERT_TRUE(lowProbe && highProbe);
    const int64_t lowBytes = lowProbe->streams.at(0).bytes;
    const int64_t highBytes = highProbe->streams.at(0).bytes;
    EXPECT_EQ(highProbe->streams.at(0).packets, 30);
    EXPECT_EQ(keyFrames(highPath), (std::vector<int>{0}));  // one key frame in 30
    EXPECT_LT(lowBytes, 400'000 / 8 * 3 / 2);  // about the second's worth at the rate asked for
    EXPECT_GT(highBytes, 2 * lowBytes);
}

// ---------------------------------------------------------------------------------------
// Audio

inline constexpr com::CLSID kPcmSource = {0x7E57F11E, 9, 9, {9, 9, 9, 9, 9, 9, 9, 9}};

// An output pin ("Capture") of one PCM type; the test delivers on it itself.
class PcmSource final : public BaseFilter {
public:
    PcmSource(uint16_t channels, uint32_t rate) : BaseFilter(kPcmSource), out_(*this, pcmType(channels, rate)) {}
    std::vector<BasePin*> pins() override { return {&out_}; }
    BasePin& output() { return out_; }

    static MediaType pcmType(uint16_t channels, uint32_t rate) {
        WAVEFORMATEX wave{};
        wave.wFormatTag = WAVE_FORMAT_PCM;
        wave.nChannels = channels;
        wave.nSamplesPerSec = rate;
        wave.wBitsPerSample = 16;
        wave.nBlockAlign = uint16_t(channels * 2);
        wave.nAvgBytesPerSec = rate * wave.nBlockAlign;
        MediaType type;
        type.get().majortype = MEDIATYPE_Audio;
        type.get().subtype = MEDIASUBTYPE_PCM;
        type.get().bFixedSizeSamples = 1;
        type.get().lSampleSize = wave.nBlockAlign;
        type.setFormat(FORMAT_WaveFormatEx, &wave, sizeof wave);
        return type;
    }

private:
    class Out final : public BasePin {
    public:
        Out(BaseFilter& filter, MediaType type) : BasePin(filter, PINDIR_OUTPUT, u"Capture"), type_(std::move(type)) {}

    protected:
        HRESULT checkMediaType(const AM_MEDIA_TYPE& type) override {
            return type.subtype == type_.get().subtype ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        }
        std::vector<MediaType> mediaTypes() override { return {type_}; }

    private:
        MediaType type_;
    };

    Out out_;
};

struct AdpcmCase {
    const char* name;
    uint16_t channels;
    uint32_t rate;
};

class AdpcmRecording : public CompressorRecording, public ::testing::WithParamInterface<AdpcmCase> {};

TEST_P(AdpcmRecording, FileHoldsTheWholeBlocksAsMsAdpcm) {
    const AdpcmCase& c = GetParam();
    auto source = com::makeComObject<PcmSource>(c.channels, c.rate);
    auto compressor = com::makeComObject<AdpcmCompressor>();
    const std::string path = (dir_ / "adpcm.avi").string();
    build(source.get(), &source->output(), compressor.get(), path);
    const int samplesPerBlock = compressor->samplesPerBlock();
    ASSERT_GT(samplesPerBlock, 0);

    // The output type is the encoder's: a block, its samples and coefficients.
    AM_MEDIA_TYPE type{};
    ASSERT_EQ(pinNamed(compressor.get(), u"Output")->ConnectionMediaType(&type), S_OK);
    const WAVEFORMATEX* wave = waveFormat(type);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->wFormatTag, WAVE_FORMAT_ADPCM);
    EXPECT_EQ(wave->nChannels, c.channels);
    EXPECT_EQ(wave->nSamplesPerSec, c.rate);
    EXPECT_EQ(wave->wBitsPerSample, 4);
    EXPECT_EQ(wave->cbSize, 32);
    ASSERT_GE(type.cbFormat, sizeof(WAVEFORMATEX) + 32);
    const uint8_t* extra = type.pbFormat + sizeof(WAVEFORMATEX);
    EXPECT_EQ(extra[0] | extra[1] << 8, samplesPerBlock);
    EXPECT_EQ(extra[2] | extra[3] << 8, 7);  // coefficient pairs
    // A block: a 7-byte header per channel, then 4 bits for each further sample.
    EXPECT_EQ(wave->nBlockAlign, 7 * c.channels + (samplesPerBlock - 2) * c.channels / 2);
    freeMediaType(type);

    // A second of a 440 Hz tone in buffers of 1/25 s.
    ASSERT_EQ(control_->Run(), S_OK);
    const uint32_t perBuffer = c.rate / 25;
    std::vector<int16_t> buffer(size_t(perBuffer) * c.channels);
    for (uint32_t b = 0; b < 25; ++b) {
        for (uint32_t i = 0; i < perBuffer; ++i) {
            const double t = double(b * perBuffer + i) / c.rate;
            const auto value = int16_t(std::lround(8000 * std::sin(2 * std::numbers::pi * 440 * t)));
            for (int ch = 0; ch < c.channels; ++ch) {
                buffer[size_t(i) * c.channels + size_t(ch)] = value;
            }
        }
        Sample sample;
        sample.data = reinterpret_cast<const uint8_t*>(buffer.data());
        sample.length = uint32_t(buffer.size() * sizeof(int16_t));
        sample.start = int64_t(b) * 10'000'000 / 25;
        sample.stop = int64_t(b + 1) * 10'000'000 / 25;
        ASSERT_EQ(source->output().deliver(sample), S_OK) << "buffer " << b;
    }
    source->output().deliverEndOfStream();
    ASSERT_EQ(control_->Stop(), S_OK);

    const auto probe = probeFile(path);
    ASSERT_TRUE(probe);
    ASSERT_EQ(probe->streams.size(), 1u);
    const StreamProbe& sound = probe->streams[0];
    EXPECT_EQ(sound.kind, AVMEDIA_TYPE_AUDIO);
    EXPECT_EQ(sound.codec, AV_CODEC_ID_ADPCM_MS);
    EXPECT_EQ(sound.sampleRate, int(c.rate));
    EXPECT_EQ(sound.channels, c.channels);
    const int64_t blocks = int64_t(c.rate) / samplesPerBlock;  // the partial last one is dropped
    EXPECT_EQ(sound.bytes, blocks * (7 * c.channels + (samplesPerBlock - 2) * c.channels / 2));
    EXPECT_EQ(sound.frames, blocks);
    // The reader estimates an ADPCM stream's length from its byte rate, over the file's size:
    // right to within a block or two.
    EXPECT_NEAR(sound.duration, double(blocks * samplesPerBlock) / c.rate, 2.0 * samplesPerBlock / c.rate);
}

INSTANTIATE_TEST_SUITE_P(Formats, AdpcmRecording,
                         ::testing::Values(AdpcmCase{"Mono44100", 1, 44100}, AdpcmCase{"Stereo22050", 2, 22050},
                                           AdpcmCase{"Mono8000", 1, 8000}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
