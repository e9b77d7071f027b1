#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

namespace lv {

// Windows metafiles (WMF, EMF) as they come inside RTF: formulas of Word's equation editors and
// drawings pasted from Office. They are drawn by the converters of Debian's libwmf (wmf2svg) and
// libemf2svg (emf2svg-conv), each run as its own process with a time limit, so a hostile file can
// at worst fail; the SVG they write is drawn by Qt.
class Metafile
{
public:
    enum class Kind { Wmf, Emf };

    Metafile() = delete;

    // Larger metafiles are refused unread (a formula or a drawing is a few kilobytes).
    static constexpr qsizetype MaxBytes = 16 * 1024 * 1024;

    // The picture drawn into `pixels` (the metafile's own size when empty), or a null image with
    // the reason in *error.
    static QImage render(const QByteArray &data, Kind kind, QSize pixels, QString *error = nullptr);
    // The SVG text of a metafile, or empty with the reason in *error.
    static QByteArray toSvg(const QByteArray &data, Kind kind, QString *error = nullptr);
    // Draws SVG text into `pixels` (its own size when empty), on a transparent background.
    static QImage renderSvg(const QByteArray &svg, QSize pixels, QString *error = nullptr);
};

} // namespace lv
