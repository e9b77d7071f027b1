/*
 * Turns formula pictures in stored HTML back into TeX markup, found by a pattern on their data
 * URI, and copies all the other HTML through unchanged.
 */
#include "core/FormulaText.h"

#include <QRegularExpression>
#include <QUrl>

namespace lv {

QString FormulaMarkup(const QString &tex, bool display)
{
    return display ? QStringLiteral("$$") + tex + QStringLiteral("$$") : QStringLiteral("\\(") + tex + QStringLiteral("\\)");
}

QString FormulaImagesAsTex(const QString &html)
{
    // HTML with no formula picture is returned as it is, without running the pattern.
    if (!html.contains(QLatin1String(";lvtex=")))
        return html;
    static const QRegularExpression image(QStringLiteral(
        "<img\\b[^>]*?\\bsrc=\"data:image/[A-Za-z0-9.+-]+;lvtex=([^;\",]*)(;lvmode=display)?;base64,[^\"]*\"[^>]*>"));
    QString out;
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = image.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(html).mid(last, m.capturedStart(0) - last);
        // The TeX is percent-encoded in the URI; when the second group matched, the display form
        // "$$...$$" is used.
        const QString tex = QUrl::fromPercentEncoding(m.captured(1).toLatin1());
        out += FormulaMarkup(tex, m.capturedLength(2) > 0).toHtmlEscaped();
        last = m.capturedEnd(0);
    }
    out += QStringView(html).mid(last);
    return out;
}

} // namespace lv
