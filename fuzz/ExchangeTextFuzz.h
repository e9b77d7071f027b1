// The checks every plain-text question format's target makes: every file either reads or gives a
// message, every question read maps to the bank or is refused with a reason, and what was read
// writes out as a file that reads again.
#pragma once
#include "FuzzSupport.h"

#include "transfer/ExchangeTransfer.h"

#include <QBuffer>

namespace lvfuzz {

template <bool (*Read)(const QByteArray &, lv::ExchangeFile *, QString *),
          bool (*Write)(QIODevice &, const QList<lv::ExchangeQuestion> &, QString *)>
int exchangeTextInput(const uint8_t *data, size_t size)
{
    lv::ExchangeFile file;
    QString error;
    if (!Read(bytes(data, size), &file, &error)) {
        if (error.isEmpty())
            __builtin_trap();
        return 0;
    }
    for (const lv::ExchangeReportLine &l : file.report)
        if (l.text.isEmpty() || l.line < 1)
            __builtin_trap();
    for (const lv::ExchangeQuestion &q : file.questions) {
        if (q.baseKind < 1 || q.baseKind > 5 || q.line < 1)
            __builtin_trap();
        QStringList losses;
        QString refusal;
        const lv::QuestionRecord r = lv::ExchangeTransfer::toRecord(q, &losses, &refusal);
        if (refusal.isEmpty() && (r.awbjq.size() > 500 || r.memo.size() > 200 || r.adxt.size() > 6))
            __builtin_trap();
    }
    QByteArray written;
    QBuffer out(&written);
    out.open(QIODevice::WriteOnly);
    if (!Write(out, file.questions, &error))
        __builtin_trap();
    lv::ExchangeFile again;
    if (!Read(written, &again, &error))
        __builtin_trap();
    return 0;
}

} // namespace lvfuzz
