#pragma once

#include <cstdint>
#include <vector>

#include "media/base_filter.h"

// A filter with one input pin, "Input", and one output pin, "Output", that turns each sample
// it receives into one it delivers. The output connects only once the input is connected,
// with a type the subclass offers for the input's type. Samples arrive and leave on the
// delivering thread; connections change only while the filter is stopped, so the streaming
// state set up at connection needs no lock against the stream.
namespace media {

class TransformFilter : public BaseFilter {
public:
    std::vector<BasePin*> pins() override { return {&input_, &output_}; }
    BasePin& input() { return input_; }
    BasePin& output() { return output_; }

protected:
    explicit TransformFilter(const com::CLSID& clsid);

    // S_OK for an input type the filter takes.
    virtual HRESULT checkInputType(const AM_MEDIA_TYPE& type) = 0;
    // The output types offered for an input type, best first.
    virtual std::vector<MediaType> outputTypes(const AM_MEDIA_TYPE& input) = 0;
    // The input connected (or, with null, disconnected).
    virtual HRESULT inputConnected(const AM_MEDIA_TYPE*) { return com::S_OK; }
    // Both ends connected with these types (or, with nulls, either end disconnected): the
    // place to set up whatever the stream needs, once per connection.
    virtual HRESULT outputConnected(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output) = 0;
    // Turns `in` into `out`, whose times and flags start as the input's and whose data is
    // the subclass's to point at: `buffer`, which the filter keeps from sample to sample,
    // or the input's own data when it passes unchanged. S_FALSE delivers nothing.
    virtual HRESULT transform(const Sample& in, std::vector<uint8_t>& buffer, Sample& out) = 0;

private:
    class InputPin final : public BasePin {
    public:
        explicit InputPin(TransformFilter& filter);

    protected:
        HRESULT checkMediaType(const AM_MEDIA_TYPE& type) override;
        HRESULT completeConnect(const AM_MEDIA_TYPE& type) override;
        void breakConnect() override;
        HRESULT receive(const Sample& sample) override;
        void endOfStream() override;

    private:
        TransformFilter& owner_;
    };

    class OutputPin final : public BasePin {
    public:
        explicit OutputPin(TransformFilter& filter);

    protected:
        HRESULT checkMediaType(const AM_MEDIA_TYPE& type) override;
        std::vector<MediaType> mediaTypes() override;
        HRESULT completeConnect(const AM_MEDIA_TYPE& type) override;
        void breakConnect() override;

    private:
        TransformFilter& owner_;
    };

    HRESULT process(const Sample& sample);

    InputPin input_;
    OutputPin output_;
    std::vector<uint8_t> buffer_;
};

}  // namespace media
