/*
 * Writes and reads Aiken text for single choice questions. write keeps only the questions canWrite
 * accepts, puts the body and each option on one line, letters the options from A and names the
 * option with the highest fraction as the answer. read checks the size, decodes the lines and
 * walks them in order: the first nonblank line opens a question, lettered lines in sequence add
 * options, and an ANSWER line closes it. A malformed question goes to the report instead of the
 * questions, and its remaining lines are skipped up to its ANSWER line.
 */
#include "transfer/AikenFormat.h"

#include <QIODevice>
#include <QRegularExpression>

namespace lv::AikenFormat {
namespace {

QString oneLine(const QString &text)
{
    // simplified also turns newlines into single spaces, so text spread over several lines still
    // fits on the one line Aiken allows.
    return text.simplified();
}

const QRegularExpression &optionLine()
{
    // One capital letter, a dot or closing parenthesis, then at least one space; capture 1 is the
    // letter and capture 2 the option text, as in "B) text".
    static const QRegularExpression re(QStringLiteral("^([A-Z])[.)]\\s+(.*)$"));
    return re;
}

const QRegularExpression &answerLine()
{
    static const QRegularExpression re(QStringLiteral("^ANSWER\\s*:\\s*([A-Z])\\s*$"));
    return re;
}

} // namespace

bool canWrite(const ExchangeQuestion &q)
{
    // baseKind 1 is the kind read gives every Aiken question.
    return q.baseKind == 1 && !q.lettersOnly && q.options.size() >= 2;
}

bool write(QIODevice &device, const QList<ExchangeQuestion> &questions, QString *error)
{
    QString out;
    for (const ExchangeQuestion &q : questions) {
        if (!canWrite(q))
            continue;
        out += oneLine(ExchangeText::plainOf(q.body)) + u'\n';
        // best moves only on a strictly higher fraction, so ties go to the earliest option:
        // fractions 0, 1, 1 give "ANSWER: B", and all zero gives A.
        int best = 0;
        for (int i = 0; i < q.options.size(); ++i) {
            out += QChar(u'A' + i) + QStringLiteral(". ") + oneLine(ExchangeText::plainOf(q.options.at(i).text)) + u'\n';
            if (q.options.at(i).fraction > q.options.at(best).fraction)
                best = i;
        }
        out += QStringLiteral("ANSWER: ") + QChar(u'A' + best) + QStringLiteral("\n\n");
    }
    return ExchangeText::writeUtf8(device, out, error);
}

bool read(QIODevice &device, ExchangeFile *file, QString *error)
{
    QByteArray data;
    // Input over MaxFileBytes fails here, before any parsing.
    return ExchangeText::readBounded(device, MaxFileBytes, &data, error) && read(data, file, error);
}

bool read(const QByteArray &data, ExchangeFile *file, QString *error)
{
    ExchangeFile result;
    QStringList lines;
    if (!ExchangeText::decodeLines(data, MaxFileBytes, QStringLiteral("Aiken"), &lines, error))
        return false;
    const QString type = QStringLiteral("选择题（Aiken）");
    ExchangeQuestion q;
    bool open = false;
    bool broken = false;
    // Run after each ANSWER line, so the next nonblank line opens a new question.
    const auto reset = [&] {
        q = ExchangeQuestion();
        open = false;
        broken = false;
    };
    // Reports the question under its first line and name, then marks it broken so its later lines
    // are ignored until its ANSWER line.
    const auto refuse = [&](const QString &why) {
        result.report.append({q.line, q.name, type, why, false});
        broken = true;
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        const int number = int(i + 1);
        if (line.isEmpty())
            continue;
        if (!open) {
            // Refused questions count too, and reaching the limit fails the whole read instead of
            // returning part of the file.
            if (result.questions.size() + result.report.size() >= MaxQuestions) {
                *error = QStringLiteral("题目超过 %1 道").arg(MaxQuestions);
                return false;
            }
            q.line = number;
            q.type = type;
            q.baseKind = 1;
            q.body = line.toUtf8();
            // The first 50 characters of the opening line name the question in report rows.
            q.name = line.left(50);
            open = true;
            continue;
        }
        const QRegularExpressionMatch answer = answerLine().match(line);
        if (answer.hasMatch()) {
            // The letter's distance from A, so "ANSWER: C" gives 2. ANSWER lines are checked
            // before the broken test, so they also close a refused question.
            const int index = answer.captured(1).at(0).unicode() - u'A';
            if (!broken) {
                if (q.options.isEmpty())
                    refuse(QStringLiteral("没有选项"));
                else if (index >= q.options.size())
                    refuse(QStringLiteral("答案 %1 不是选项之一").arg(answer.captured(1)));
                else {
                    // Only the named option gets 1.0; every other option keeps the 0 it got when
                    // it was appended.
                    q.options[index].fraction = 1.0;
                    result.questions.append(q);
                }
            }
            reset();
            continue;
        }
        if (broken)
            continue;
        const QRegularExpressionMatch option = optionLine().match(line);
        // Options are accepted only in letter order. With A and B read, only a C line is added; a
        // D line falls through and refuses the question, because options already exist.
        if (option.hasMatch() && option.captured(1).at(0).unicode() - u'A' == q.options.size()) {
            q.options.append({option.captured(2).trimmed().toUtf8(), false, 0, {}});
            continue;
        }
        if (q.options.isEmpty()) {
            // The question runs on over several lines before its first option.
            q.body += '\n' + line.toUtf8();
            continue;
        }
        refuse(QStringLiteral("第 %1 行既不是选项也不是 ANSWER 行").arg(number));
    }
    // A question still open at the end of the input never got its ANSWER line. Broken questions
    // were already reported by refuse.
    if (open && !broken)
        result.report.append({q.line, q.name, type, QStringLiteral("缺少 ANSWER 行"), false});
    *file = std::move(result);
    return true;
}

} // namespace lv::AikenFormat
