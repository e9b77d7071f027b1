// The stored form of rich text as read back from a database column (which another workstation,
// an import or a damaged bank may have filled): loading, layout, plain text and storing again.
#include "FuzzSupport.h"

#include "core/ChoiceOptions.h"
#include "core/documents/RichDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    lvfuzz::start(argc, argv, true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray stored = lvfuzz::bytes(data, size);
    lv::RichDocument::plainTextOfStored(stored);
    lv::RichDocument::isEmptyStored(stored);
    QTextDocument doc;
    doc.setPageSize(QSizeF(794, 1123));
    lv::RichDocument::loadStored(doc, stored);
    doc.documentLayout()->documentSize();
    for (const QString &name : lv::RichDocument::imageNames(doc))
        lv::RichDocument::imageOf(doc, name);
    lv::RichDocument::toStored(doc);
    // A shuffled test shows a choice question's options in the student's order, read back with the
    // row; the letters of his answer and the key are mapped both ways.
    const lv::OptionOrder order(QStringLiteral("FBDACE"), stored);
    order.shownBody(stored);
    const lv::OptionOrder given = lv::OptionOrder::fromLetters(QString::fromUtf8(stored.left(6)));
    given.bankFlags(order.shownFlags(QString::fromUtf8(stored.mid(6, 6))));
    given.bankLetter(order.shownLetter(QString::fromUtf8(stored.left(1))));
    return 0;
}
