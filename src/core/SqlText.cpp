/*
 * Quotes a value as an SQL string literal by doubling each single quote and wrapping it in quotes;
 * the list form joins such literals with commas.
 */
#include "core/SqlText.h"

namespace lv {

QString SqlText(const QString &value)
{
    QString text = value;
    text.replace(u'\'', QStringLiteral("''"));
    return u'\'' + text + u'\'';
}

QString SqlTextList(const QStringList &values)
{
    QStringList quoted;
    quoted.reserve(values.size());
    for (const QString &v : values)
        quoted << SqlText(v);
    return quoted.join(u',');
}

} // namespace lv
