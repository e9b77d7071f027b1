#pragma once
#include <QString>

class QHeaderView;
class QSplitter;

namespace lv {

// Remembers, per account, how a user left a splitter or the column widths of a grid, in
// layout.ini beside the user key (~/.config/lorvane). The stored state is put back at once and
// kept up to date while the user drags. key names the place ("Tfrmquestioninput/main").
void RememberSplitter(QSplitter *splitter, const QString &key);
void RememberColumnWidths(QHeaderView *header, const QString &key);

// The file the layout is kept in.
QString LayoutFilePath();

} // namespace lv
