#include "transfer/documents/ExchangeFormulas.h"

#include "core/documents/Formula.h"
#include "core/documents/RichDocument.h"

#include <QTextDocument>

namespace lv::ExchangeFormulas {
namespace {

bool mayHoldTex(const QByteArray &text)
{
    return text.contains("$$") || text.contains("\\(") || text.contains("\\[");
}

// How a text of a question is held: in the bank's stored form (plain or HTML), or as an option's
// HTML fragment or plain text.
enum class Held { Stored, Html, Plain };

// Typesets the TeX of one text. True when the text changed; it is then stored HTML.
bool typesetText(QByteArray *text, Held held, Formulas::Budget *budget, QStringList *errors)
{
    if (!mayHoldTex(*text))
        return false;
    QTextDocument doc;
    switch (held) {
    case Held::Stored: RichDocument::loadStored(doc, *text); break;
    case Held::Html: doc.setHtml(QString::fromUtf8(*text)); break;
    case Held::Plain: doc.setPlainText(QString::fromUtf8(*text)); break;
    }
    if (Formulas::typesetMarkup(doc, errors, budget) == 0)
        return false;
    *text = RichDocument::toStored(doc);
    return true;
}

} // namespace

void typeset(ExchangeFile *file)
{
    typesetWithProgress(file, {});
}

void typesetWithProgress(ExchangeFile *file, const Progress &progress)
{
    const qsizetype total = file->questions.size();
    for (qsizetype i = 0; i < total; ++i) {
        if (progress && i > 0 && !progress(i, total))
            return;
        ExchangeQuestion &q = file->questions[i];
        Formulas::Budget budget{MaxPerQuestion, MaxTexPerQuestion};
        QStringList errors;
        typesetText(&q.body, Held::Stored, &budget, &errors);
        for (ExchangeOption &o : q.options)
            if (typesetText(&o.text, o.html ? Held::Html : Held::Plain, &budget, &errors))
                o.html = true;
        typesetText(&q.analyse, Held::Stored, &budget, &errors);
        typesetText(&q.modelAnswer, Held::Stored, &budget, &errors);
        if (errors.isEmpty())
            continue;
        for (QString &e : errors)
            if (e.size() > 120)
                e = e.left(117) + QStringLiteral("…");
        q.notes << QStringLiteral("有 %1 个公式无法排版，保留为 LaTeX 文字：").arg(errors.size())
                       + errors.mid(0, 3).join(QStringLiteral("；"));
    }
    if (progress)
        progress(total, total);
}

} // namespace lv::ExchangeFormulas
