/*
 * Implements the screenless video renderer. The input connection type becomes format_, each
 * rendered sample's bytes overwrite frame_, and latestFrame hands out a copy of both. frameMutex_
 * guards the format and frame between the streaming thread and callers. windowMutex_ guards the
 * window record that the IVideoWindow setters store and the getters read back. IBasicVideo, and
 * the default window position, take their size from the connection.
 */
#include "media/video_renderer.h"

#include "media/filter_classes.h"

namespace media {
namespace {

using com::E_POINTER;
using com::S_OK;

}  // namespace

// The window style starts as clip-siblings plus clip-children and is reported as that until
// put_WindowStyle replaces it.
VideoRenderer::VideoRenderer()
    : BaseRenderer(CLSID_VideoRenderer),
      style_(static_cast<int32_t>(ui::WS_CLIPSIBLINGS | ui::WS_CLIPCHILDREN)) {}

// Adds the window and video interfaces to the filter's lookup. The AddRef goes through the
// filter's own count, as do the forwarding IUnknown methods.
HRESULT VideoRenderer::queryOther(REFIID iid, void** object) {
    if (iid == IVideoWindow::kIid) {
        *object = static_cast<IVideoWindow*>(this);
    } else if (iid == IBasicVideo::kIid) {
        *object = static_cast<IBasicVideo*>(this);
    } else {
        return com::E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

HRESULT VideoRenderer::checkInputType(const AM_MEDIA_TYPE& type) {
    const std::optional<VideoFormat> format = VideoFormat::of(type);
    // YV12 passes VideoFormat::of but is refused here, so the renderer connects only with RGB24,
    // RGB555, I420 or YUY2.
    if (!format || format->subtype == MEDIASUBTYPE_YV12) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

HRESULT VideoRenderer::inputConnected(const AM_MEDIA_TYPE* type) {
    std::lock_guard lock(frameMutex_);
    // Connecting sets the format and disconnecting clears it. Either way the previous frame is
    // dropped, so latestFrame never pairs old bytes with a new size.
    format_ = type != nullptr ? VideoFormat::of(*type) : std::nullopt;
    frame_.clear();
    return S_OK;
}

HRESULT VideoRenderer::render(const Sample& sample) {
    // A null sample of length zero is allowed and leaves an empty frame.
    if (sample.data == nullptr && sample.length != 0) {
        return E_POINTER;
    }
    std::lock_guard lock(frameMutex_);
    frame_.assign(sample.data, sample.data + sample.length);  // within the kept capacity
    return S_OK;
}

VideoRenderer::Frame VideoRenderer::latestFrame() const {
    std::lock_guard lock(frameMutex_);
    Frame frame;
    if (format_) {
        frame.subtype = format_->subtype;
        frame.width = format_->width;
        frame.height = format_->height;
    }
    frame.bytes = frame_;
    return frame;
}

// ---------------------------------------------------------------------------------------
// IVideoWindow

HRESULT VideoRenderer::put_WindowStyle(int32_t style) {
    std::lock_guard lock(windowMutex_);
    style_ = style;
    return S_OK;
}

HRESULT VideoRenderer::get_WindowStyle(int32_t* style) {
    if (style == nullptr) {
        return E_POINTER;
    }
    std::lock_guard lock(windowMutex_);
    *style = style_;
    return S_OK;
}

HRESULT VideoRenderer::put_Visible(int32_t visible) {
    std::lock_guard lock(windowMutex_);
    // Any nonzero value is stored as OATRUE, so get_Visible reports only OATRUE or OAFALSE.
    visible_ = visible == OAFALSE ? OAFALSE : OATRUE;
    return S_OK;
}

HRESULT VideoRenderer::get_Visible(int32_t* visible) {
    if (visible == nullptr) {
        return E_POINTER;
    }
    std::lock_guard lock(windowMutex_);
    *visible = visible_;
    return S_OK;
}

HRESULT VideoRenderer::put_Owner(ui::HWND owner) {
    std::lock_guard lock(windowMutex_);
    owner_ = owner;
    return S_OK;
}

HRESULT VideoRenderer::get_Owner(ui::HWND* owner) {
    if (owner == nullptr) {
        return E_POINTER;
    }
    std::lock_guard lock(windowMutex_);
    *owner = owner_;
    return S_OK;
}

HRESULT VideoRenderer::put_MessageDrain(ui::HWND drain) {
    std::lock_guard lock(windowMutex_);
    drain_ = drain;
    return S_OK;
}

HRESULT VideoRenderer::get_MessageDrain(ui::HWND* drain) {
    if (drain == nullptr) {
        return E_POINTER;
    }
    std::lock_guard lock(windowMutex_);
    *drain = drain_;
    return S_OK;
}

HRESULT VideoRenderer::put_FullScreenMode(int32_t) { return com::E_NOTIMPL; }

HRESULT VideoRenderer::get_FullScreenMode(int32_t* fullScreen) {
    if (fullScreen == nullptr) {
        return E_POINTER;
    }
    *fullScreen = OAFALSE;
    return S_OK;
}

HRESULT VideoRenderer::SetWindowPosition(int32_t left, int32_t top, int32_t width, int32_t height) {
    if (width < 0 || height < 0) {
        return com::E_INVALIDARG;
    }
    std::lock_guard lock(windowMutex_);
    position_ = Position{left, top, width, height};
    return S_OK;
}

HRESULT VideoRenderer::GetWindowPosition(int32_t* left, int32_t* top, int32_t* width, int32_t* height) {
    if (left == nullptr || top == nullptr || width == nullptr || height == nullptr) {
        return E_POINTER;
    }
    // When no position was set, the two mutexes are taken one after the other, never both at once,
    // and the size comes from the format.
    std::optional<Position> set;
    {
        std::lock_guard lock(windowMutex_);
        set = position_;
    }
    // An unset position reports the video at the origin, for example 0, 0, 640, 480 for a 640 x
    // 480 connection, or all zeros while unconnected.
    Position position = set.value_or(Position{0, 0, 0, 0});
    if (!set) {
        std::lock_guard lock(frameMutex_);
        if (format_) {
            position.width = format_->width;
            position.height = format_->height;
        }
    }
    *left = position.left;
    *top = position.top;
    *width = position.width;
    *height = position.height;
    return S_OK;
}

// ---------------------------------------------------------------------------------------
// IBasicVideo

HRESULT VideoRenderer::get_VideoWidth(int32_t* width) {
    if (width == nullptr) {
        return E_POINTER;
    }
    std::lock_guard lock(frameMutex_);
    // While unconnected the width is unknown, and the output argument is left untouched.
    if (!format_) {
        return VFW_E_NOT_CONNECTED;
    }
    *width = format_->width;
    return S_OK;
}

HRESULT VideoRenderer::get_VideoHeight(int32_t* height) {
    if (height == nullptr) {
        return E_POINTER;
    }
    std::lock_guard lock(frameMutex_);
    if (!format_) {
        return VFW_E_NOT_CONNECTED;
    }
    *height = format_->height;
    return S_OK;
}

}  // namespace media
