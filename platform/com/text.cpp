#include "com/text.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <mutex>

namespace com {
namespace {

constexpr const char* kWide = "UTF-16LE";

std::mutex codePageMutex;
std::string codePage = "UTF-8";

bool knownCodePage(const std::string& name) {
    iconv_t cd = ::iconv_open(name.c_str(), kWide);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    ::iconv_close(cd);
    return true;
}

// Converts `input` (units of `unit` bytes) from one code to another. A unit that does not
// convert, or an incomplete sequence at the end, becomes `replacement` (already in the
// target code) and conversion goes on after it.
std::string convert(std::string_view input, const std::string& from, const std::string& to,
                    size_t unit, std::string_view replacement) {
    iconv_t cd = ::iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::string();
    }
    std::string out;
    char buffer[256];
    char* in = const_cast<char*>(input.data());  // iconv's interface; it does not write
    size_t inLeft = input.size();
    while (inLeft > 0) {
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        const size_t done = ::iconv(cd, &in, &inLeft, &dst, &dstLeft);
        out.append(buffer, size_t(dst - buffer));
        if (done != size_t(-1)) {
            break;
        }
        if (errno == E2BIG) {
            continue;
        }
        // EILSEQ or EINVAL: replace one unit and go on.
        const size_t skip = std::min(unit, inLeft);
        in += skip;
        inLeft -= skip;
        out.append(replacement);
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    ::iconv(cd, nullptr, nullptr, &dst, &dstLeft);  // any shift sequence to end with
    out.append(buffer, size_t(dst - buffer));
    ::iconv_close(cd);
    return out;
}

std::string_view asBytes(std::u16string_view text) {
    return {reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t)};
}

std::u16string fromBytes(const std::string& bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    return text;
}

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

bool setAnsiCodePage(std::string_view name) {
    const std::string wanted(name);
    if (!knownCodePage(wanted)) {
        return false;
    }
    std::lock_guard lock(codePageMutex);
    codePage = wanted;
    return true;
}

std::string ansiCodePage() {
    std::lock_guard lock(codePageMutex);
    return codePage;
}

std::string fromWide(std::u16string_view text, const std::string& page) {
    return convert(asBytes(text), kWide, page, 2, "?");
}

std::u16string toWide(std::string_view text, const std::string& page) {
    static constexpr char16_t kQuestion[] = u"?";
    return fromBytes(convert(text, page, kWide, 1, asBytes(kQuestion)));
}

std::string wideToAnsi(std::u16string_view text) { return fromWide(text, ansiCodePage()); }

std::u16string ansiToWide(std::string_view text) { return toWide(text, ansiCodePage()); }

size_t wideToAnsi(std::u16string_view text, char* out, size_t capacity) {
    if (capacity == 0 || out == nullptr) {
        return 0;
    }
    const std::string page = ansiCodePage();
    size_t used = 0;
    // One character at a time, so that a character that would not fit whole is left out.
    for (size_t i = 0; i < text.size();) {
        const size_t units =
            isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1]) ? 2 : 1;
        const std::string piece = convert(asBytes(text.substr(i, units)), kWide, page, 2, "?");
        if (used + piece.size() + 1 > capacity) {
            break;
        }
        std::memcpy(out + used, piece.data(), piece.size());
        used += piece.size();
        i += units;
    }
    out[used] = '\0';
    return used;
}

size_t ansiToWide(std::string_view text, char16_t* out, size_t capacity) {
    if (capacity == 0 || out == nullptr) {
        return 0;
    }
    const std::u16string wide = ansiToWide(text);
    size_t used = std::min(wide.size(), capacity - 1);
    if (used > 0 && used < wide.size() && isHighSurrogate(wide[used - 1])) {
        --used;  // a pair is kept whole or not at all
    }
    std::memcpy(out, wide.data(), used * sizeof(char16_t));
    out[used] = u'\0';
    return used;
}

}  // namespace com
