/*
 * Builds a caption-keyed view of a dialog's controls from ui::user::describe and operates them
 * through simulated clicks and trackbar drags. read() rebuilds the control list from the live
 * dialog and runs after each operation, so stored states and later lookups reflect the last click
 * or drag. A trackbar has no caption of its own: it takes the static text before it as its label
 * and the static text after it as its shown value. operate() uses that shown value to turn a
 * wanted value into a thumb position.
 */
#include "settings_page_view.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <strings.h>

#include "ui/controls.h"
#include "ui/dialog.h"

namespace vxcap {
namespace {

bool isTrackbar(const ui::user::ControlDescription& c) { return ui::isClassName(c.className, ui::TRACKBAR_CLASS); }
bool isStatic(const ui::user::ControlDescription& c) { return ui::isClassName(c.className, ui::WC_STATIC); }

// A push button (not a group box, which is a button too) with a caption.
bool isPushButton(ui::HWND dialog, const ui::user::ControlDescription& c) {
    if (!ui::isClassName(c.className, ui::WC_BUTTON) || c.text.empty() || c.id <= 0) {
        return false;
    }
    // The button type comes from the type bits of the live window's style. A group box is also of
    // the button class but fails this test.
    const auto style = static_cast<uint32_t>(ui::GetWindowLong(ui::GetDlgItem(dialog, c.id), ui::GWL_STYLE));
    const uint32_t kind = style & ui::BS_TYPEMASK;
    return kind == ui::BS_PUSHBUTTON || kind == ui::BS_DEFPUSHBUTTON;
}

bool sameLabel(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) == 0; }

std::optional<double> numberOf(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must be a number: "1.50" parses, while "1.5x" and "" do not.
    if (text.empty() || end == text.c_str() || *end != '\0') {
        return std::nullopt;
    }
    return value;
}

}  // namespace

SettingsPageView::SettingsPageView(ui::HWND dialog) : dialog_(dialog) { read(); }

void SettingsPageView::read() {
    controls_.clear();
    const std::vector<ui::user::ControlDescription> all = ui::user::describe(dialog_);
    for (size_t i = 0; i < all.size(); ++i) {
        const ui::user::ControlDescription& c = all[i];
        if (!c.visible) {
            continue;
        }
        if (isTrackbar(c)) {
            PageControl entry{"", c, ""};
            // Neighbours are looked up in the full list, invisible controls included.
            if (i > 0 && isStatic(all[i - 1])) {
                entry.label = all[i - 1].text;
            }
            if (i + 1 < all.size() && isStatic(all[i + 1])) {
                entry.valueText = all[i + 1].text;
            }
            controls_.push_back(entry);
        } else if (c.check.has_value() || isPushButton(dialog_, c)) {
            controls_.push_back({c.text, c, ""});
        }
    }
}

std::string SettingsPageView::line(const PageControl& entry) {
    std::string state;
    const ui::user::ControlDescription& c = entry.control;
    if (isTrackbar(c)) {
        char position[48];
        std::snprintf(position, sizeof position, "  (position %d of %d..%d)", c.position.value_or(0),
                      c.rangeMin.value_or(0), c.rangeMax.value_or(0));
        state = entry.valueText + position;
    } else if (c.check.has_value()) {
        state = *c.check == ui::BST_CHECKED ? "on" : "off";
    } else {
        state = "[button]";
    }
    if (!c.enabled) {
        state += "  (disabled)";
    }
    char text[160];
    std::snprintf(text, sizeof text, "%-20s %s", entry.label.c_str(), state.c_str());
    return text;
}

// The first case-insensitive match is returned, so of two controls with the same caption only the
// first can be reached.
const PageControl* SettingsPageView::find(const std::string& label) const {
    for (const PageControl& entry : controls_) {
        if (sameLabel(entry.label, label)) {
            return &entry;
        }
    }
    return nullptr;
}

std::string SettingsPageView::operate(const std::string& label, const std::string& value) {
    const PageControl* entry = find(label);
    if (entry == nullptr) {
        return "the page has no control '" + label + "'";
    }
    const ui::user::ControlDescription& c = entry->control;
    if (!c.enabled) {
        return "'" + label + "' is disabled";
    }
    if (c.check.has_value()) {
        const bool on = sameLabel(value, "on") || value == "1" || sameLabel(value, "yes");
        const bool off = sameLabel(value, "off") || value == "0" || sameLabel(value, "no");
        if (!on && !off) {
            return "'" + label + "' takes on or off";
        }
        const bool checked = *c.check == ui::BST_CHECKED;
        if (on != checked) {
            // Clicking an auto radio button only ever selects it, so turning one off is refused
            // and the user must name another choice instead.
            if (off && (static_cast<uint32_t>(ui::GetWindowLong(ui::GetDlgItem(dialog_, c.id), ui::GWL_STYLE)) &
                        ui::BS_TYPEMASK) == ui::BS_AUTORADIOBUTTON) {
                return "'" + label + "' is a choice: choose another one";
            }
            ui::user::click(dialog_, c.id);
        }
        // Re-read so the next operation and the printed page see the new state. The entry pointer
        // points into controls_ and is not used after this.
        read();
        return "";
    }
    if (!isTrackbar(c)) {
        return "'" + label + "' is a button";
    }
    const int32_t min = c.rangeMin.value_or(0);
    const int32_t max = c.rangeMax.value_or(0);
    const int32_t current = c.position.value_or(0);
    int32_t position = current;
    if (!value.empty() && value[0] == '#') {
        const std::optional<double> n = numberOf(value.substr(1));
        if (!n) {
            return "'" + value + "' is not a position";
        }
        // A #N position is taken as given and truncated toward zero: "#12.7" becomes 12.
        position = static_cast<int32_t>(*n);
    } else if (const std::optional<double> wanted = numberOf(value)) {
        // The value as shown: a whole number moves with the thumb, a decimal one by a
        // hundredth a step; the current position and text give the offset.
        const std::optional<double> shown = numberOf(entry->valueText);
        if (!shown) {
            return "'" + label + "' does not show a number";
        }
        const double step = entry->valueText.find('.') != std::string::npos ? 0.01 : 1.0;
        // For example, shown "1.00" at position 100 with wanted 1.50: the step is 0.01, the offset
        // lround(0.50/0.01) = 50, and the position 150. Shown "40" at position 40 with wanted 45
        // gives 45.
        position = current + static_cast<int32_t>(std::lround((*wanted - *shown) / step));
    } else {
        return "'" + value + "' is not a value of '" + label + "'; give a number or #position";
    }
    // An out-of-range position is refused before any drag, so the control is left untouched.
    if (position < min || position > max) {
        char range[96];
        std::snprintf(range, sizeof range, "'%s' goes from position %d to %d", label.c_str(), min, max);
        return range;
    }
    // A drag followed by a release, as a user moves the thumb and lets go.
    ui::user::drag(dialog_, c.id, position);
    ui::user::release(dialog_, c.id);
    read();
    return "";
}

bool SettingsPageView::press(const std::string& label) {
    for (const PageControl& entry : controls_) {
        if (sameLabel(entry.label, label) && !entry.control.check.has_value() && !isTrackbar(entry.control)) {
            ui::user::click(dialog_, entry.control.id);
            // read() rebuilds controls_, which this loop is walking, so the function returns at
            // once.
            read();
            return true;
        }
    }
    return false;
}

}  // namespace vxcap
