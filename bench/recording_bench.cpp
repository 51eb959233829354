// Recording cost: CPU time per 640 x 480 frame through the recording graph (a source pin,
// the Smart Tee with its preview to a renderer, the AVI Mux and the File Writer) next to
// FFmpeg's own AVI muxing of the same raw frames (ffmpeg -f rawvideo ... -c copy out.avi),
// both writing to a file in the temporary directory; and the same with the MPEG-4
// compressor between the tee and the mux, next to ffmpeg encoding the frames with
// msmpeg4v2 at the same bit rate and key-frame interval. The ratios are reported as counters.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "com/com_object.h"
#include "com/com_runtime.h"
#include "media/avi_mux.h"
#include "media/base_filter.h"
#include "media/capture_interfaces.h"
#include "media/file_writer.h"
#include "media/filter_graph.h"
#include "media/mpeg4_compressor.h"
#include "media/null_renderer.h"
#include "media/smart_tee.h"

namespace {

using namespace media;
namespace fs = std::filesystem;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 90;
constexpr int64_t kPeriod = 333'333;
constexpr uint32_t kFrameBytes = kWidth * kHeight * 3 / 2;  // I420

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

MediaType i420Type() {
    VIDEOINFOHEADER info{};
    info.AvgTimePerFrame = kPeriod;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 12;
    info.bmiHeader.biCompression = ks::FOURCC_I420;
    info.bmiHeader.biSizeImage = kFrameBytes;
    MediaType type;
    type.get().majortype = MEDIATYPE_Video;
    type.get().subtype = MEDIASUBTYPE_I420;
    type.get().bFixedSizeSamples = 1;
    type.get().lSampleSize = kFrameBytes;
    type.setFormat(FORMAT_VideoInfo, &info, sizeof info);
    return type;
}

// A source whose one pin delivers what the benchmark hands it, on the benchmark's thread.
class PushSource final : public BaseFilter {
public:
    PushSource() : BaseFilter(com::GUID{0xBE7C0001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}}), out_(*this) {}
    std::vector<BasePin*> pins() override { return {&out_}; }
    BasePin& output() { return out_; }

private:
    class Out final : public BasePin {
    public:
        explicit Out(BaseFilter& filter) : BasePin(filter, PINDIR_OUTPUT, u"Capture") {}

    protected:
        HRESULT checkMediaType(const AM_MEDIA_TYPE& type) override {
            return type.subtype == MEDIASUBTYPE_I420 ? com::S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        }
        std::vector<MediaType> mediaTypes() override { return {i420Type()}; }
    };
    Out out_;
};

std::vector<uint8_t> pictureBytes() {
    std::vector<uint8_t> frame(kFrameBytes);
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<uint8_t>(i * 7 + i / 640);
    }
    return frame;
}

// A picture that changes from frame to frame, as a camera's does, so that the compressor
// has work to do.
void moveFrame(std::vector<uint8_t>& frame, int i) {
    for (size_t y = 0; y < kHeight; ++y) {
        for (size_t x = 0; x < kWidth; ++x) {
            frame[y * kWidth + x] = static_cast<uint8_t>(x + y + static_cast<size_t>(i) * 4);
        }
    }
}

// One recording through the graph (with the MPEG-4 compressor when asked); false when a step
// failed.
bool recordThroughGraph(std::vector<uint8_t>& frame, const std::string& path, bool compress) {
    com::ComPtr<IGraphBuilder> graph;
    if (com::createInstance(CLSID_FilterGraph, graph) != com::S_OK) {
        return false;
    }
    auto source = com::makeComObject<PushSource>();
    auto tee = com::makeComObject<SmartTee>();
    auto mux = com::makeComObject<AviMux>();
    auto writer = com::makeComObject<FileWriter>();
    auto renderer = com::makeComObject<NullRenderer>();
    auto compressor = com::makeComObject<Mpeg4Compressor>(Mpeg4Compressor::Version::V2);
    graph->AddFilter(source.get(), u"Video Capture Device");
    graph->AddFilter(tee.get(), u"Video SmartTee");
    graph->AddFilter(mux.get(), u"Avi Mux");
    graph->AddFilter(writer.get(), u"File Writer");
    graph->AddFilter(renderer.get(), u"Video Renderer");
    com::ComPtr<IFileSinkFilter> sink;
    writer->QueryInterface(IFileSinkFilter::kIid, sink.putVoid());
    const std::u16string wide(path.begin(), path.end());
    sink->SetFileName(wide.c_str(), nullptr);
    bool joined = graph->Connect(&source->output(), &tee->input()) == com::S_OK;
    if (compress) {
        graph->AddFilter(compressor.get(), u"Microsoft MPEG-4 VKI V1");
        joined = joined && graph->Connect(&tee->capture(), &compressor->input()) == com::S_OK &&
                 graph->Connect(&compressor->output(), mux->input(0)) == com::S_OK;
    } else {
        joined = joined && graph->Connect(&tee->capture(), mux->input(0)) == com::S_OK;
    }
    if (!joined ||
        graph->Connect(&tee->preview(), renderer->pins().front()) != com::S_OK ||
        graph->Connect(&mux->output(), writer->pins().front()) != com::S_OK) {
        return false;
    }
    com::ComPtr<IMediaControl> control;
    graph->QueryInterface(IMediaControl::kIid, control.putVoid());
    if (control->Run() != com::S_OK) {
        return false;
    }
    bool delivered = true;
    for (int i = 0; i < kFrames; ++i) {
        if (compress) {
            moveFrame(frame, i);
        }
        Sample sample;
        sample.data = frame.data();
        sample.length = kFrameBytes;
        sample.start = i * kPeriod;
        sample.stop = sample.start + kPeriod;
        delivered = delivered && com::succeeded(source->output().deliver(sample));
    }
    return control->Stop() == com::S_OK && delivered;
}

