#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/window.h"

// Message boxes. There is no desktop to show them on: every box is recorded (its text and
// caption as the ANSI bytes the caller passed, and decoded to UTF-8), handed to the host's
// sink (a program prints it), and answered from a queue of scripted answers, else with the
// box's first button.
namespace ui {

inline constexpr uint32_t MB_OK = 0x0;
inline constexpr uint32_t MB_OKCANCEL = 0x1;
inline constexpr uint32_t MB_YESNO = 0x4;
inline constexpr uint32_t MB_ICONERROR = 0x10;
inline constexpr uint32_t MB_BUTTONS = 0xF;  // the buttons' part of the type

inline constexpr int32_t IDOK = 1;
inline constexpr int32_t IDCANCEL = 2;
inline constexpr int32_t IDYES = 6;
inline constexpr int32_t IDNO = 7;

struct MessageBoxRecord {
    std::string text;     // the caller's bytes, in the ANSI code page
    std::string caption;
    std::string textUtf8;  // the same, decoded
    std::string captionUtf8;
    uint32_t type;
    int32_t answer;
};

// Shows (records) a box; the button pressed. Null text or caption count as empty; a caption
// of null is "Error", as the platform's boxes are titled by default.
int32_t MessageBoxA(HWND owner, const char* text, const char* caption, uint32_t type);

// Answers for the next boxes, in order. An answer that is not one of the box's buttons is
// replaced by its first button.
void scriptMessageBoxAnswers(std::vector<int32_t> answers);
std::vector<MessageBoxRecord> shownMessageBoxes();
void clearMessageBoxes();
// Called for every box after it is recorded (null: none).
void setMessageBoxSink(std::function<void(const MessageBoxRecord&)> sink);

}  // namespace ui
