#pragma once

#include <cstdint>

#include "com/unknown.h"
#include "media/media_type.h"

// Filters, pins and the filter graph as the capture helper uses them. Only the methods this
// system calls are declared, in their interface order; the identifiers and status codes are
// the documented ones.
namespace media {

using com::HRESULT;
using com::IID;
using com::REFIID;

inline constexpr HRESULT VFW_E_INVALIDMEDIATYPE = int32_t(0x80040200);
inline constexpr HRESULT VFW_E_ALREADY_CONNECTED = int32_t(0x80040204);
inline constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = int32_t(0x80040207);
inline constexpr HRESULT VFW_E_INVALID_DIRECTION = int32_t(0x80040208);
inline constexpr HRESULT VFW_E_NOT_CONNECTED = int32_t(0x80040209);
inline constexpr HRESULT VFW_E_NOT_FOUND = int32_t(0x80040216);
inline constexpr HRESULT VFW_E_CANNOT_CONNECT = int32_t(0x80040217);
inline constexpr HRESULT VFW_E_NOT_STOPPED = int32_t(0x80040224);
inline constexpr HRESULT VFW_E_WRONG_STATE = int32_t(0x80040227);
inline constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = int32_t(0x8004022A);
inline constexpr HRESULT VFW_S_DUPLICATE_NAME = int32_t(0x0004022D);

inline constexpr uint32_t kMaxFilterName = 128;  // characters, terminator included

enum PIN_DIRECTION : int32_t { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };
enum FILTER_STATE : int32_t { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

class IBaseFilter;
class IFilterGraph;

struct PIN_INFO {
    IBaseFilter* pFilter;  // AddRef'ed
    PIN_DIRECTION dir;
    char16_t achName[kMaxFilterName];
};

struct FILTER_INFO {
    char16_t achName[kMaxFilterName];
    IFilterGraph* pGraph;  // AddRef'ed, or null
};

class IEnumMediaTypes : public com::IUnknown {
public:
    static constexpr IID kIid = {0x89C31040, 0x846B, 0x11CE,
                                 {0x97, 0xD3, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
    // Records in task memory (deleteMediaType frees each).
    virtual HRESULT Next(uint32_t count, AM_MEDIA_TYPE** types, uint32_t* fetched) = 0;
    virtual HRESULT Skip(uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMediaTypes** copy) = 0;

protected:
    ~IEnumMediaTypes() = default;
};

class IPin : public com::IUnknown {
public:
    static constexpr IID kIid = {0x56A86891, 0x0AD4, 0x11CE,
                                 {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    // Output pins: connects to `receiver` with `type`, or with the first type both accept
    // when `type` is null or not fully specified.
    virtual HRESULT Connect(IPin* receiver, const AM_MEDIA_TYPE* type) = 0;
    // Input pins: accepts a connection from `connector` with `type`.
    virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) = 0;
    // S_OK, S_FALSE when not connected, VFW_E_NOT_STOPPED while the filter runs.
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT ConnectedTo(IPin** pin) = 0;
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes** types) = 0;

protected:
    ~IPin() = default;
};

class IEnumPins : public com::IUnknown {
public:
    static constexpr IID kIid = {0x56A86892, 0x0AD4, 0x11CE,
                                 {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    virtual HRESULT Next(uint32_t count, IPin** pins, uint32_t* fetched) = 0;
    virtual HRESULT Skip(uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumPins** copy) = 0;

protected:
    ~IEnumPins() = default;
};

class IBaseFilter : public com::IUnknown {
public:
    static constexpr IID kIid = {0x56A86895, 0x0AD4, 0x11CE,
                                 {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    virtual HRESULT GetClassID(com::CLSID* clsid) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Run(int64_t start) = 0;
    virtual HRESULT GetState(uint32_t timeoutMs, FILTER_STATE* state) = 0;
    virtual HRESULT EnumPins(IEnumPins** pins) = 0;
    virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
    // The graph tells the filter it joined (with its name) or left (null).
    virtual HRESULT JoinFilterGraph(IFilterGraph* graph, const char16_t* name) = 0;

protected:
    ~IBaseFilter() = default;
};

class IEnumFilters : public com::IUnknown {
public:
    static constexpr IID kIid = {0x56A86893, 0x0AD4, 0x11CE,
                                 {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    virtual HRESULT Next(uint32_t count, IBaseFilter** filters, uint32_t* fetched) = 0;
    virtual HRESULT Skip(uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFilters** copy) = 0;

protected:
    ~IEnumFilters() = default;
};

class IFilterGraph : public com::IUnknown {
public:
    static constexpr IID kIid = {0x56A8689F, 0x0AD4, 0x11CE,
                                 {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    // A name already in use gets a unique variant and VFW_S_DUPLICATE_NAME; a null name
    // gets one made up.
    virtual HRESULT AddFilter(IBaseFilter* filter, const char16_t* name) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
    virtual HRESULT EnumFilters(IEnumFilters** filters) = 0;
    // The first filter of that name, AddRef'ed; VFW_E_NOT_FOUND.
    virtual HRESULT FindFilterByName(const char16_t* name, IBaseFilter** filter) = 0;
    virtual HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) = 0;
    // Disconnects this end only.
    virtual HRESULT Disconnect(IPin* pin) = 0;

protected:
    ~IFilterGraph() = default;
};

class IGraphBuilder : public IFilterGraph {
public:
    static constexpr IID kIid = {0x56A868A9, 0x0AD4, 0x11CE,
                                 {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    // Directly, or through converter filters the graph adds.
    virtual HRESULT Connect(IPin* out, IPin* in) = 0;

protected:
    ~IGraphBuilder() = default;
};

class IMediaControl : public com::IUnknown {
public:
    static constexpr IID kIid = {0x56A868B1, 0x0AD4, 0x11CE,
                                 {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    // Synchronous: Stop returns once every streaming thread has ended and every sink has
    // finished its file.
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetState(int32_t timeoutMs, FILTER_STATE* state) = 0;

protected:
    ~IMediaControl() = default;
};

inline constexpr com::CLSID CLSID_FilterGraph = {
    0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

}  // namespace media
