// The recording path as the capture helper builds it: a video source, the Smart Tee's
// capture pin, the AVI Mux and the File Writer, with the simulated audio device on the
// mux's second input. The file is read back with libavformat and libavcodec: container,
// codecs, sizes, frame counts (gaps kept as repeated frames), the pictures themselves and
// the audio. Failures of the file reach the graph's Stop.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/avi_probe.h"
#include "com/com_runtime.h"
#include "com/text.h"
#include "media/avi_mux.h"
#include "media/capture_interfaces.h"
#include "media/file_writer.h"
#include "media/filter_classes.h"
#include "media/filter_graph.h"
#include "media/mux_filters.h"
#include "media/simulated_audio_source.h"
#include "test_sink.h"
#include "pushed_frame_source.h"

namespace {

using namespace media;
using namespace media::test;
using com::ComPtr;
using com::S_OK;

class Recording : public ::testing::Test {
protected:
    void SetUp() override {
        av_log_set_level(AV_LOG_ERROR);
        ASSERT_EQ(com::CoInitialize(nullptr), S_OK);
        registerFilterGraph();
        registerMuxFilters();
        ASSERT_EQ(com::createInstance(CLSID_FilterGraph, graph_), S_OK);
        ASSERT_EQ(graph_.as(control_), S_OK);
        // mkdtemp replaces the trailing six X characters in place, so it needs the writable buffer
        // that pattern.data() gives; dir_ then takes the name that was created, and TearDown
        // removes it with every file a test wrote there.
        std::string pattern = (std::filesystem::temp_directory_path() / "recording-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ASSERT_EQ(com::createInstance(CLSID_SmartTee, tee_), S_OK);
        ASSERT_EQ(com::createInstance(CLSID_AviDest, mux_), S_OK);
        ASSERT_EQ(com::createInstance(CLSID_FileWriter, writer_), S_OK);
        ASSERT_EQ(graph_->AddFilter(tee_.get(), u"Smart Tee"), S_OK);
        ASSERT_EQ(graph_->AddFilter(mux_.get(), u"AVI Mux"), S_OK);
        ASSERT_EQ(graph_->AddFilter(writer_.get(), u"File Writer"), S_OK);
    }
    // Stopping the graph first ends any run a test left going, so the source's delivery thread is
    // joined while the filters still exist.
    void TearDown() override {
        if (control_) {
            control_->Stop();
        }
        // Every reference is dropped before CoUninitialize, which has to come after the last COM
        // object is released; the directory goes last, once nothing holds its files open.
        control_.reset();
        graph_.reset();
        tee_.reset();
        mux_.reset();
        writer_.reset();
        com::CoUninitialize();
        std::filesystem::remove_all(dir_);
    }

    // Names the file (a UTF-8 path) and connects source -> tee -> mux -> writer.
    void buildVideoPath(TestVideoSource& source, const std::string& path) {
        // The writer gets the file name before the graph is connected, and the source is added to
        // the graph here, so callers only create it.
        ComPtr<IFileSinkFilter> sink;
        ASSERT_EQ(writer_.as(sink), S_OK);
        const std::u16string name = com::toWide(path, "UTF-8");
        ASSERT_EQ(sink->SetFileName(name.c_str(), nullptr), S_OK);
        ASSERT_EQ(graph_->AddFilter(&source, u"Video Capture"), S_OK);
        ASSERT_EQ(graph_->Connect(&source.output(), pinNamed(tee_.get(), u"Input").get()), S_OK);
        // The tee's Capture pin feeds the mux's first input; the mux offers "Input 02" only after
        // this connection is made, as the audio test checks.
        ASSERT_EQ(graph_->Connect(pinNamed(tee_.get(), u"Capture").get(), pinNamed(mux_.get(), u"Input 01").get()), S_OK);
        ASSERT_EQ(graph_->Connect(pinNamed(mux_.get(), u"AVI Out").get(), pinNamed(writer_.get(), u"in").get()), S_OK);
    }
    // error() is reached through the concrete classes; the CLSIDs created in SetUp are expected to
    // give objects of these types.
    AviMux& mux() { return *dynamic_cast<AviMux*>(mux_.get()); }
    FileWriter& writer() { return *dynamic_cast<FileWriter*>(writer_.get()); }

    ComPtr<IGraphBuilder> graph_;
    ComPtr<IMediaControl> control_;
    ComPtr<IBaseFilter> tee_;
    ComPtr<IBaseFilter> mux_;
    ComPtr<IBaseFilter> writer_;
    std::filesystem::path dir_;
};

// A source format paired with what libav should report for its file: the decoded pixel format and
// the stream's codec tag, 0 for RGB and the FOURCC for I420.
struct VideoCase {
    const char* name;
    PixelFormat format;
    AVPixelFormat pixelFormat;
    uint32_t tag;
};

class RecordingVideo : public Recording, public ::testing::WithParamInterface<VideoCase> {};

// Twelve frames at the default period of 333,333 units of 100 ns are 0.0333333 s each, so the file
// should last about 0.4 s.
TEST_P(RecordingVideo, FileHoldsEveryFrameAsSent) {
    VideoSourceSettings settings;
    settings.format = GetParam().format;
    settings.width = 64;
    settings.height = 48;
    settings.frames = 12;
    auto source = com::makeComObject<TestVideoSource>(settings);
    const std::string path = (dir_ / "capture.avi").string();
    buildVideoPath(*source, path);

    ASSERT_EQ(control_->Run(), S_OK);
    // Waiting comes before Stop because Stop raises the source's quit flag, and an unpaced source
    // checks it before every frame; stopping early would cut the frame count short.
    ASSERT_TRUE(source->waitDone());
    ASSERT_EQ(control_->Stop(), S_OK);
    EXPECT_EQ(source->deliveryError(), S_OK);

    const auto probe = probeFile(path);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->format, "avi");
    ASSERT_EQ(probe->streams.size(), 1u);
    const StreamProbe& video = probe->streams[0];
    EXPECT_EQ(video.kind, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(video.codec, AV_CODEC_ID_RAWVIDEO);
    EXPECT_EQ(video.pixelFormat, GetParam().pixelFormat);
    EXPECT_EQ(video.tag, GetParam().tag);
    EXPECT_EQ(video.width, 64);
    EXPECT_EQ(video.height, 48);
    EXPECT_EQ(video.frames, 12);
    EXPECT_EQ(video.packets, 12);
    // The mux is expected to keep the source's timing, not just its frame count.
    EXPECT_NEAR(video.duration, 12 * 0.0333333, 0.001);

    // A frame decodes to the picture that was sent, top row first.
    for (int frame : {0, 7}) {
        const auto picture = decodeVideoFrame(path, frame);
        ASSERT_TRUE(picture) << "frame " << frame;
        std::vector<uint8_t> expected;
        // RGB24 is sent bottom-up but decodes top row first as BGR, so the expected bytes follow
        // the pattern in row order; at width 64 rgbStride gives (192 + 3) & ~3 = 192, so rows
        // carry no padding to strip.
        if (settings.format == PixelFormat::Rgb24) {
            for (int y = 0; y < settings.height; ++y) {
                for (int x = 0; x < settings.width; ++x) {
                    const Rgb c = patternRgb(frame, x, y);
                    expected.insert(expected.end(), {c.b, c.g, c.r});
                }
            }
        } else {
            // I420 planes are already top-down in the source's buffer, so that buffer is the
            // expected decode.
            paintFrame(settings, frame, expected);  // planes top-down, as decoded
        }
        EXPECT_EQ(*picture, expected) << "frame " << frame;
    }
}

// The name lambda makes the suffixes Rgb24 and I420 in the test names.
INSTANTIATE_TEST_SUITE_P(Formats, RecordingVideo,
                         ::testing::Values(VideoCase{"Rgb24", PixelFormat::Rgb24, AV_PIX_FMT_BGR24, 0},
                                           VideoCase{"I420", PixelFormat::I420, AV_PIX_FMT_YUV420P,
                                                     ks::FOURCC_I420}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Recording, MissingFramesAreRepeatedSoTheFileKeepsTime) {
    VideoSourceSettings settings;
    settings.frames = 12;
    // Frames 1, 2, 5, 6, 7, 9, 10 and 11 are sent: eight packets, while the stream still counts 12
    // frames from frame 0 to frame 11.
    settings.skipped = {0, 3, 4, 8};  // a late start, two frames missing, then one
    auto source = com::makeComObject<TestVideoSource>(settings);
    const std::string path = (dir_ / "gaps.avi").string();
    buildVideoPath(*source, path);

    ASSERT_EQ(control_->Run(), S_OK);
    ASSERT_TRUE(source->waitDone());
    ASSERT_EQ(control_->Stop(), S_OK);

    const auto probe = probeFile(path);
    ASSERT_TRUE(probe);
    ASSERT_EQ(probe->streams.size(), 1u);
    EXPECT_EQ(probe->streams[0].frames, 12);  // as long as the frames' time
    EXPECT_EQ(probe->streams[0].packets, 8);  // pictures with data: the ones sent
    EXPECT_NEAR(probe->streams[0].duration, 12 * 0.0333333, 0.001);
    // The pictures with data are the ones sent, in order.
    for (const auto& [index, sent] : {std::pair{0, 1}, std::pair{2, 5}, std::pair{5, 9}}) {
        const auto picture = decodeVideoFrame(path, index);
        ASSERT_TRUE(picture);
        // Decoded bytes are BGR, so they are reversed to compare; at pixel (0, 0) only green,
        // frame * 16 + 3, tells frames apart, 83 for frame 5.
        EXPECT_EQ((Rgb{(*picture)[2], (*picture)[1], (*picture)[0]}), patternRgb(sent, 0, 0)) << index;
    }
}

TEST_F(Recording, AudioFromTheSimulatedDeviceIsInterleavedWithTheVideo) {
    VideoSourceSettings settings;
    settings.frames = 12;
    // Pacing makes the run take real time, about 0.8 s, so the audio device records for as long as
    // the video lasts.
    settings.period = 666'666;  // 15 frames a second: 0.8 s
    settings.paced = true;
    auto source = com::makeComObject<TestVideoSource>(settings);
    const std::string path = (dir_ / "with-audio.avi").string();
    // Before the video path is connected, the mux has no second input.
    EXPECT_FALSE(pinNamed(mux_.get(), u"Input 02"));
    buildVideoPath(*source, path);

    ComPtr<IBaseFilter> audio;
    ASSERT_EQ(com::createInstance(CLSID_SimulatedAudioSource, audio), S_OK);
    ASSERT_EQ(graph_->AddFilter(audio.get(), u"Audio Capture"), S_OK);
    ComPtr<IPin> audioOut = pinNamed(audio.get(), u"Capture");
    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(audioOut.as(config), S_OK);
    // GetFormat hands back a type this test must free; only the rate changes, and the average byte
    // rate is kept equal to rate times block size.
    AM_MEDIA_TYPE* format = nullptr;
    ASSERT_EQ(config->GetFormat(&format), S_OK);
    auto* wave = reinterpret_cast<WAVEFORMATEX*>(format->pbFormat);
    wave->nSamplesPerSec = 44100;
    wave->nAvgBytesPerSec = 44100 * wave->nBlockAlign;
    ASSERT_EQ(config->SetFormat(format), S_OK);
    deleteMediaType(format);

    ComPtr<IPin> second = pinNamed(mux_.get(), u"Input 02");
    ASSERT_TRUE(second);  // appeared with the video connection
    ASSERT_EQ(graph_->Connect(audioOut.get(), second.get()), S_OK);

    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(control_->Run(), S_OK);
    ASSERT_TRUE(source->waitDone());
    ASSERT_EQ(control_->Stop(), S_OK);
    // The wall time from Run to Stop bounds how much audio could have been captured.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    // The second argument asks for the first 2000 audio bytes, which audioStart must then hold:
    // 1000 mono 16-bit samples.
    const auto probe = probeFile(path, 2000);
    ASSERT_TRUE(probe);
    ASSERT_EQ(probe->streams.size(), 2u);
    const StreamProbe& video = probe->streams[0];
    const StreamProbe& sound = probe->streams[1];
    EXPECT_EQ(video.frames, 12);
    EXPECT_EQ(sound.kind, AVMEDIA_TYPE_AUDIO);
    EXPECT_EQ(sound.codec, AV_CODEC_ID_PCM_S16LE);
    EXPECT_EQ(sound.sampleRate, 44100);
    EXPECT_EQ(sound.channels, 1);
    // The device recorded the whole time the video took, and not beyond the run.
    const double recorded = double(sound.bytes) / 2 / 44100;
    EXPECT_GE(recorded, 11 * 0.0666666 - 0.1);
    EXPECT_LE(recorded, wall + 0.05);
    EXPECT_NEAR(sound.duration, recorded, 0.001);
    // The stream starts with the microphone's tone.
    ASSERT_EQ(probe->audioStart.size(), 2000u);
    for (size_t n = 0; n < 1000; ++n) {
        // Samples are little-endian: the low byte first, then the high byte shifted up.
        const auto value = int16_t(probe->audioStart[2 * n] | probe->audioStart[2 * n + 1] << 8);
        ASSERT_EQ(value, SimulatedAudioSource::toneSample(0, int64_t(n), 44100)) << "sample " << n;
    }
}

// The file cannot be opened when the graph leaves Stopped, so Pause fails with path-not-found, the
// graph stays Stopped and a later Run fails too.
TEST_F(Recording, AnUnwritablePathFailsThePause) {
    auto source = com::makeComObject<TestVideoSource>(VideoSourceSettings{});
    buildVideoPath(*source, (dir_ / "no-such-directory" / "capture.avi").string());
    EXPECT_EQ(control_->Pause(), HRESULT_PATH_NOT_FOUND);
    FILTER_STATE state = State_Running;
    EXPECT_EQ(control_->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    EXPECT_TRUE(com::failed(control_->Run()));
}

// Writes to /dev/full fail for lack of space; with more frames than the mux buffers, writes happen
// while samples flow, so deliveries fail, and mux and writer keep the error until Stop reports it.
TEST_F(Recording, AFullDiskFailsTheSamplesAndTheStopAndAnotherFileCanFollow) {
    VideoSourceSettings settings;
    settings.frames = 12;  // more than the muxer buffers before it writes
    auto source = com::makeComObject<TestVideoSource>(settings);
    buildVideoPath(*source, "/dev/full");

    ASSERT_EQ(control_->Run(), S_OK);
    ASSERT_TRUE(source->waitDone());
    EXPECT_EQ(source->deliveryError(), STG_E_MEDIUMFULL);
    EXPECT_EQ(control_->Stop(), STG_E_MEDIUMFULL);
    EXPECT_EQ(mux().error(), STG_E_MEDIUMFULL);
    EXPECT_EQ(writer().error(), STG_E_MEDIUMFULL);
    FILTER_STATE state = State_Running;
    EXPECT_EQ(mux_->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);

    // The same graph records into a file that can be written.
    const std::string path = (dir_ / "after.avi").string();
    ComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(writer_.as(sink), S_OK);
    ASSERT_EQ(sink->SetFileName(com::toWide(path, "UTF-8").c_str(), nullptr), S_OK);
    // Rerunning the same source is possible because onRun joins the old thread and clears its done
    // flag, so waitDone waits for the new run.
    ASSERT_EQ(control_->Run(), S_OK);
    ASSERT_TRUE(source->waitDone());
    EXPECT_EQ(control_->Stop(), S_OK);
    // A new run clears the error the mux kept from the full disk.
    EXPECT_EQ(mux().error(), S_OK);
    const auto probe = probeFile(path);
    ASSERT_TRUE(probe);
    ASSERT_EQ(probe->streams.size(), 1u);
    EXPECT_EQ(probe->streams[0].packets, 12);
}

}  // namespace
