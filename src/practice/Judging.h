#pragma once
#include "core/AnswerKinds.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <array>
#include <optional>

namespace lv {

inline const QString JudgedRight = QStringLiteral("正确");
inline const QString JudgedWrong = QStringLiteral("错误");
inline const QString JudgedWaiting = QStringLiteral("等待");
inline const QString JudgedPartial = QStringLiteral("部分分");
inline const QString ScoreTooHigh = QStringLiteral("超过最大分数");

// A score with two places after the point (score1, score2), held as a whole number of hundredths
// so that sums and comparisons are exact.
class Score
{
public:
    constexpr Score() = default;
    static constexpr Score fromHundredths(qint64 h) { return Score(h); }
    static constexpr Score whole(qint64 points) { return Score(points * 100); }
    // Reads a database value or typed text ("5.00", "2.5", 7); empty for NULL, blank text or text
    // that is no number.
    static std::optional<Score> parse(const QVariant &value);

    constexpr qint64 hundredths() const { return m_h; }
    // The shortest general form: 12, 7.5, 2.55.
    QString text() const;
    // "12.00": what is bound to a decimal column.
    QString fixedText() const;
    // The nearest whole number, a half going to the even neighbour.
    qint64 roundedHalfEven() const;

    friend constexpr bool operator==(Score a, Score b) { return a.m_h == b.m_h; }
    friend constexpr auto operator<=>(Score a, Score b) { return a.m_h <=> b.m_h; }
    friend constexpr Score operator+(Score a, Score b) { return Score(a.m_h + b.m_h); }
    friend constexpr Score operator-(Score a, Score b) { return Score(a.m_h - b.m_h); }

private:
    explicit constexpr Score(qint64 h)
        : m_h(h)
    {
    }
    qint64 m_h = 0;
};

using OptScore = std::optional<Score>;
// NULL for an empty score, else the fixed text.
QVariant scoreBinding(const OptScore &score);
QString scoreText(const OptScore &score);

// The key column of a base kind (adx, adxt, apd, awbjq, awb); empty for no known kind. The
// student's column is "his" followed by it.
QString answerColumn(int baseKind);

// The plain text of a fuzzy-text answer as it is kept for reference: each line's text without its
// blanks around it, joined without separator; one blank when there is no text.
QString answerSummary(const QString &plainText);

// How many options (A, B, ...) a choice question's text offers: the longest run A, B, C, ... of
// option labels ("A." "A、" "A．" "(A)" "A)") in it, at least 2; 6 when the text shows none.
int optionCountOf(const QString &plainQuestion);

// One scoring row of a paper: the points of one question of a kind.
struct PaperScore
{
    QString kind;
    int fz = 0;
};
// The full score of a question of kindId: the first scoring row of that kind, 0 when none.
int fullScoreOf(const QList<PaperScore> &scores, const QString &kindId);

// Practice: the answer as compared (trimmed), the key as compared (as stored) and the judgement.
struct PracticeJudgement
{
    bool judged = false; // false: a fuzzy-text answer or a kind without a base kind; isright kept
    QString isright;
    QString answer;
    QString key;
};
PracticeJudgement judgePractice(int baseKind, const QString &answer, const QString &key);

// A test answer, judged before every save while the test runs.
struct TestJudgement
{
    bool judged = false; // false only for a kind without a base kind: the row is left as it is
    QString isright;
    QString hisawbsum;
    bool setsScore = false; // fuzzy text leaves score1 untouched
    Score score1;
};
// answer and key are the row's columns of the base kind; fuzzyPlain the plain text of a fuzzy
// answer.
TestJudgement judgeTestAnswer(int baseKind, const QString &answer, const QString &key, int fullScore,
                              const QString &fuzzyPlain = {});

// Grading: the judgement a teacher's score gives, and the attempt's new running total.
struct TeacherJudgement
{
    QString isright;
    Score total;
};
TeacherJudgement judgeByTeacher(const OptScore &oldScore, const OptScore &newScore, int fullScore, Score runningTotal);

// Empty when score2 is within the full score (given as its stored text), else "超过最大分数".
QString checkScoreLimit(const OptScore &score2, const QString &fullScoreText);

// The final score of an attempt: the sum of its rows' teacher's scores (empty ones count 0).
Score finalScore(const QList<OptScore> &teacherScores);

} // namespace lv
