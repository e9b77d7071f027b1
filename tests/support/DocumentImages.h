#pragma once
// The pictures of a document, in the order they stand.
#include <QList>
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

} // namespace fx
