#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "media/base_filter.h"

// The AVI Mux: interleaves the streams of its input pins into an AVI file that it writes
// through the ByteSink of the filter its output pin ("AVI Out", a stream of subtype Avi) is
// connected to, such as the File Writer. Input pins are "Input 01", "Input 02", ...: there
// is always one free input pin at the end (up to kMaxInputs), so the second one appears
// once the first is connected. Each input takes video or audio as AviWriter describes.
// The file's header is written when the filter pauses, samples as they arrive (from any
// thread; the muxer is used by one at a time), and the index and the completed header when
// it stops, so the file is whole when Stop returns.
namespace media {

class AviWriter;

class AviMux final : public BaseFilter {
public:
    static constexpr size_t kMaxInputs = 8;

    AviMux();
    ~AviMux() override;

    // The class's creation function for the component runtime.
    static HRESULT create(com::IUnknown* outer, REFIID iid, void** object);

    // IBaseFilter: the filter stops in any case; the result is the first failure of the
    // run's writing (the sink's, such as a full disk), so an incomplete file is not
    // reported as written.
    HRESULT Stop() override;

    // The output pin, then the input pins.
    std::vector<BasePin*> pins() override;
    BasePin& output();
    // Input pin `index` (0 for "Input 01"), or null while it does not exist.
    BasePin* input(size_t index);
    // The first failure of writing since the file was started, S_OK without one.
    HRESULT error() const;

protected:
    HRESULT onPause() override;
    HRESULT onStop() override;

private:
    class InputPin;
    class OutputPin;

    void inputConnected(const InputPin& pin);
    HRESULT receive(const InputPin& pin, const Sample& sample);

    std::unique_ptr<OutputPin> output_;
    mutable std::mutex pinsMutex_;
    std::vector<std::unique_ptr<InputPin>> inputs_;
    mutable std::mutex muxMutex_;  // the writer, the streams and the error
    std::unique_ptr<AviWriter> writer_;
    HRESULT error_ = com::S_OK;
};

}  // namespace media
