#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "media/base_filter.h"
#include "media/byte_sink.h"
#include "media/capture_interfaces.h"

// The File Writer: writes the byte stream that reaches its input pin into the file named
// through IFileSinkFilter. The file is created (or truncated) when the filter pauses and
// closed when it stops. A multiplexer upstream writes through the pin's ByteSink at the
// offsets it chooses; samples of a stream connection carry their byte offset in `start`.
namespace media {

// The disk (or the quota) is full.
inline constexpr HRESULT STG_E_MEDIUMFULL = int32_t(0x80030070);
// A directory of the path does not exist.
inline constexpr HRESULT HRESULT_PATH_NOT_FOUND = int32_t(0x80070003);

class FileWriter final : public BaseFilter, public IFileSinkFilter {
public:
    FileWriter();
    ~FileWriter() override;

    // The class's creation function for the component runtime.
    static HRESULT create(com::IUnknown* outer, REFIID iid, void** object);

    // IUnknown: one object behind both interfaces.
    HRESULT QueryInterface(REFIID iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    // IBaseFilter: the filter stops in any case; the result is the first failure of the
    // run's writes or of closing the file, so a file left incomplete is not reported as
    // written.
    HRESULT Stop() override;
    // IFileSinkFilter. The name is a path (UTF-16, kept as UTF-8 for the file system);
    // VFW_E_NOT_STOPPED unless stopped. GetCurFile: E_FAIL with a null name before one is set.
    HRESULT SetFileName(const char16_t* name, const AM_MEDIA_TYPE* type) override;
    HRESULT GetCurFile(char16_t** name, AM_MEDIA_TYPE* type) override;

    std::vector<BasePin*> pins() override { return {&input_}; }
    BasePin& input() { return input_; }
    // The first failure since the file was last opened, S_OK without one.
    HRESULT error() const;
    std::string path() const;

protected:
    HRESULT onPause() override;
    HRESULT onStop() override;
    HRESULT queryOther(REFIID iid, void** object) override;

private:
    class InputPin final : public BasePin, public ByteSink {
    public:
        explicit InputPin(FileWriter& writer);
        HRESULT write(int64_t offset, const uint8_t* data, size_t length) override;
        int64_t size() const override;

    protected:
        HRESULT checkMediaType(const AM_MEDIA_TYPE& type) override;
        HRESULT receive(const Sample& sample) override;

    private:
        FileWriter& writer_;
    };

    HRESULT writeAt(int64_t offset, const uint8_t* data, size_t length);
    int64_t fileSize() const;
    // Keeps the first failure of the run and hands `hr` back.
    HRESULT fail(HRESULT hr);

    InputPin input_;
    mutable std::mutex mutex_;
    std::u16string name_;
    std::string path_;
    MediaType nameType_;
    int fd_ = -1;
    int64_t size_ = 0;
    HRESULT error_ = com::S_OK;
};

}  // namespace media
