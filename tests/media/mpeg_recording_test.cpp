// The MPEG recording path: a video source, the MPEG video encoder, the MPEG multiplexer and
// the File Writer, with the simulated audio device through the MPEG audio encoder on the
// multiplexer's second input. The file is read back with libavformat as any player would:
// an MPEG-1 system stream whose video has the source's size at a legal MPEG frame rate and
// lasts as long as the source's frames, and whose audio is Layer II at the set rate.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/avi_probe.h"
#include "com/com_runtime.h"
#include "com/text.h"
#include "media/capture_interfaces.h"
#include "media/encoder_interfaces.h"
#include "media/file_writer.h"
#include "media/filter_classes.h"
#include "media/filter_graph.h"
#include "media/mpeg_filters.h"
#include "media/mux_filters.h"
#include "media/simulated_audio_source.h"
#include "pushed_frame_source.h"
#include "test_sink.h"

namespace {

using namespace media;
using namespace media::test;
using com::ComPtr;
using com::S_OK;

// What a player sees in the file, per stream: the packets' presentation times span.
struct StreamSpan {
    AVMediaType kind = AVMEDIA_TYPE_UNKNOWN;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int width = 0;
    int height = 0;
    int sampleRate = 0;
    int channels = 0;
    AVRational frameRate{0, 1};
    // Only packets with data and a presentation time are counted and timed.
    int packets = 0;
    double first = 0;  // seconds
    double last = 0;   // seconds, of the last packet's start
};

// The container name as libavformat reports it and one span per stream in file order; find returns
// the first stream of a kind, or null.
struct MpegFile {
    std::string format;
    std::vector<StreamSpan> streams;
    const StreamSpan* find(AVMediaType kind) const {
        for (const StreamSpan& s : streams) {
            if (s.kind == kind) {
                return &s;
            }
        }
        return nullptr;
    }
};

// Opens the file, copies each stream's codec parameters, then reads every packet and turns its pts
// into seconds with the stream's time base, e.g. pts 9000 at 1/90000 gives 0.1 s; returns nullopt
// only when the file cannot be opened.
std::optional<MpegFile> readMpeg(const std::string& path) {
    InputPtr input = openInput(path);
    if (!input) {
        return std::nullopt;
    }
    MpegFile file;
    file.format = input->iformat->name;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* st = input->streams[i];
        StreamSpan s;
        s.kind = st->codecpar->codec_type;
        s.codec = st->codecpar->codec_id;
        s.width = st->codecpar->width;
        s.height = st->codecpar->height;
        s.sampleRate = st->codecpar->sample_rate;
        s.channels = st->codecpar->ch_layout.nb_channels;
        s.frameRate = st->r_frame_rate;
        file.streams.push_back(s);
    }
    // A per-stream flag, so the first timed packet sets both first and last instead of being
    // compared with the initial 0.
    std::vector<bool> seen(input->nb_streams, false);
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        StreamSpan& s = file.streams.at(size_t(packet->stream_index));
        const AVStream* st = input->streams[packet->stream_index];
        if (packet->size > 0 && packet->pts != AV_NOPTS_VALUE) {
            const double t = double(packet->pts) * av_q2d(st->time_base);
            if (!seen[size_t(packet->stream_index)] || t < s.first) {
                s.first = t;
            }
            if (!seen[size_t(packet->stream_index)] || t > s.last) {
                s.last = t;
            }
            seen[size_t(packet->stream_index)] = true;
            ++s.packets;
        }
        // Each packet is unreferenced before the next read reuses the same AVPacket.
        av_packet_unref(packet.get());
    }
    return file;
}

