#pragma once

#include <QString>
#include <QStringList>

namespace lv {

// A value written into SQL text as a string literal ('it''s'): for the few statements that carry a
// list of values the program read from a bank (ids of a catalog range); anything else is bound.
QString SqlText(const QString &value);
// Values as a comma-separated list of such literals, for an in (...) list.
QString SqlTextList(const QStringList &values);

} // namespace lv
