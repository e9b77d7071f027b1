#pragma once
#include <QFont>

namespace lv {

// The program's font: the desktop's own, with WenQuanYi Zen Hei behind it only where the desktop
// offers no Chinese font of its own, at the size the logged-in account chose in 系统设置.

// Takes the desktop's font as the base (once, at start) and applies it.
void SetupAppFont();
// The base font, its Chinese fallback added where needed.
QFont DesktopFont();
// The account's size in points; 0 keeps the desktop's size.
int AccountFontSize();
// Stores the account's size (0 for the desktop's) and applies it to every window.
void SetAccountFontSize(int points);
// Applies the logged-in account's size (after a login or an account switch).
void ApplyAccountFont();

constexpr int MinFontSize = 6;
constexpr int MaxFontSize = 36;

} // namespace lv
