#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "media/base_renderer.h"
#include "media/video_format.h"
#include "media/window_interfaces.h"

// The Video Renderer, without a screen: it takes RGB24, RGB555, I420 and YUY2 video, counts
// the frames and keeps a copy of the latest one. Its window is a record of what callers set
// (owner, message drain, style, visibility, position), answered back as set; the video size
// comes from the connection.
namespace media {

class VideoRenderer final : public BaseRenderer, public IVideoWindow, public IBasicVideo {
public:
    VideoRenderer();

    // IUnknown: the filter's, for every interface.
    HRESULT QueryInterface(REFIID iid, void** object) override { return BaseFilter::QueryInterface(iid, object); }
    uint32_t AddRef() override { return BaseFilter::AddRef(); }
    uint32_t Release() override { return BaseFilter::Release(); }

    // IVideoWindow
    HRESULT put_WindowStyle(int32_t style) override;
    HRESULT get_WindowStyle(int32_t* style) override;
    HRESULT put_Visible(int32_t visible) override;
    HRESULT get_Visible(int32_t* visible) override;
    HRESULT put_Owner(ui::HWND owner) override;
    HRESULT get_Owner(ui::HWND* owner) override;
    HRESULT put_MessageDrain(ui::HWND drain) override;
    HRESULT get_MessageDrain(ui::HWND* drain) override;
    HRESULT put_FullScreenMode(int32_t fullScreen) override;
    HRESULT get_FullScreenMode(int32_t* fullScreen) override;
    HRESULT SetWindowPosition(int32_t left, int32_t top, int32_t width, int32_t height) override;
    HRESULT GetWindowPosition(int32_t* left, int32_t* top, int32_t* width, int32_t* height) override;

    // IBasicVideo
    HRESULT get_VideoWidth(int32_t* width) override;
    HRESULT get_VideoHeight(int32_t* height) override;

    // The latest frame as it arrived: its connection's subtype and size, and its bytes.
    struct Frame {
        com::GUID subtype{};
        int32_t width = 0;
        int32_t height = 0;
        std::vector<uint8_t> bytes;
    };
    Frame latestFrame() const;
    uint64_t framesRendered() const { return samplesRendered(); }

protected:
    HRESULT checkInputType(const AM_MEDIA_TYPE& type) override;
    HRESULT inputConnected(const AM_MEDIA_TYPE* type) override;
    HRESULT render(const Sample& sample) override;
    HRESULT queryOther(REFIID iid, void** object) override;

private:
    mutable std::mutex frameMutex_;
    std::optional<VideoFormat> format_;
    std::vector<uint8_t> frame_;  // kept from frame to frame

    struct Position {
        int32_t left, top, width, height;
    };
    mutable std::mutex windowMutex_;
    int32_t style_;
    int32_t visible_ = OAFALSE;
    ui::HWND owner_ = nullptr;
    ui::HWND drain_ = nullptr;
    std::optional<Position> position_;  // the video's size at the origin until set
};

}  // namespace media
