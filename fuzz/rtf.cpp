// The RTF reader (documents and pasted RTF) and the editor path it feeds: layout on a page,
// the stored form and the RTF writer; Word's equations in it written as OMML, which must be
// well-formed XML whatever the input. Equations go to pandoc only where LV_PANDOC names it.
#include "FuzzSupport.h"

#include "core/documents/RichDocument.h"
#include "core/documents/RtfReader.h"
#include "core/documents/RtfWriter.h"
#include "core/documents/WordMath.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QTextCursor>
#include <QTextDocument>
#include <QXmlStreamReader>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    lvfuzz::start(argc, argv, true);
    // A converter run per input would leave the fuzzer waiting on it.
    setenv("LV_PANDOC", "/nonexistent/pandoc", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QTextDocument doc;
    doc.setPageSize(QSizeF(794, 1123)); // an A4 page at 96 dpi
    QTextCursor cursor(&doc);
    QString error;
    lv::RtfReader::read(lvfuzz::bytes(data, size), cursor, &error);
    doc.documentLayout()->documentSize();
    const QByteArray stored = lv::RichDocument::toStored(doc);
    QTextDocument back;
    lv::RichDocument::loadStored(back, stored);
    lv::RichDocument::plainText(back);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    lv::RtfWriter().write(back, &out);

    const QString omml = lv::WordMath::ommlOfRtf(lvfuzz::bytes(data, size));
    if (!omml.isEmpty()) {
        QXmlStreamReader xml(QStringLiteral("<w xmlns:m=\"m\">") + omml + QStringLiteral("</w>"));
        while (!xml.atEnd())
            xml.readNext();
        if (xml.hasError())
            std::abort();
    }
    return 0;
}
