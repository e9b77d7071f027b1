/*
 * Database-free scoring rules for answers and attempts. Score keeps scores as whole hundredths,
 * parsed from database values or text and formatted back for display (text) or binding
 * (fixedText). The judge functions decide isright and scores for practice, test and teacher input,
 * and finalScore sums the teacher's scores.
 */
#include "practice/Judging.h"

#include "core/Common.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace lv {

// NULL, invalid or blank values give no score. Integer types scale exactly, while doubles and text
// round to the nearest hundredth. Text is read in the C locale, so "2.5" gives 250 and "7" gives
// 700.
std::optional<Score> Score::parse(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    double d = 0;
    switch (value.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
        d = value.toDouble();
        break;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return Score(value.toLongLong() * 100);
    default: {
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return std::nullopt;
        bool ok = false;
        d = QLocale::c().toDouble(text, &ok);
        if (!ok)
            return std::nullopt;
    }
    }
    // A decimal(18,2) holds sixteen digits before the point.
    if (!std::isfinite(d) || std::fabs(d) >= 1e16)
        return std::nullopt;
    return Score(std::llround(d * 100.0));
}

// Works on the magnitude and restores the sign: 1200 gives "12", 750 gives "7.50" chopped to
// "7.5", and -255 gives "-2.55".
QString Score::text() const
{
    const qint64 a = m_h < 0 ? -m_h : m_h;
    QString s = QString::number(a / 100);
    const qint64 frac = a % 100;
    if (frac != 0) {
        QString f = QStringLiteral("%1").arg(frac, 2, 10, QLatin1Char('0'));
        if (f.endsWith(u'0'))
            f.chop(1);
        s += u'.' + f;
    }
    return m_h < 0 ? u'-' + s : s;
}

// Always two decimals: 750 gives "7.50", and -5 gives "-0.05".
QString Score::fixedText() const
{
    const qint64 a = m_h < 0 ? -m_h : m_h;
    const QString s = QStringLiteral("%1.%2").arg(a / 100).arg(a % 100, 2, 10, QLatin1Char('0'));
    return m_h < 0 ? u'-' + s : s;
}

// Rounds the magnitude, so rounding is symmetric around 0. Hundredths of 250 give 2, 350 give 4,
// 251 give 3, and -350 give -4.
qint64 Score::roundedHalfEven() const
{
    const qint64 a = m_h < 0 ? -m_h : m_h;
    qint64 q = a / 100;
    const qint64 r = a % 100;
    if (r > 50 || (r == 50 && q % 2 == 1))
        ++q;
    return m_h < 0 ? -q : q;
}

QVariant scoreBinding(const OptScore &score)
{
    // An empty score binds as a NULL of string type, so the parameter is typed NULL rather than an
    // invalid variant.
    return score ? QVariant(score->fixedText()) : QVariant(QMetaType::fromType<QString>());
}

QString scoreText(const OptScore &score)
{
    return score ? score->text() : QString();
}

QString answerColumn(int baseKind)
{
    switch (baseKind) {
    case 1:
        return QStringLiteral("adx");
    case 2:
        return QStringLiteral("adxt");
    case 3:
        return QStringLiteral("apd");
    case 4:
        return QStringLiteral("awbjq");
    case 5:
        return QStringLiteral("awb");
    default:
        return {};
    }
}

// Full-width Ａ–Ｆ are shifted to ASCII before counting. The run is counted from A upward, so labels
// A, B, D give 2. A lone A (run 1) or no labels fall back to 6.
int optionCountOf(const QString &plainQuestion)
{
    // A label stands at the start of a line or after a blank or an opening bracket.
    static const QRegularExpression label(QStringLiteral("(?:^|[\\s\\x{3000}（(])([A-FＡ-Ｆ])\\s*[.．、:：)）]"));
    QSet<int> seen;
    for (QRegularExpressionMatchIterator it = label.globalMatch(plainQuestion); it.hasNext();) {
        QChar c = it.next().captured(1).at(0);
        if (c.unicode() >= 0xFF21 && c.unicode() <= 0xFF26)
            c = QChar(u'A' + (c.unicode() - 0xFF21));
        seen.insert(c.toUpper().unicode() - u'A');
    }
    int run = 0;
    while (run < 6 && seen.contains(run))
        ++run;
    if (run < 2)
        return 6;
    return run;
}

// Lines "a b " and " c" join to "a bc". An empty result becomes a single blank.
QString answerSummary(const QString &plainText)
{
    QString joined;
    for (const QString &line : plainText.split(u'\n'))
        joined += line.trimmed();
    return joined.isEmpty() ? QStringLiteral(" ") : joined;
}

// The first matching row wins, so a later row of the same kind is never read.
int fullScoreOf(const QList<PaperScore> &scores, const QString &kindId)
{
    for (const PaperScore &s : scores)
        if (s.kind == kindId)
            return s.fz;
    return 0;
}

// For kinds 1 to 4, the trimmed answer must equal the key as stored, compared exactly and
// case-sensitively. Kind 5 and unknown kinds return judged false with all fields empty.
PracticeJudgement judgePractice(int baseKind, const QString &answer, const QString &key)
{
    PracticeJudgement j;
    // Fuzzy text waits for a mark by hand; a kind that no longer resolves has nothing to compare.
    if (baseKind < 1 || baseKind > 4)
        return j;
    j.judged = true;
    j.answer = answer.trimmed();
    j.key = key;
    j.isright = j.answer == j.key ? JudgedRight : JudgedWrong;
    return j;
}

// Objective kinds compare trimmed answer and key and set score1 to the full score or 0. Kind 5
// waits for a teacher, keeps score1 untouched and stores the answer summary. Unknown kinds return
// judged false.
TestJudgement judgeTestAnswer(int baseKind, const QString &answer, const QString &key, int fullScore,
                              const QString &fuzzyPlain)
{
    TestJudgement j;
    if (baseKind >= 1 && baseKind <= 4) {
        j.judged = true;
        j.setsScore = true;
        j.hisawbsum = QStringLiteral(" ");
        if (answer.trimmed() == key.trimmed()) {
            j.isright = JudgedRight;
            j.score1 = Score::whole(fullScore);
        } else {
            j.isright = JudgedWrong;
            j.score1 = Score();
        }
    } else if (baseKind == 5) {
        j.judged = true;
        j.isright = JudgedWaiting;
        j.hisawbsum = answerSummary(fuzzyPlain);
    }
    return j;
}

TeacherJudgement judgeByTeacher(const OptScore &oldScore, const OptScore &newScore, int fullScore, Score runningTotal)
{
    TeacherJudgement j;
    j.total = runningTotal - oldScore.value_or(Score()) + newScore.value_or(Score());
    const QString f = QString::number(fullScore);
    const QString s = scoreText(newScore);
    if (s == f)
        j.isright = JudgedRight;
    else if (newScore.value_or(Score()).roundedHalfEven() == 0)
        j.isright = JudgedWrong;
    else
        j.isright = JudgedPartial;
    return j;
}

// An empty score always passes. With a full score of "10", 10.00 passes and 10.01 gives
// ScoreTooHigh.
QString checkScoreLimit(const OptScore &score2, const QString &fullScoreText)
{
    if (!score2)
        return {};
    return *score2 <= Score::whole(ToIntDef0(fullScoreText)) ? QString() : ScoreTooHigh;
}

// An empty list, or all-empty scores, gives 0.
Score finalScore(const QList<OptScore> &teacherScores)
{
    Score sum;
    for (const OptScore &s : teacherScores)
        sum = sum + s.value_or(Score());
    return sum;
}

} // namespace lv
