#pragma once

#include <string>
#include <vector>

#include "ui/dialog_user.h"
#include "ui/window.h"

// The camera's "Settings" page as a user sees it: its controls by their captions, each with
// its state (a check box on or off, the chosen radio button, a trackbar's value as the page
// shows it), and the operations a user can do by caption.
namespace vxcap {

struct PageControl {
    std::string label;   // the caption, or for a trackbar the caption beside it
    ui::user::ControlDescription control;
    std::string valueText;  // a trackbar's value, as the page shows it beside it
};

class SettingsPageView {
public:
    explicit SettingsPageView(ui::HWND dialog);

    // The visible controls a user works with, in the dialog's order.
    const std::vector<PageControl>& controls() const { return controls_; }
    // One line a control: "Contrast             1.00", "Image Mirror         off".
    static std::string line(const PageControl& control);

    // Operates the control captioned `label` (no regard to case) to `value`: a check box takes
    // on/off, a radio button on, a trackbar the value as shown beside it (a number, or one of
    // the names it shows) or #N for the thumb's position. Empty when done, else what is wrong.
    std::string operate(const std::string& label, const std::string& value);
    // Presses a push button by its caption; false when there is none.
    bool press(const std::string& label);

private:
    void read();
    const PageControl* find(const std::string& label) const;

    ui::HWND dialog_;
    std::vector<PageControl> controls_;
};

}  // namespace vxcap
