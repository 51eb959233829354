#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "media/base_filter.h"
#include "media/encoder_interfaces.h"
#include "media/encoder_parameters.h"

// The MPEG multiplexer: interleaves an MPEG-1 video stream (input pin 0, "Video", from the
// MPEG video encoder) and, when connected, an MPEG-1 audio stream (input pin 1, "Audio",
// from the MPEG audio encoder) into an MPEG-1 system stream, written through the ByteSink
// of the filter its output pin ("Output", MEDIATYPE_Stream / MPEG1System) is connected to,
// such as the File Writer. The inputs take the types MpegProgramWriter describes.
//
// The streams are described when the filter pauses from stopped: by what the encoder
// upstream says it will produce (its parameters are set after the connections are made), or
// else by the connection's type; the first pack's headers are written then, samples as they
// arrive (from any thread; the muxer is used by one at a time), and the end when the filter
// stops, so the file is whole when Stop returns. The graph stops upstream filters first, so
// what the encoders still hold arrives before that.
//
// Parameters (IID_MultiplexerParameters): 0x201 the packet size (default 2324, a Video CD
// sector's data), 0x203 the system stream type (default 2). Every type is written as an
// MPEG-1 system stream in packets of the set size; the type, and any other number, is kept
// and read back. They take effect when the filter next pauses from stopped.
namespace media {

class MpegProgramWriter;

class MpegMultiplexer final : public BaseFilter, public IEncoderParameters {
public:
    static constexpr int32_t kPacketSize = 0x201;
    static constexpr int32_t kSystemType = 0x203;

    MpegMultiplexer();
    ~MpegMultiplexer() override;

    // The class's creation function for the component runtime.
    static HRESULT create(com::IUnknown* outer, REFIID iid, void** object);

    // IUnknown: one object behind the filter and its parameters.
    HRESULT QueryInterface(REFIID iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    // IBaseFilter: the filter stops in any case; the result is the first failure of the
    // run's writing, so an incomplete file is not reported as written.
    HRESULT Stop() override;
    // IEncoderParameters
    HRESULT GetParam(int32_t number, int32_t* value) override;
    HRESULT SetParam(int32_t number, int32_t value) override;

    // The video and audio inputs, then the output.
    std::vector<BasePin*> pins() override;
    BasePin& video();
    BasePin& audio();
    BasePin& output();
    // The first failure of writing since the file was started, S_OK without one.
    HRESULT error() const;

protected:
    HRESULT queryOther(REFIID iid, void** object) override;
    HRESULT onPause() override;
    HRESULT onStop() override;

private:
    class InputPin;
    class OutputPin;

    HRESULT receive(const InputPin& pin, const Sample& sample);

    EncoderParameters parameters_;
    std::unique_ptr<InputPin> video_;
    std::unique_ptr<InputPin> audio_;
    std::unique_ptr<OutputPin> output_;
    mutable std::mutex muxMutex_;  // the writer, the pins' streams and the error
    std::unique_ptr<MpegProgramWriter> writer_;
    HRESULT error_ = com::S_OK;
};

}  // namespace media
