// The AVI Mux's pins: the types its inputs take, a free input pin appearing as the last
// one is connected, an output that connects only to a pin it can write a file through,
// and a mux that cannot run without somewhere to write.
#include <gtest/gtest.h>

#include <string>

#include "com/com_runtime.h"
#include "media/avi_mux.h"
#include "media/file_writer.h"
#include "media/filter_graph.h"
#include "test_sink.h"
#include "pushed_frame_source.h"

namespace {

using namespace media;
using namespace media::test;
using com::ComPtr;
using com::S_FALSE;
using com::S_OK;

// The sign of the height sets the row order: a positive height is a bottom-up picture and a
// negative one is top-down. The two RGB24 cases below differ only in this sign, and one is
// accepted while the other is refused.
MediaType video(const com::GUID& subtype, uint32_t compression, uint16_t bits, int32_t height) {
    VIDEOINFOHEADER info{};
    // AvgTimePerFrame is in 100-ns units, so 333'333 is about 1/30 s per frame.
    info.AvgTimePerFrame = 333'333;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 160;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biBitCount = bits;
    info.bmiHeader.biCompression = compression;
    MediaType type;
    type.get().majortype = MEDIATYPE_Video;
    type.get().subtype = subtype;
    type.setFormat(FORMAT_VideoInfo, &info, sizeof info);
    return type;
}

MediaType audio(uint16_t tag, uint16_t channels, uint16_t bits, uint16_t blockAlign) {
    WAVEFORMATEX wave{};
    wave.wFormatTag = tag;
    wave.nChannels = channels;
    wave.nSamplesPerSec = 44100;
    wave.wBitsPerSample = bits;
    wave.nBlockAlign = blockAlign;
    // The byte rate follows from the block at the fixed 44100 Hz. For example, 16-bit stereo with
    // a 4-byte block gives 176400 bytes a second.
    wave.nAvgBytesPerSec = 44100u * blockAlign;
    MediaType type;
    type.get().majortype = MEDIATYPE_Audio;
    // The subtype is made from the same tag as the format block, so the major type, subtype and
    // format agree.
    type.get().subtype = fourCcSubtype(tag);
    type.setFormat(FORMAT_WaveFormatEx, &wave, sizeof wave);
    return type;
}

// This type has no format block at all. Its subtype is the one the output is expected to carry
// once connected.
MediaType stream() {
    MediaType type;
    type.get().majortype = MEDIATYPE_Stream;
    type.get().subtype = MEDIASUBTYPE_Avi;
    return type;
}

struct TypeCase {
    const char* what;
    MediaType type;
    bool accepted;
};

TEST(AviMux, InputsTakeVideoAndAudioItCanStore) {
    const uint32_t mp43 = fourCc('M', 'P', '4', '3');
    // The "wrong block" case has two 16-bit channels, which need a 4-byte block, but declares 2.
    // The ADPCM case has cbSize 0, so the coefficient bytes its format needs are absent.
    const TypeCase cases[] = {
        {"RGB24 bottom-up", video(MEDIASUBTYPE_RGB24, ks::KS_BI_RGB, 24, 120), true},
        {"RGB24 top-down", video(MEDIASUBTYPE_RGB24, ks::KS_BI_RGB, 24, -120), false},
        {"RGB555", video(MEDIASUBTYPE_RGB555, ks::KS_BI_RGB, 16, 120), false},
        {"I420", video(MEDIASUBTYPE_I420, ks::FOURCC_I420, 12, 120), true},
        {"MP43", video(fourCcSubtype(mp43), mp43, 24, 120), true},
        {"PCM 16-bit stereo", audio(WAVE_FORMAT_PCM, 2, 16, 4), true},
        {"PCM 8-bit mono", audio(WAVE_FORMAT_PCM, 1, 8, 1), true},
        {"PCM 24-bit", audio(WAVE_FORMAT_PCM, 1, 24, 3), false},
        {"PCM with a wrong block", audio(WAVE_FORMAT_PCM, 2, 16, 2), false},
        {"ADPCM without its extra bytes", audio(WAVE_FORMAT_ADPCM, 1, 4, 256), false},
        {"a byte stream", stream(), false},
    };
    auto mux = com::makeComObject<AviMux>();
    for (const TypeCase& c : cases) {
        // Each type is only queried on input 0, never connected. A refusal shows as S_FALSE rather
        // than an error code, and the case name is printed when the result differs.
        EXPECT_EQ(mux->input(0)->QueryAccept(&c.type.get()), c.accepted ? S_OK : S_FALSE) << c.what;
    }
}

// Names come in the order pins() gives them, which the checks below expect to start with the
// output.
std::vector<std::u16string> pinNames(AviMux& mux) {
    std::vector<std::u16string> names;
    for (BasePin* pin : mux.pins()) {
        names.push_back(pin->name());
    }
    return names;
}

TEST(AviMux, AFreeInputAppearsAsTheLastIsConnected) {
    // COM is started and the graph class registered before createInstance can find
    // CLSID_FilterGraph.
    ASSERT_EQ(com::CoInitialize(nullptr), S_OK);
    registerFilterGraph();
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(com::createInstance(CLSID_FilterGraph, graph), S_OK);
    auto mux = com::makeComObject<AviMux>();
    auto videoSource = com::makeComObject<TestVideoSource>(VideoSourceSettings{});
    auto otherVideo = com::makeComObject<TestVideoSource>(VideoSourceSettings{});
    graph->AddFilter(mux.get(), u"AVI Mux");
    graph->AddFilter(videoSource.get(), u"Video 1");
    graph->AddFilter(otherVideo.get(), u"Video 2");

    EXPECT_EQ(pinNames(*mux), (std::vector<std::u16string>{u"AVI Out", u"Input 01"}));
    ASSERT_EQ(graph->Connect(&videoSource->output(), mux->input(0)), S_OK);
    // Connecting the only free input, Input 01, adds Input 02. Connecting that one in turn adds
    // Input 03.
    EXPECT_EQ(pinNames(*mux), (std::vector<std::u16string>{u"AVI Out", u"Input 01", u"Input 02"}));
    ASSERT_EQ(graph->Connect(&otherVideo->output(), mux->input(1)), S_OK);
    EXPECT_EQ(pinNames(*mux).back(), u"Input 03");

    // Without a file to write to, the mux cannot pause.
    EXPECT_EQ(mux->Pause(), VFW_E_NOT_CONNECTED);

    // The output connects to a pin it can write through, and only to such a pin.
    auto plainSink = com::makeComObject<TestSink>(MEDIATYPE_Stream);
    auto writer = com::makeComObject<FileWriter>();
    graph->AddFilter(plainSink.get(), u"Not a file");
    graph->AddFilter(writer.get(), u"File Writer");
    // The refused connection must leave the plain sink's input unconnected.
    EXPECT_EQ(graph->Connect(&mux->output(), &plainSink->input()), VFW_E_CANNOT_CONNECT);
    EXPECT_FALSE(plainSink->input().isConnected());
    ASSERT_EQ(graph->Connect(&mux->output(), &writer->input()), S_OK);
    EXPECT_EQ(mux->output().connectionType().get().subtype, MEDIASUBTYPE_Avi);

    // The graph is released before CoUninitialize, which pairs with the CoInitialize at the start.
    graph.reset();
    com::CoUninitialize();
}

}  // namespace
