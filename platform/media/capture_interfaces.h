#pragma once

#include <cstdint>

#include "com/unknown.h"
#include "media/filter_interfaces.h"
#include "media/media_type.h"

// The interfaces of capture filters and their pins, and of the filters around them, that
// the capture helper calls. Only the methods this system calls are declared, in their
// interface order; the identifiers are the documented ones.
namespace media {

// On an output pin: the format the pin will use for its next connection.
class IAMStreamConfig : public com::IUnknown {
public:
    static constexpr IID kIid = {0xC6E13340, 0x30AC, 0x11D0,
                                 {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
    // VFW_E_INVALIDMEDIATYPE for a type the pin does not offer; VFW_E_NOT_STOPPED while
    // the filter runs.
    virtual HRESULT SetFormat(const AM_MEDIA_TYPE* type) = 0;
    // The current format in task memory (deleteMediaType frees it).
    virtual HRESULT GetFormat(AM_MEDIA_TYPE** type) = 0;

protected:
    ~IAMStreamConfig() = default;
};

inline constexpr uint32_t AMPROPERTY_PIN_CATEGORY = 0;

// A property set, or an item of a known set, that the object does not have.
inline constexpr HRESULT E_PROP_SET_UNSUPPORTED = int32_t(0x80070492);
inline constexpr HRESULT E_PROP_ID_UNSUPPORTED = int32_t(0x80070490);

// On a pin: property sets; the capture helper reads the pin category (16 bytes).
class IKsPropertySet : public com::IUnknown {
public:
    static constexpr IID kIid = {0x31EFAC30, 0x515C, 0x11D0,
                                 {0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93}};
    virtual HRESULT Set(const com::GUID& set, uint32_t id, void* instance, uint32_t instanceLength,
                        void* data, uint32_t dataLength) = 0;
    virtual HRESULT Get(const com::GUID& set, uint32_t id, void* instance, uint32_t instanceLength,
                        void* data, uint32_t dataLength, uint32_t* returned) = 0;

protected:
    ~IKsPropertySet() = default;
};

// On an audio capture filter's input pin: the line is recorded from or not.
class IAMAudioInputMixer : public com::IUnknown {
public:
    static constexpr IID kIid = {0x54C39221, 0x8380, 0x11D0,
                                 {0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};
    virtual HRESULT put_Enable(int32_t enable) = 0;
    virtual HRESULT get_Enable(int32_t* enable) = 0;

protected:
    ~IAMAudioInputMixer() = default;
};

// On a file sink: the file it writes.
class IFileSinkFilter : public com::IUnknown {
public:
    static constexpr IID kIid = {0xA2104830, 0x7C70, 0x11CF,
                                 {0x8B, 0xCE, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6}};
    virtual HRESULT SetFileName(const char16_t* name, const AM_MEDIA_TYPE* type) = 0;
    // The name in task memory.
    virtual HRESULT GetCurFile(char16_t** name, AM_MEDIA_TYPE* type) = 0;

protected:
    ~IFileSinkFilter() = default;
};

// Analogue-video interfaces the capture helper looks for; the camera offers none.
class IAMCrossbar : public com::IUnknown {
public:
    static constexpr IID kIid = {0xC6E13380, 0x30AC, 0x11D0,
                                 {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};

protected:
    ~IAMCrossbar() = default;
};

class IAMTVAudio : public com::IUnknown {
public:
    static constexpr IID kIid = {0x83EC1C30, 0x23D1, 0x11D1,
                                 {0x99, 0xE6, 0x00, 0xA0, 0xC9, 0x56, 0x02, 0x66}};

protected:
    ~IAMTVAudio() = default;
};

class IAMTVTuner : public com::IUnknown {
public:
    static constexpr IID kIid = {0x211A8766, 0x03AC, 0x11D1,
                                 {0x8D, 0x13, 0x00, 0xAA, 0x00, 0xBD, 0x83, 0x39}};
    virtual HRESULT put_Channel(int32_t channel, int32_t videoSubChannel,
                                int32_t audioSubChannel) = 0;
    virtual HRESULT put_InputType(int32_t index, int32_t type) = 0;

protected:
    ~IAMTVTuner() = default;
};

}  // namespace media
