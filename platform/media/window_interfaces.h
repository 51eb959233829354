#pragma once

#include <cstdint>

#include "com/unknown.h"
#include "media/filter_interfaces.h"
#include "ui/window.h"

// The video window, the video size and the graph's event notification, as the capture
// helper uses them. The graph answers IVideoWindow and IBasicVideo by forwarding to its
// renderer. Only the methods this system calls are declared, in their interface order.
namespace media {

inline constexpr int32_t OATRUE = -1;
inline constexpr int32_t OAFALSE = 0;

class IVideoWindow : public com::IUnknown {
public:
    static constexpr IID kIid = {0x56A868B4, 0x0AD4, 0x11CE,
                                 {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    virtual HRESULT put_WindowStyle(int32_t style) = 0;
    virtual HRESULT get_WindowStyle(int32_t* style) = 0;
    virtual HRESULT put_Visible(int32_t visible) = 0;  // OATRUE or OAFALSE
    virtual HRESULT get_Visible(int32_t* visible) = 0;
    virtual HRESULT put_Owner(ui::HWND owner) = 0;
    virtual HRESULT get_Owner(ui::HWND* owner) = 0;
    virtual HRESULT put_MessageDrain(ui::HWND drain) = 0;
    virtual HRESULT get_MessageDrain(ui::HWND* drain) = 0;
    // E_NOTIMPL where the renderer has no full-screen mode.
    virtual HRESULT put_FullScreenMode(int32_t fullScreen) = 0;
    virtual HRESULT get_FullScreenMode(int32_t* fullScreen) = 0;
    virtual HRESULT SetWindowPosition(int32_t left, int32_t top, int32_t width,
                                      int32_t height) = 0;
    virtual HRESULT GetWindowPosition(int32_t* left, int32_t* top, int32_t* width,
                                      int32_t* height) = 0;

protected:
    ~IVideoWindow() = default;
};

class IBasicVideo : public com::IUnknown {
public:
    static constexpr IID kIid = {0x56A868B5, 0x0AD4, 0x11CE,
                                 {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    virtual HRESULT get_VideoWidth(int32_t* width) = 0;
    virtual HRESULT get_VideoHeight(int32_t* height) = 0;

protected:
    ~IBasicVideo() = default;
};

// Graph events: EC_COMPLETE when every renderer has had its end of stream, EC_ERRORABORT
// when a streaming filter fails, EC_DEVICE_LOST when a source's device goes.
inline constexpr int32_t EC_COMPLETE = 0x01;
inline constexpr int32_t EC_USERABORT = 0x02;
inline constexpr int32_t EC_ERRORABORT = 0x03;
inline constexpr int32_t EC_DEVICE_LOST = 0x1F;

class IMediaEventEx : public com::IUnknown {
public:
    static constexpr IID kIid = {0x56A868C0, 0x0AD4, 0x11CE,
                                 {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    // The next event, waiting up to `timeoutMs`; E_ABORT when none came.
    virtual HRESULT GetEvent(int32_t* code, intptr_t* param1, intptr_t* param2,
                             int32_t timeoutMs) = 0;
    virtual HRESULT FreeEventParams(int32_t code, intptr_t param1, intptr_t param2) = 0;
    // Posts (message, 0, instance) to `window` for every event queued; a null window stops.
    virtual HRESULT SetNotifyWindow(ui::HWND window, uint32_t message, intptr_t instance) = 0;

protected:
    ~IMediaEventEx() = default;
};

// What filters use to report events to the graph they are in (the graph offers it).
class IMediaEventSink : public com::IUnknown {
public:
    static constexpr IID kIid = {0x56A868A2, 0x0AD4, 0x11CE,
                                 {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
    virtual HRESULT Notify(int32_t code, intptr_t param1, intptr_t param2) = 0;

protected:
    ~IMediaEventSink() = default;
};

}  // namespace media