// FFmpeg's command-line tool muxing the same frames from a raw file, or encoding them with
// msmpeg4v2 with the compressor's encoder settings (800 kbit/s, a key frame every 15).
bool recordWithFfmpeg(const std::string& raw, const std::string& path, bool compress) {
    const pid_t child = fork();
    if (child == 0) {
        if (compress) {
            // The compressor's encoder settings at its defaults (quality 7500: quantisers 2 to 10).
            execlp("ffmpeg", "ffmpeg", "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "yuv420p",
                   "-s", "640x480", "-r", "30", "-i", raw.c_str(), "-c:v", "msmpeg4v2", "-b:v", "800k",
                   "-bt", "800k", "-maxrate", "1600k", "-bufsize", "800k", "-g", "15", "-qmin", "2",
                   "-qmax", "10", "-threads", "1", "-y", path.c_str(), static_cast<char*>(nullptr));
        } else {
            execlp("ffmpeg", "ffmpeg", "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "yuv420p",
                   "-s", "640x480", "-r", "30", "-i", raw.c_str(), "-c", "copy", "-y", path.c_str(),
                   static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

void BM_RecordingAgainstFfmpeg(benchmark::State& state) {
    const bool compress = state.range(0) != 0;
    com::CoInitialize(nullptr);
    registerFilterGraph();
    const fs::path dir = fs::temp_directory_path() / ("vxcam-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<uint8_t> frame = pictureBytes();
    const std::string raw = (dir / "frames.i420").string();
    {
        std::ofstream out(raw, std::ios::binary);
        for (int i = 0; i < kFrames; ++i) {
            if (compress) {
                moveFrame(frame, i);
            }
            out.write(reinterpret_cast<const char*>(frame.data()), kFrameBytes);
        }
    }
    double graphCpu = 0;
    double ffmpegCpu = 0;
    for (auto _ : state) {
        const double before = cpuSeconds(RUSAGE_SELF);
        if (!recordThroughGraph(frame, (dir / "graph.avi").string(), compress)) {
            state.SkipWithError("the recording graph failed");
            break;
        }
        graphCpu += cpuSeconds(RUSAGE_SELF) - before;
        const double childBefore = cpuSeconds(RUSAGE_CHILDREN);
        if (!recordWithFfmpeg(raw, (dir / "ffmpeg.avi").string(), compress)) {
            state.SkipWithError("ffmpeg did not run (is it installed?)");
            break;
        }
        ffmpegCpu += cpuSeconds(RUSAGE_CHILDREN) - childBefore;
    }
    const double frames = static_cast<double>(state.iterations()) * kFrames;
    if (frames > 0 && ffmpegCpu > 0) {
        state.counters["graph_us_per_frame"] = graphCpu / frames * 1e6;
        state.counters["ffmpeg_us_per_frame"] = ffmpegCpu / frames * 1e6;
        state.counters["graph_to_ffmpeg"] = graphCpu / ffmpegCpu;
    }
    std::error_code error;
    fs::remove_all(dir, error);
    com::CoUninitialize();
}
// 0: uncompressed (capture type 0); 1: MPEG-4 (capture type 2's video path).
BENCHMARK(BM_RecordingAgainstFfmpeg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
