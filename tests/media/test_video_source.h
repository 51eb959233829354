#pragma once

// A source filter for the media tests: one output pin, "Capture", that offers one video type
// and delivers frames of a known picture when the test pushes them, on the test's thread.
// The picture is eight vertical colour bars over the top half and the same bars in reverse
// order over the bottom half, so that a picture turned upside down or mirrored shows.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "media/base_filter.h"

namespace media_test {

struct Rgb {
    uint8_t r, g, b;
};

inline constexpr std::array<Rgb, 8> kBars = {{{255, 255, 255}, {255, 255, 0}, {0, 255, 255},
                                              {0, 255, 0}, {255, 0, 255}, {255, 0, 0},
                                              {0, 0, 255}, {0, 0, 0}}};

// Bars are an even number of pixels wide, so that 4:2:0 and 4:2:2 chroma never straddles two.
inline int barWidth(int width) { return (width / 8) & ~1; }

inline int barAt(int x, int y, int width, int height) {
    const int bar = std::min(x / barWidth(width), 7);
    return y < height / 2 ? bar : 7 - bar;
}

// The picture's colour at (x, y), y counted from the top.
inline Rgb testPixel(int x, int y, int width, int height) { return kBars[barAt(x, y, width, height)]; }

// The middle of each bar in each half: points away from any edge, where converted colours
// must come out as the picture's.
struct Point {
    int x, y;
};
inline std::vector<Point> barCentres(int width, int height) {
    std::vector<Point> points;
    for (int bar = 0; bar < 8; ++bar) {
        for (int y : {height / 4, 3 * height / 4}) {
            points.push_back({bar * barWidth(width) + barWidth(width) / 2, y});
        }
    }
    return points;
}

// ITU-R BT.601, studio range.
struct Yuv {
    uint8_t y, u, v;
};
inline Yuv toYuv(Rgb c) {
    const auto clamp = [](double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); };
    return {clamp(16 + (65.481 * c.r + 128.553 * c.g + 24.966 * c.b) / 255),
            clamp(128 + (-37.797 * c.r - 74.203 * c.g + 112.0 * c.b) / 255),
            clamp(128 + (112.0 * c.r - 93.786 * c.g - 18.214 * c.b) / 255)};
}

inline media::MediaType videoType(const com::GUID& subtype, int32_t width, int32_t height) {
    media::VIDEOINFOHEADER info{};
    info.AvgTimePerFrame = 333'333;
    info.bmiHeader.biSize = sizeof(media::BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    media::MediaType type;
    type.get().majortype = media::MEDIATYPE_Video;
    type.get().subtype = subtype;
    type.setFormat(media::FORMAT_VideoInfo, &info, sizeof info);
    return type;
}

// Row bytes of a bottom-up or top-down RGB picture: padded to 4.
inline size_t rgbStride(int width, int bytesPerPixel) {
    return (static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel) + 3) & ~size_t{3};
}

