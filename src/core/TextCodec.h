#pragma once
#include <QByteArray>
#include <QString>

namespace lv {

// Files the system shares with other programs (settings, CSV, plain lists) are in the GBK code
// page. GB18030 is used for the conversion: it agrees with GBK on every GBK character and still
// keeps the rare character that GBK lacks instead of losing it.
QByteArray toGbk(const QString &text);
QString fromGbk(const QByteArray &bytes);

// Cuts text to at most maxBytes bytes of its GBK form without splitting a character.
QString cutToGbkBytes(const QString &text, int maxBytes);

} // namespace lv
