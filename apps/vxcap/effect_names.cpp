/*
 * Holds the table of the camera's "Effect" values and looks entries up by value or by typed text.
 * effectNames hands out the whole table in order, effectByValue scans it for a value, and
 * parseEffect takes either a number or a name or alias, matched by sameName without regard to
 * case. The listing and the contact sheet both use the table's order.
 */
#include "effect_names.h"

#include <cctype>
#include <charconv>

namespace vxcap {
namespace {

// Values 0 to 16, then 48, then 17 to 26 make the 28 entries kCycleEntries counts; the frame file
// (254) and the cycle (255) follow after them.
constexpr EffectName kEffects[] = {
    {0, "none", nullptr, "the picture as the camera sends it"},
    {1, "warm-tone", "sepia", "warm tones inside a soft white border"},
    {2, "film-grain", "grain", "film grain"},
    {3, "relief", "emboss", "grey relief lit from one side"},
    {4, "edges", nullptr, "the picture's edges"},
    {5, "negative", nullptr, "a negative"},
    {6, "zoom-blur", nullptr, "radial blur from the centre inside a soft white border"},
    {7, "jitter", nullptr, "pixels shaken by a few places"},
    {8, "ripple", nullptr, "rows and columns rippled"},
    {9, "snapshot-grid", "grid", "a 3 x 3 grid of green snapshots, one renewed every 10 frames"},
    {10, "sphere", nullptr, "the picture squeezed into a disc"},
    {11, "wave", nullptr, "brightness folded by a sine wave"},
    {12, "glass-tiles", "tiles", "glass tiles, each twice enlarged"},
    {13, "brush-strokes", "brush", "brush strokes"},
    {14, "breathing-zoom", "zoom", "a zoom that narrows and widens"},
    {15, "mosaic", nullptr, "mosaic blocks"},
    {16, "colour-screen", "color-screen", "a screen of brightened colour dots"},
    {48, "oil-paint", nullptr, "oil paint"},
    {17, "frame-0", "postcard", "photo frame: a postcard corner with a stamp, and lips"},
    {18, "frame-1", "flowers", "photo frame: flowers along the edges"},
    {19, "frame-2", "jungle", "photo frame: jungle leaves, a monkey and a toucan"},
    {20, "frame-3", "television", "photo frame: an old television set (scan lines)"},
    {21, "frame-4", "magazine", "photo frame: a magazine cover"},
    {22, "frame-5", "wanted", "photo frame: a wanted poster on a brick wall (two-level)"},
    {23, "frame-6", "scope", "photo frame: a circular scope on black (green)"},
    {24, "frame-7", "newspaper", "photo frame: a newspaper page (grey)"},
    {25, "frame-8", "wreath", "photo frame: a Christmas wreath with snow"},
    {26, "frame-9", "magnifier", "photo frame: a hand with a magnifying glass"},
    {kEffectFrameFileValue, "frame-file", nullptr,
     "the frame file (--frame-file), pure blue showing the picture"},
    {kEffectCycleValue, "cycle", nullptr, "every effect above in turn, 90 frames each"},
};

// Case is folded on the typed side only, so the table must hold lower-case spellings: "Negative"
// matches "negative". A null alias or a different length fails at once.
bool sameName(std::string_view a, const char* b) {
    if (b == nullptr || a.size() != std::char_traits<char>::length(b)) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::span<const EffectName> effectNames() { return kEffects; }

// A linear scan that returns the first match; a value absent from the table, such as 27, gives
// null.
const EffectName* effectByValue(uint32_t value) {
    for (const EffectName& effect : kEffects) {
        if (effect.value == value) {
            return &effect;
        }
    }
    return nullptr;
}

// Numeric text is tried first: "5" and "05" give 5, and "300" gives nullopt without any name
// lookup. Text that is not wholly digits, such as "-1", " 5" or an empty string, fails the number
// test and is tried as a name or alias.
std::optional<uint32_t> parseEffect(std::string_view text) {
    uint32_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (!text.empty() && error == std::errc() && end == text.data() + text.size()) {
        return number <= 255 ? std::optional<uint32_t>(number) : std::nullopt;
    }
    for (const EffectName& effect : kEffects) {
        if (sameName(text, effect.name) || sameName(text, effect.alias)) {
            return effect.value;
        }
    }
    return std::nullopt;
}

}  // namespace vxcap
