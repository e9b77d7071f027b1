#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "Formula.h"

namespace lv {

// Word's own equations. In RTF a math zone ({\mmath ...}) writes the equation's OMML as control
// words named after its elements ({\mf{\mnum ...}{\mden ...}} for <m:f>); written back as OMML,
// the equations go to pandoc, which turns Word's math into TeX.
class WordMath
{
public:
    WordMath() = delete;

    // Bounds on what a document may ask for: the bytes of one math zone, the zones read.
    static constexpr qsizetype MaxZoneBytes = 256 * 1024;
    static constexpr int MaxZones = 500;

    // The OMML of an RTF math zone (the whole group, braces included), one <m:oMath> or
    // <m:oMathPara> element or more; empty when the zone holds no equation or is too large.
    // Bytes written as \'hh are read in `codePage`.
    static QString ommlOfRtf(QByteArrayView zone, int codePage = 1252);

    // The formula of each OMML equation, converted together in one run of pandoc through a
    // minimal .docx; a null formula for each that could not be. False with the reason when
    // pandoc could not run at all.
    static bool formulas(const QStringList &omml, QList<Formula> *out, QString *error = nullptr);
};

} // namespace lv
