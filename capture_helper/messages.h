#pragma once

#include <cstdint>

// The helper's message boxes. A numbered message takes its text and its caption (number 1)
// from the application's current resource module, and falls back to the helper's own
// English texts where that module has none; plain messages are literal texts shown with the
// application's caption.
namespace vidflow {

inline constexpr int kMsgComFailed = 2202;
inline constexpr int kMsgBuilderFailed = 2203;
inline constexpr int kMsgGraphFailed = 2204;
inline constexpr int kMsgCaptureFilterFailed = 2205;
inline constexpr int kMsgSetGraphFailed = 2206;
inline constexpr int kMsgAddCaptureFailed = 2207;
inline constexpr int kMsgFindInterfaceFailed = 2208;
inline constexpr int kMsgAddAudioFailed = 2209;
inline constexpr int kMsgStillFilterFailed = 2212;
inline constexpr int kMsgBmpOpenFailed = 2213;
inline constexpr int kMsgFullScreenDisabled = 2214;
inline constexpr int kMsgConnectFailed = 2215;
inline constexpr int kMsgConnectAudioFailed = 2216;
inline constexpr int kMsgNoAudioDevice = 2217;

// Shows the numbered message; the button pressed (IDYES or IDNO for 2209, else IDOK).
int32_t showMessage(int number);
// The text a numbered message shows, in the ANSI code page.
const char* fallbackText(int number);
int32_t showPlainMessage(const char* text);

}  // namespace vidflow
