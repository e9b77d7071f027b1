#pragma once
#include <QKeySequence>
#include <QString>

class QWidget;

namespace lv {

// Keyboard access for every window in one place: the frequent actions get their standard keys
// (保存 Ctrl+S, 新增 Ctrl+N, 查询 Ctrl+F, 刷新 F5, 删除 Delete, 上一题/下一题 Page Up/Page Down)
// and an Alt+letter mnemonic, both named in the button's tooltip, so the captions stay exactly as
// they are; an input left without an accessible name takes its form label's text.

// The key of a button caption (without '&'); empty for a caption with no standard key.
QKeySequence StandardKeyFor(const QString &caption);
// The Alt+letter mnemonic of a caption; empty when it has none.
QKeySequence MnemonicFor(const QString &caption);
// Gives the buttons and inputs under the widget their keys, mnemonics and names; a button that
// already has a key keeps it. Safe to run again on the same widget.
void ApplyKeyboardAccess(QWidget *root);
// Runs ApplyKeyboardAccess on every window and module as it is shown (once per application).
void InstallKeyboardAccess();

} // namespace lv