// The picture in a layout: RGB24 or RGB555 (bottom-up for a positive height), I420, YV12
// or YUY2.
inline std::vector<uint8_t> testFrame(const com::GUID& subtype, int width, int signedHeight) {
    const int height = std::abs(signedHeight);
    const auto w = static_cast<size_t>(width);
    const auto h = static_cast<size_t>(height);
    std::vector<uint8_t> frame;
    if (subtype == media::MEDIASUBTYPE_RGB24 || subtype == media::MEDIASUBTYPE_RGB555) {
        const bool wide = subtype == media::MEDIASUBTYPE_RGB24;
        const size_t stride = rgbStride(width, wide ? 3 : 2);
        frame.assign(stride * h, 0);
        for (int y = 0; y < height; ++y) {
            const size_t row = signedHeight > 0 ? h - 1 - static_cast<size_t>(y) : static_cast<size_t>(y);
            for (int x = 0; x < width; ++x) {
                const Rgb c = testPixel(x, y, width, height);
                uint8_t* p = &frame[row * stride + static_cast<size_t>(x) * (wide ? 3 : 2)];
                if (wide) {
                    p[0] = c.b;
                    p[1] = c.g;
                    p[2] = c.r;
                } else {
                    const auto word = static_cast<uint16_t>(((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3));
                    p[0] = static_cast<uint8_t>(word & 0xFF);
                    p[1] = static_cast<uint8_t>(word >> 8);
                }
            }
        }
        return frame;
    }
    if (subtype == media::MEDIASUBTYPE_YUY2) {
        frame.assign(w * 2 * h, 0);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; x += 2) {
                const Yuv c = toYuv(testPixel(x, y, width, height));
                uint8_t* p = &frame[static_cast<size_t>(y) * w * 2 + static_cast<size_t>(x) * 2];
                p[0] = c.y;
                p[1] = c.u;
                p[2] = toYuv(testPixel(x + 1, y, width, height)).y;
                p[3] = c.v;
            }
        }
        return frame;
    }
    // Planar 4:2:0: I420 has U before V, YV12 V before U.
    frame.assign(w * h * 3 / 2, 0);
    uint8_t* u = &frame[w * h];
    uint8_t* v = u + w * h / 4;
    if (subtype == media::MEDIASUBTYPE_YV12) {
        std::swap(u, v);
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Yuv c = toYuv(testPixel(x, y, width, height));
            frame[static_cast<size_t>(y) * w + static_cast<size_t>(x)] = c.y;
            if (x % 2 == 0 && y % 2 == 0) {
                const size_t at = static_cast<size_t>(y / 2) * (w / 2) + static_cast<size_t>(x / 2);
                u[at] = c.u;
                v[at] = c.v;
            }
        }
    }
    return frame;
}

// The colour at (x, y), y from the top, of a bottom-up 24-bit BGR picture.
inline Rgb bottomUpPixel(const uint8_t* pixels, int width, int height, int x, int y) {
    const uint8_t* p = pixels + static_cast<size_t>(height - 1 - y) * rgbStride(width, 3) +
                       static_cast<size_t>(x) * 3;
    return {p[2], p[1], p[0]};
}

inline int distance(Rgb a, Rgb b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

inline constexpr com::CLSID kTestVideoSource = {0x7E57F11E, 3, 3, {3, 3, 3, 3, 3, 3, 3, 3}};

class TestVideoSource final : public media::BaseFilter {
public:
    // The picture in `subtype`; a negative height asks for top-down RGB.
    TestVideoSource(const com::GUID& subtype, int32_t width, int32_t height)
        : BaseFilter(kTestVideoSource),
          output_(*this, videoType(subtype, width, height)),
          frame_(testFrame(subtype, width, height)) {}

    std::vector<media::BasePin*> pins() override { return {&output_}; }
    media::BasePin& output() { return output_; }
    const std::vector<uint8_t>& frame() const { return frame_; }

    // Delivers the test picture, or other bytes, as one sample.
    com::HRESULT push() { return push(frame_); }
    com::HRESULT push(const std::vector<uint8_t>& bytes) {
        media::Sample sample;
        sample.data = bytes.data();
        sample.length = static_cast<uint32_t>(bytes.size());
        sample.start = 333'333 * pushed_;
        sample.stop = sample.start + 333'333;
        ++pushed_;
        return output_.deliver(sample);
    }
    void pushEndOfStream() { output_.deliverEndOfStream(); }

private:
    class Output final : public media::BasePin {
    public:
        Output(BaseFilter& filter, media::MediaType type)
            : BasePin(filter, media::PINDIR_OUTPUT, u"Capture"), type_(std::move(type)) {}

    protected:
        com::HRESULT checkMediaType(const media::AM_MEDIA_TYPE& type) override {
            return type.subtype == type_.get().subtype ? com::S_OK : media::VFW_E_TYPE_NOT_ACCEPTED;
        }
        std::vector<media::MediaType> mediaTypes() override { return {type_}; }

    private:
        media::MediaType type_;
    };

    Output output_;
    std::vector<uint8_t> frame_;
    int64_t pushed_ = 0;
};

}  // namespace media_test