class MpegRecording : public ::testing::Test {
protected:
    void SetUp() override {
        // Keeps libavformat's logging to errors so probing does not fill the test output.
        av_log_set_level(AV_LOG_ERROR);
        ASSERT_EQ(com::CoInitialize(nullptr), S_OK);
        registerFilterGraph();
        registerMuxFilters();
        registerMpegFilters();
        ASSERT_EQ(com::createInstance(CLSID_FilterGraph, graph_), S_OK);
        ASSERT_EQ(graph_.as(control_), S_OK);
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern then holds the created
        // directory's path.
        std::string pattern = (std::filesystem::temp_directory_path() / "mpeg-recording-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ASSERT_EQ(com::createInstance(CLSID_MpegVideoEncoder, video_), S_OK);
        ASSERT_EQ(com::createInstance(CLSID_MpegMultiplexer, mux_), S_OK);
        ASSERT_EQ(com::createInstance(CLSID_FileWriter, writer_), S_OK);
        // The encoder, multiplexer and writer are in the graph for every test; sources are added
        // by each test.
        ASSERT_EQ(graph_->AddFilter(video_.get(), u"MPEG Video Encoder"), S_OK);
        ASSERT_EQ(graph_->AddFilter(mux_.get(), u"MPEG Multiplexer"), S_OK);
        ASSERT_EQ(graph_->AddFilter(writer_.get(), u"File Writer"), S_OK);
    }
    void TearDown() override {
        // Stopping before releasing ends any run a failed assertion left going, and the directory
        // is removed only after every filter has been released.
        if (control_) {
            control_->Stop();
        }
        control_.reset();
        graph_.reset();
        video_.reset();
        mux_.reset();
        writer_.reset();
        com::CoUninitialize();
        std::filesystem::remove_all(dir_);
    }

    // source -> video encoder -> multiplexer -> writer, into `path`.
    void buildVideoPath(TestVideoSource& source, const std::string& path) {
        // The writer's file name is set before the path is built; pins are looked up by name, and
        // the multiplexer's Video input takes the encoder's output.
        ComPtr<IFileSinkFilter> sink;
        ASSERT_EQ(writer_.as(sink), S_OK);
        ASSERT_EQ(sink->SetFileName(com::toWide(path, "UTF-8").c_str(), nullptr), S_OK);
        ASSERT_EQ(graph_->AddFilter(&source, u"Video Capture"), S_OK);
        ASSERT_EQ(graph_->Connect(&source.output(), pinNamed(video_.get(), u"Input").get()), S_OK);
        ASSERT_EQ(graph_->Connect(pinNamed(video_.get(), u"Output").get(), pinNamed(mux_.get(), u"Video").get()), S_OK);
        ASSERT_EQ(graph_->Connect(pinNamed(mux_.get(), u"Output").get(), pinNamed(writer_.get(), u"in").get()), S_OK);
    }
    void setParameter(IBaseFilter* filter, const com::IID& iid, int32_t number, int32_t value) {
        ComPtr<IEncoderParameters> params;
        ASSERT_EQ(filter->QueryInterface(iid, params.putVoid()), S_OK);
        ASSERT_EQ(params->SetParam(number, value), S_OK);
    }
    // Runs until the source reports all its frames done, then stops; a failed delivery shows up in
    // deliveryError.
    void record(TestVideoSource& source) {
        ASSERT_EQ(control_->Run(), S_OK);
        ASSERT_TRUE(source.waitDone());
        ASSERT_EQ(control_->Stop(), S_OK);
        EXPECT_EQ(source.deliveryError(), S_OK);
    }

    // CIF size, 352 × 288, with the given frame count, period in 100 ns units and pixel format.
    static VideoSourceSettings cif(int frames, int64_t period, PixelFormat format = PixelFormat::I420) {
        VideoSourceSettings settings;
        settings.format = format;
        settings.width = 352;
        settings.height = 288;
        settings.frames = frames;
        settings.period = period;
        return settings;
    }

    ComPtr<IGraphBuilder> graph_;
    ComPtr<IMediaControl> control_;
    ComPtr<IBaseFilter> video_;
    ComPtr<IBaseFilter> mux_;
    ComPtr<IBaseFilter> writer_;
    std::filesystem::path dir_;
};

struct RateCase {
    const char* name;
    int64_t period;  // of the source, 100 ns
    int frames;
    // The rate the file should have, which need not be the source's: a period of 666666 × 100 ns
    // is 15 frames a second, recorded at 30.
    int fps;  // of the file
    PixelFormat format = PixelFormat::I420;
};

class MpegRecordingRates : public MpegRecording, public ::testing::WithParamInterface<RateCase> {};

TEST_P(MpegRecordingRates, VideoHasTheSourcesSizeAndTimeAtALegalFrameRate) {
    auto source = com::makeComObject<TestVideoSource>(cif(GetParam().frames, GetParam().period, GetParam().format));
    const std::string path = (dir_ / "video.mpg").string();
    buildVideoPath(*source, path);
    record(*source);

    const auto file = readMpeg(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->format, "mpeg");
    ASSERT_EQ(file->streams.size(), 1u);
    const StreamSpan& video = file->streams[0];
    EXPECT_EQ(video.kind, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(video.codec, AV_CODEC_ID_MPEG1VIDEO);
    EXPECT_EQ(video.width, 352);
    EXPECT_EQ(video.height, 288);
    // The rate is compared as an exact fraction and printed as num/den on failure.
    EXPECT_EQ(av_cmp_q(video.frameRate, AVRational{GetParam().fps, 1}), 0)
        << video.frameRate.num << "/" << video.frameRate.den;
    // As long as the source's frames: every slot of the file's frame rate has a picture.
    const double seconds = double(GetParam().frames) * double(GetParam().period) / 1e7;
    // Rounds seconds × fps, e.g. At15: 15 × 666666 / 1e7 ≈ 1.0 s, × 30 + 0.5 gives 30 pictures for
    // 15 source frames; Rgb24At30: 20 × 333333 / 1e7 ≈ 0.667 s gives 20.
    const int expected = int(seconds * GetParam().fps + 0.5);
    EXPECT_NEAR(video.packets, expected, 2);
    // last is the start of the final packet, so one frame time, 1/fps, is added before the span is
    // compared with the source's duration, within two frame times.
    EXPECT_NEAR(video.last - video.first + 1.0 / GetParam().fps, seconds, 2.0 / GetParam().fps);
}

INSTANTIATE_TEST_SUITE_P(Sources, MpegRecordingRates,
                         ::testing::Values(RateCase{"At30", 333'333, 30, 30}, RateCase{"At15", 666'666, 15, 30},
                                           RateCase{"At25", 400'000, 25, 25},
                                           RateCase{"Rgb24At30", 333'333, 20, 30, PixelFormat::Rgb24}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(MpegRecording, TheBitRateParameterSetsTheFilesSize) {
    auto source = com::makeComObject<TestVideoSource>(cif(30, 333'333));
    // The graph is built once; for each rate only the file name and parameter 9 change before the
    // next recording.
    buildVideoPath(*source, (dir_ / "first.mpg").string());
    std::map<int32_t, uintmax_t> sizes;
    for (const int32_t kbps : {300, 3000}) {
        // Set after the connections, as the capture helper does.
        const std::string path = (dir_ / ("rate-" + std::to_string(kbps) + ".mpg")).string();
        ComPtr<IFileSinkFilter> sink;
        ASSERT_EQ(writer_.as(sink), S_OK);
        ASSERT_EQ(sink->SetFileName(com::toWide(path, "UTF-8").c_str(), nullptr), S_OK);
        setParameter(video_.get(), IID_MpegVideoParameters, 9, kbps);
        record(*source);
        sizes[kbps] = std::filesystem::file_size(path);
    }
    // Ten times the rate must give more than twice the bytes.
    EXPECT_LT(sizes[300] * 2, sizes[3000]);
}

TEST_F(MpegRecording, AudioFromTheSimulatedDeviceIsLayerTwoAtTheSetRate) {
    VideoSourceSettings settings = cif(24, 333'333);  // 0.8 s
    settings.paced = true;
    auto source = com::makeComObject<TestVideoSource>(settings);
    const std::string path = (dir_ / "with-audio.mpg").string();
    buildVideoPath(*source, path);

    auto audio = com::makeComObject<SimulatedAudioSource>();
    ComPtr<IBaseFilter> encoder;
    ASSERT_EQ(com::createInstance(CLSID_MpegAudioEncoder, encoder), S_OK);
    ASSERT_EQ(graph_->AddFilter(audio.get(), u"Audio Capture"), S_OK);
    ASSERT_EQ(graph_->AddFilter(encoder.get(), u"MPEG Audio Encoder"), S_OK);
    ASSERT_EQ(graph_->Connect(&audio->capture(), pinNamed(encoder.get(), u"Input").get()), S_OK);
    ASSERT_EQ(graph_->Connect(pinNamed(encoder.get(), u"Output").get(), pinNamed(mux_.get(), u"Audio").get()), S_OK);
    // The device records mono at 22050 Hz; the file has what the encoder is set to.
    ComPtr<IAMStreamConfig> config;
    // IAMStreamConfig is taken from the capture pin, not from the filter.
    ASSERT_EQ(ComPtr<IPin>(&audio->capture()).as(config), S_OK);
    AM_MEDIA_TYPE* format = nullptr;
    // GetFormat hands out a type that is freed with deleteMediaType once SetFormat has taken the
    // change.
    ASSERT_EQ(config->GetFormat(&format), S_OK);
    auto* wave = reinterpret_cast<WAVEFORMATEX*>(format->pbFormat);
    wave->nSamplesPerSec = 22050;
    // The byte rate is recomputed from the block align, e.g. a block align of 2 gives 44100 bytes
    // a second.
    wave->nAvgBytesPerSec = 22050 * wave->nBlockAlign;
    ASSERT_EQ(config->SetFormat(format), S_OK);
    deleteMediaType(format);
    // The rate and channel count checked in the file below are the values set here, not the
    // device's 22050 Hz.
    setParameter(encoder.get(), IID_MpegAudioParameters, 0x105, 44100);
    setParameter(encoder.get(), IID_MpegAudioParameters, 0x101, 2);
    setParameter(encoder.get(), IID_MpegAudioParameters, 0x102, 192);

    record(*source);

    const auto file = readMpeg(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->format, "mpeg");
    ASSERT_EQ(file->streams.size(), 2u);
    const StreamSpan* video = file->find(AVMEDIA_TYPE_VIDEO);
    const StreamSpan* sound = file->find(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(video);
    ASSERT_TRUE(sound);
    EXPECT_EQ(video->codec, AV_CODEC_ID_MPEG1VIDEO);
    EXPECT_NEAR(video->packets, 24, 2);
    EXPECT_EQ(sound->codec, AV_CODEC_ID_MP2);
    EXPECT_EQ(sound->sampleRate, 44100);
    EXPECT_EQ(sound->channels, 2);
    // The device recorded while the video ran, from the same start.
    EXPECT_GT(sound->packets, 0);
    // At least 0.5 s of the 0.8 s run carries audio, and its first packet lies within 0.2 s of the
    // video's.
    EXPECT_GE(sound->last - sound->first, 0.5);
    EXPECT_NEAR(sound->first, video->first, 0.2);
}

TEST_F(MpegRecording, AFullDiskFailsTheStopAndAnotherFileCanFollow) {
    auto source = com::makeComObject<TestVideoSource>(cif(30, 333'333));
    // Writes to /dev/full fail for lack of space, so both delivery and then Stop report
    // STG_E_MEDIUMFULL.
    buildVideoPath(*source, "/dev/full");
    ASSERT_EQ(control_->Run(), S_OK);
    ASSERT_TRUE(source->waitDone());
    EXPECT_EQ(source->deliveryError(), STG_E_MEDIUMFULL);
    EXPECT_EQ(control_->Stop(), STG_E_MEDIUMFULL);

    // After the failed run, the same graph and writer take a new file name and record normally.
    const std::string path = (dir_ / "after.mpg").string();
    ComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(writer_.as(sink), S_OK);
    ASSERT_EQ(sink->SetFileName(com::toWide(path, "UTF-8").c_str(), nullptr), S_OK);
    ASSERT_EQ(control_->Run(), S_OK);
    ASSERT_TRUE(source->waitDone());
    EXPECT_EQ(control_->Stop(), S_OK);
    const auto file = readMpeg(path);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->streams.size(), 1u);
    EXPECT_NEAR(file->streams[0].packets, 30, 2);
}

TEST_F(MpegRecording, AGraphWithoutItsVideoDoesNotStart) {
    ComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(writer_.as(sink), S_OK);
    ASSERT_EQ(sink->SetFileName(com::toWide((dir_ / "none.mpg").string(), "UTF-8").c_str(), nullptr), S_OK);
    // Only the multiplexer's output is connected; with nothing on its inputs, Pause is refused
    // with VFW_E_NOT_CONNECTED.
    ASSERT_EQ(graph_->Connect(pinNamed(mux_.get(), u"Output").get(), pinNamed(writer_.get(), u"in").get()), S_OK);
    EXPECT_EQ(control_->Pause(), VFW_E_NOT_CONNECTED);
}

}  // namespace
