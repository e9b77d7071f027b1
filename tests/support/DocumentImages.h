#pragma once
// The pictures of a document, in the order they stand.
#include "core/documents/Formula.h"
#include "core/documents/RichDocument.h"

#include <QList>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextImageFormat>

namespace fx {

inline QList<QTextImageFormat> images(const QTextDocument &doc)
{
    QList<QTextImageFormat> found;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                found << it.fragment().charFormat().toImageFormat();
    return found;
}

// The formulas of a stored text in order, each as "i:" (inline) or "d:" (display) and its LaTeX;
// a formula whose picture does not show is marked "?".
inline QStringList formulas(const QByteArray &stored)
{
    QTextDocument doc;
    lv::RichDocument::loadStored(doc, stored);
    QStringList found;
    for (const QTextImageFormat &image : images(doc)) {
        const lv::Formula f = lv::Formulas::ofImageName(image.name());
        if (f.isNull())
            continue;
        const bool shows = !lv::RichDocument::imageOf(doc, image.name()).isNull();
        found << (shows ? QString() : QStringLiteral("?")) + (f.display ? QStringLiteral("d:") : QStringLiteral("i:")) + f.tex;
    }
    return found;
}

} // namespace fx
