#pragma once
#include "core/ChoiceOptions.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QIODevice;

namespace lv {

// One choice of a choice question as exchange formats carry it.
struct ExchangeOption
{
    QByteArray text;       // an HTML fragment (pictures as data URIs) or plain text
    bool html = false;     // whether text is HTML
    double fraction = 0;   // share of the question's points, -1 to 1
    QString feedback;      // plain text
};

// One question as it travels in an exchange file (Moodle XML, GIFT, Aiken). Every format reads
// into and writes from this one shape, and one mapping (ExchangeMapping) turns it into a question
// of the bank and back, so the formats differ only in their syntax.
struct ExchangeQuestion
{
    int line = 0;          // where the question starts in the file (reading only)
    QString type;          // the format's own name of the question's type, for reports
    int baseKind = 0;      // 1 single choice, 2 multiple choice, 3 true/false, 4 exact text, 5 fuzzy text
    QString gid;           // the bank's id, when the file carries one
    QString idNumber;      // another program's id that is not one of the bank's
    QString name;          // the question's title
    QStringList category;  // the catalog path, top node first
    QByteArray body;       // the stem in the bank's stored form, without the options
    QList<ExchangeOption> options; // choice questions, in letter order
    bool lettersOnly = false;      // the options are bare letters: their texts are in the body
    QString apd;           // true/false: "对" / "错"
    QStringList answers;   // exact text: the accepted answers, the key first
    QByteArray analyse;    // general feedback
    QByteArray modelAnswer; // fuzzy text: the model answer
    QString qlevel;        // "1".."3"
    QString writer;
    QString memo;
    QStringList tags;      // tags the bank has no field for
    double points = 0;     // the question's points when the file gives them, else 0
    QStringList notes;     // what reading kept only in part (a formula left as TeX text), for the report
};

// A question of a file that the bank could not keep, or kept with something left out, by name
// and type so that the teacher can find it.
struct ExchangeReportLine
{
    int line = 0;
    QString name;
    QString type;
    QString text;
    bool imported = false; // true: the question was imported, text says what it lost
};

struct ExchangeFile
{
    QList<ExchangeQuestion> questions;
    QList<ExchangeReportLine> report;
};

// The bank's choice questions hold at most six options, A to F.
inline constexpr int MaxOptions = 6;

// Tags that carry a question's level, writer and memo through formats that have tags (Moodle XML,
// GIFT): "难度:一般", "出题老师:…", "备注:…"; LevelTagNames are the levels 1 to 3.
inline const QString LevelTag = QStringLiteral("难度:");
inline const QString WriterTag = QStringLiteral("出题老师:");
inline const QString MemoTag = QStringLiteral("备注:");
inline const QStringList LevelTagNames = {QStringLiteral("简单"), QStringLiteral("一般"), QStringLiteral("难")};

namespace ExchangeText {

// The options written at the end of a stored body taken apart from the stem (see ChoiceOptions).
using SplitBody = ChoiceOptions::SplitBody;
SplitBody splitOptions(const QByteArray &body);
// The stem with the options appended as "A. ..." paragraphs.
QByteArray joinOptions(const QByteArray &stem, const QList<ExchangeOption> &options);

// Plain text of an HTML fragment or a stored text: tags dropped, entities decoded, paragraphs
// and line breaks as '\n'.
QString plainOfHtml(const QString &html);
QString plainOf(const QByteArray &stored);
bool isHtml(const QByteArray &stored);
// Plain text as a stored HTML document.
QByteArray htmlOfPlain(const QString &text);
// Appends paragraphs of plain text to a stored text.
QByteArray appendParagraphs(const QByteArray &stored, const QStringList &paragraphs);

// Text of a plain-text exchange file: UTF-8 (with or without a byte-order mark) when it is valid
// UTF-8, otherwise GBK as Chinese Windows saves it. False when it is neither (or holds NUL bytes).
bool decodeFile(const QByteArray &bytes, QString *text);
// The lines of a plain-text exchange file of the named format (GIFT, Aiken): at most maxBytes,
// decoded as decodeFile does, CRLF and CR read as LF. False with a message otherwise.
bool decodeLines(const QByteArray &bytes, qint64 maxBytes, const QString &format, QStringList *lines, QString *error);
// Reads at most maxBytes from the device; false with a message when the file is larger.
bool readBounded(QIODevice &device, qint64 maxBytes, QByteArray *data, QString *error);
// Writes text as UTF-8; false with the device's error.
bool writeUtf8(QIODevice &device, const QString &text, QString *error);

} // namespace ExchangeText
} // namespace lv
