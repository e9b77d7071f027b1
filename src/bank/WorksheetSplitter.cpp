/*
 * Splits the lines of a pasted worksheet into numbered questions with their options, answers and
 * analyses, and decides each question's kind. Splitter feeds each line to line(), which tests its
 * half-width form against the label patterns in a fixed order. A small state machine routes
 * unlabelled lines to the body, answer or analysis of the current question. Lines inside an answer
 * section become Entry records instead, which finish() hands to questions by number before
 * decideKind() sets baseKind and a note. Positions stored in LineRef are measured on the
 * half-width form and apply unchanged to the original line.
 */
#include "bank/WorksheetSplitter.h"

#include <QHash>
#include <QRegularExpression>

namespace lv {

namespace {

// The patterns are matched on the half-width form of a line, whose characters stand at the same
// positions as in the line itself, so a match length is also the length of the label to skip.
const QRegularExpression &sectionHead()
{
    // A Chinese numeral of up to three characters and a 、, . or , separator: "二、选择题" matches with
    // "二" captured.
    static const QRegularExpression re(QStringLiteral("^([一二三四五六七八九十]{1,3})\\s*[、.,]\\s*"));
    return re;
}
const QRegularExpression &answerSectionHead()
{
    // Anchored at both ends, so only a line that is nothing but a heading such as "参考答案" or
    // "【答案与解析】:" counts; "答案: B" does not.
    static const QRegularExpression re(QStringLiteral(
        "^[【\\[]?\\s*(参考答案|答案)\\s*([与及和]\\s*(解析|提示|评分标准))?\\s*[】\\]]?\\s*:?\\s*$"));
    return re;
}
const QRegularExpression &answerLabel()
{
    static const QRegularExpression re(QStringLiteral(
        "^(【\\s*(参考)?答案\\s*】|\\[\\s*(参考)?答案\\s*\\]|(参考)?答案\\s*:|答\\s*:)\\s*"));
    return re;
}
const QRegularExpression &analysisLabel()
{
    // Not anchored: callers require it at position 0 where it must lead a line, and search inside
    // text to split "答案:B 解析:..." in two.
    static const QRegularExpression re(QStringLiteral(
        "(【\\s*(解析|分析|详解|点评|点睛)\\s*】|\\[\\s*(解析|分析|详解)\\s*\\]|(解析|分析|详解|点评)\\s*:)\\s*"));
    return re;
}
// "1." "1、" "1)" "1," (not "1.5"), "(1)", "第1题".
const QRegularExpression &numberDot()
{
    // The lookaheads refuse "1.5" and "1,5", so decimals in a stem do not start a question.
    static const QRegularExpression re(QStringLiteral("^(\\d{1,3})\\s*(\\.(?!\\d)|、|\\)|,(?!\\d))\\s*"));
    return re;
}
const QRegularExpression &numberParen()
{
    static const QRegularExpression re(QStringLiteral("^\\(\\s*(\\d{1,3})\\s*\\)\\s*"));
    return re;
}
const QRegularExpression &numberWord()
{
    static const QRegularExpression re(QStringLiteral("^第\\s*(\\d{1,3})\\s*题\\s*[.、:,]?\\s*"));
    return re;
}
// An option marker at the start of the text or after blanks: "A." "A、" "A:" "A)" "(A)".
const QRegularExpression &optionMarker()
{
    // The lookbehind lets a marker follow ")", "。" or "?" without a blank; group 3 holds the
    // letter of "(A)", group 4 the letter of "A.".
    static const QRegularExpression re(QStringLiteral("(^|\\s+|(?<=[)。?]))(\\(\\s*([A-F])\\s*\\)|([A-F])\\s*[.、:)])\\s*"));
    return re;
}
// Entries of an answer section: "1.B" "2、C" "(3)AD" at the start or after blanks.
const QRegularExpression &answerEntry()
{
    static const QRegularExpression re(
        QStringLiteral("(^|\\s+)(\\(\\s*(\\d{1,3})\\s*\\)|(\\d{1,3})\\s*([.、:)](?!\\d)|(?=[A-F√×对错])))\\s*"));
    return re;
}
// "1-5 BCADB", "6~10：ABCDA".
const QRegularExpression &answerRange()
{
    // After half-width conversion "～" is "~"; the other dash forms are listed as they are.
    static const QRegularExpression re(
        QStringLiteral("(\\d{1,3})\\s*[-~—–]\\s*(\\d{1,3})\\s*[.、:]?\\s*([A-F√×]+)"));
    return re;
}

enum class Numbering { None, Dot, Paren, Word };

struct NumberMatch
{
    Numbering style = Numbering::None;
    int number = 0;
    int length = 0;
};

NumberMatch matchNumber(const QString &text)
{
    // Tried in this order and the first match wins; "12、 题干" gives Dot, 12 and length 4, which is
    // how far the label runs.
    const std::pair<Numbering, const QRegularExpression *> styles[] = {
        {Numbering::Dot, &numberDot()}, {Numbering::Paren, &numberParen()}, {Numbering::Word, &numberWord()}};
    for (const auto &[style, re] : styles) {
        const QRegularExpressionMatch m = re->match(text);
        if (m.hasMatch())
            return {style, m.captured(1).toInt(), int(m.capturedLength(0))};
    }
    return {};
}

// The one kind a section heading names; 0 when it names none or several ("二、判断与填空"): such
// a section says nothing about any one of its questions.
int kindHintOf(const QString &heading)
{
    // 多选 is tested before 选择 because "多项选择" contains 选择; several essay words in one heading still
    // name 5 only once.
    QList<int> named;
    const auto name = [&named](int kind) {
        if (!named.contains(kind))
            named << kind;
    };
    if (heading.contains(QStringLiteral("多选")) || heading.contains(QStringLiteral("多项选择")))
        name(2);
    else if (heading.contains(QStringLiteral("选择")) || heading.contains(QStringLiteral("单选")))
        name(1);
    if (heading.contains(QStringLiteral("判断")))
        name(3);
    if (heading.contains(QStringLiteral("填空")))
        name(4);
    static const QStringList essays{QStringLiteral("简答"), QStringLiteral("解答"), QStringLiteral("问答"),
                                    QStringLiteral("论述"), QStringLiteral("计算"), QStringLiteral("分析"),
                                    QStringLiteral("作文"), QStringLiteral("综合"), QStringLiteral("阅读"),
                                    QStringLiteral("证明"), QStringLiteral("应用")};
    for (const QString &word : essays)
        if (heading.contains(word))
            name(5);
    return named.size() == 1 ? named.constFirst() : 0;
}

// "A", "A C", "A,C", "AC" -> the letters in order, each once; empty when the text is anything else.
QString choiceLetters(const QString &answer)
{
    QString letters;
    // Lower-case letters count too: "c, a" gives "AC"; any other character such as "G" or "对"
    // makes the whole answer no letters.
    for (QChar c : HalfWidth(answer)) {
        const QChar upper = c.toUpper();
        if (upper >= QLatin1Char('A') && upper <= QLatin1Char('F')) {
            if (!letters.contains(upper))
                letters += upper;
        } else if (!c.isSpace() && c != QLatin1Char(',') && c != QChar(0x3001) && c != QLatin1Char(';')) {
            return {};
        }
    }
    std::sort(letters.begin(), letters.end());
    return letters;
}

QString judgement(const QString &answer)
{
    static const QStringList yes{QStringLiteral("对"), QStringLiteral("√"), QStringLiteral("✓"), QStringLiteral("✔"),
                                 QStringLiteral("正确"), QStringLiteral("T"), QStringLiteral("是"), QStringLiteral("Y")};
    static const QStringList no{QStringLiteral("错"), QStringLiteral("×"), QStringLiteral("✗"), QStringLiteral("✘"),
                                QStringLiteral("错误"), QStringLiteral("F"), QStringLiteral("否"), QStringLiteral("N"),
                                QStringLiteral("X")};
    QString a = HalfWidth(answer).trimmed();
    // Trailing full stops, ASCII or "。", are dropped, so "正确。" is a yes.
    while (a.endsWith(QLatin1Char('.')) || a.endsWith(QChar(0x3002)))
        a.chop(1);
    // Case-insensitive: "t" and "y" are yes, "x" and "n" are no.
    if (yes.contains(a, Qt::CaseInsensitive))
        return QStringLiteral("对");
    if (no.contains(a, Qt::CaseInsensitive))
        return QStringLiteral("错");
    return {};
}

bool hasBlank(const QString &text)
{
    // Matched on the half-width form: "＿＿" is "__" and "（  ）" is "(  )" there.
    static const QRegularExpression blank(QStringLiteral("_{2,}|\\(\\s*\\)"));
    return blank.match(text).hasMatch();
}

int leadingBlanks(const QString &text)
{
    int i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return i;
}

// An answer found in an answer section, held until finish() knows every question; number is the
// label it had there.
struct Entry
{
    int number = 0;
    QString answer;
    QList<LineRef> answerLines;
    QList<LineRef> analysisLines;
};

class Splitter
{
public:
    explicit Splitter(const QStringList &lines) : m_lines(lines) {}

    WorksheetSplit run()
    {
        for (int i = 0; i < m_lines.size(); ++i)
            line(i);
        finish();
        return m_out;
    }

private:
    // Where the next unlabelled line goes: nowhere, the question body, its answer or its analysis.
    enum class State { None, Body, Answer, Analysis };

    void line(int index)
    {
        // The order of tests below matters: headings before answer labels, labels before numbers,
        // numbers before option lines, and continuation last.
        const QString half = HalfWidth(m_lines.at(index));
        const int lead = leadingBlanks(half);
        const QString text = half.mid(lead);
        if (text.trimmed().isEmpty())
            return;

        if (answerSectionHead().match(text).hasMatch()) {
            startAnswerSection(index);
            return;
        }
        const QRegularExpressionMatch head = sectionHead().match(text);
        if (head.hasMatch()) {
            m_out.headingLines << index;
            const QString rest = text.mid(head.capturedLength(0));
            // A numbered heading naming 答案 opens the answer section only once questions exist;
            // inside the answer section a heading is recorded but leaves the hint and state alone.
            if (rest.contains(QStringLiteral("答案")) && !m_out.questions.isEmpty()) {
                // -1 because the heading line was already recorded just above.
                startAnswerSection(-1);
            } else if (!m_inAnswers) {
                m_hint = kindHintOf(rest);
                m_state = State::None;
                m_current = -1;
            }
            return;
        }
        if (m_inAnswers) {
            answerSectionLine(index, lead, text);
            return;
        }

        // A label with no current question falls through and ends up as an unplaced line.
        if (const QRegularExpressionMatch label = answerLabel().match(text); label.hasMatch() && m_current >= 0) {
            SplitQuestion &q = current();
            const int start = lead + int(label.capturedLength(0));
            const QString rest = half.mid(start);
            const QRegularExpressionMatch inner = analysisLabel().match(rest);
            // The answer text is cut from the original line, so full-width characters stay as
            // typed; the offsets agree because the conversion maps one character to one.
            const QString original = m_lines.at(index).mid(start);
            if (inner.hasMatch()) {
                q.answer = original.left(inner.capturedStart(0)).trimmed();
                // The length is the offset of the analysis label within the rest, so the answer
                // runs up to that label.
                q.answerLines << LineRef{index, start, int(inner.capturedStart(0))};
                q.analysisLines << LineRef{index, start + int(inner.capturedEnd(0)), -1};
                m_state = State::Analysis;
            } else {
                q.answer = original.trimmed();
                q.answerLines << LineRef{index, start, -1};
                m_state = State::Answer;
            }
            return;
        }
        if (const QRegularExpressionMatch label = analysisLabel().match(text);
            label.hasMatch() && label.capturedStart(0) == 0 && m_current >= 0) {
            current().analysisLines << LineRef{index, lead + int(label.capturedLength(0)), -1};
            m_state = State::Analysis;
            return;
        }

        const NumberMatch number = matchNumber(text);
        if (number.style != Numbering::None && startsQuestion(number)) {
            // The first numbering style seen becomes the style of questions; later styles are read
            // as parts of a question.
            if (m_style == Numbering::None)
                m_style = number.style;
            SplitQuestion q;
            q.number = number.number;
            q.baseKind = m_hint;
            m_out.questions << q;
            m_current = int(m_out.questions.size()) - 1;
            m_lastNumber = number.number;
            m_state = State::Body;
            const int start = lead + number.length;
            current().body << LineRef{index, start, -1};
            // Options may follow the stem on the number line itself.
            options(half, start, /*anywhere*/ true);
            return;
        }

        if (m_state == State::Body && options(half, lead, false)) {
            current().body << LineRef{index, lead, -1};
            return;
        }

        continuation(index, lead, text);
    }

    bool startsQuestion(const NumberMatch &number) const
    {
        // The very first numbered line always starts a question.
        if (m_current < 0 && m_lastNumber == 0)
            return true;
        if (m_style != Numbering::None && number.style != m_style)
            return false; // "(1)" inside a question numbered "1." is a part of it
        // After 3, "2." is body text, while "1." starts a new run; a section heading clears
        // m_current but not m_lastNumber, so the same rule holds across sections.
        return number.number > m_lastNumber || number.number == 1;
    }

    // Reads the options on a line from position `from`; true when the line holds options of the
    // current question. Options must come in order: A first, then the letter after the last one.
    // On the line of the number they may follow the stem ("1. 1+1=? A.1 B.2"), when there are at
    // least two of them; elsewhere the line must start with one.
    bool options(const QString &half, int from, bool anywhere)
    {
        if (m_current < 0)
            return false;
        SplitQuestion &q = current();
        QList<std::pair<int, int>> markers; // (start of text, letter index)
        int pos = from;
        // Starts from the options already held, so a line "C.3 D.4" continues A and B from the
        // line before.
        int expected = int(q.options.size());
        QRegularExpressionMatchIterator it = optionMarker().globalMatch(half, from);
        QList<std::pair<int, int>> bounds;
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            const QString letter = m.captured(3).isEmpty() ? m.captured(4) : m.captured(3);
            const int index = letter.at(0).unicode() - 'A';
            if (markers.isEmpty()) {
                // An out-of-order letter is skipped: in "A.x C.y", C waits for B and is never
                // taken.
                if (index != expected || (!anywhere && m.capturedStart(0) != pos))
                    continue;
            } else if (index != expected) {
                continue;
            }
            bounds << std::pair<int, int>{int(m.capturedStart(0)), int(m.capturedEnd(0))};
            markers << std::pair<int, int>{int(m.capturedEnd(0)), index};
            ++expected;
        }
        // On the number line a single marker is accepted only if it starts the text; one marker in
        // mid-stem is taken as part of the stem.
        if (markers.isEmpty() || (anywhere && markers.size() < 2 && bounds.first().first != pos))
            return false;
        for (int i = 0; i < markers.size(); ++i) {
            // Each option's text runs to the start of the next accepted marker, or to the end of
            // the line.
            const int end = i + 1 < markers.size() ? bounds.at(i + 1).first : int(half.size());
            q.options << half.mid(markers.at(i).first, end - markers.at(i).first).trimmed();
        }
        return true;
    }

    void continuation(int index, int lead, const QString &text)
    {
        if (m_current < 0 || m_state == State::None) {
            m_out.unplacedLines << index;
            return;
        }
        SplitQuestion &q = current();
        switch (m_state) {
        case State::Body:
            // Once options exist, a plain line is also appended to the last option, so an option
            // may run over several lines.
            q.body << LineRef{index, 0, -1};
            if (!q.options.isEmpty())
                q.options.last() += QLatin1Char(' ') + text.trimmed();
            break;
        case State::Answer:
            q.answerLines << LineRef{index, lead, -1};
            // Multi-line answers keep their line breaks, which decideKind later reads as a sign of
            // a long answer.
            q.answer += QLatin1Char('\n') + m_lines.at(index).trimmed();
            break;
        case State::Analysis:
            q.analysisLines << LineRef{index, lead, -1};
            break;
        case State::None:
            break;
        }
    }

    void startAnswerSection(int headingLine)
    {
        if (headingLine >= 0)
            m_out.headingLines << headingLine;
        m_inAnswers = true;
        m_state = State::None;
        // Clearing the current question keeps later labels from attaching to the last question
        // above the section.
        m_current = -1;
    }

    void answerSectionLine(int index, int lead, const QString &text)
    {
        // "1-5 BCADB": one letter (or mark) a question.
        bool ranges = false;
        QRegularExpressionMatchIterator rit = answerRange().globalMatch(text);
        while (rit.hasNext()) {
            const QRegularExpressionMatch m = rit.next();
            const int first = m.captured(1).toInt();
            const int last = m.captured(2).toInt();
            const QString marks = m.captured(3);
            // A range whose mark count differs from its span, like "1-5 BCA", is ignored and the
            // line is read as ordinary entries.
            if (last < first || last - first + 1 != marks.size())
                continue;
            ranges = true;
            for (int n = first; n <= last; ++n) {
                Entry e;
                e.number = n;
                e.answer = marks.at(n - first);
                // Each mark gets its own one-character reference: offset of the marks plus n -
                // first, shifted by lead because text starts after the blanks.
                e.answerLines << LineRef{index, lead + int(m.capturedStart(3)) + n - first, 1};
                m_entries << e;
            }
        }
        if (ranges) {
            m_entryState = State::None;
            return;
        }

        const QRegularExpressionMatch label = analysisLabel().match(text);
        if (label.hasMatch() && label.capturedStart(0) == 0) {
            if (m_entries.isEmpty()) {
                m_out.unplacedLines << index;
                return;
            }
            m_entries.last().analysisLines << LineRef{index, lead + int(label.capturedLength(0)), -1};
            m_entryState = State::Analysis;
            return;
        }

        QList<std::pair<int, int>> starts; // (number, text start)
        QList<int> entryBegins;
        QRegularExpressionMatchIterator it = answerEntry().globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            // Only the first match must start the line; later ones may follow blanks.
            if (starts.isEmpty() && m.capturedStart(0) != 0)
                break; // a line of text that merely holds a number
            const QString digits = m.captured(3).isEmpty() ? m.captured(4) : m.captured(3);
            starts << std::pair<int, int>{digits.toInt(), int(m.capturedEnd(0))};
            entryBegins << int(m.capturedStart(0));
            if (!m_entries.isEmpty() && m_entryState == State::Analysis)
                m_entryState = State::Answer;
        }
        if (starts.isEmpty()) {
            if (m_entries.isEmpty()) {
                m_out.unplacedLines << index;
                return;
            }
            Entry &e = m_entries.last();
            if (m_entryState == State::Analysis) {
                e.analysisLines << LineRef{index, lead, -1};
            } else {
                e.answerLines << LineRef{index, lead, -1};
                e.answer += QLatin1Char('\n') + m_lines.at(index).trimmed();
            }
            return;
        }
        for (int i = 0; i < starts.size(); ++i) {
            const int begin = starts.at(i).second;
            // "1.B 2.C" gives starts (1,2) and (2,6) and begins 0 and 3, so the pieces are "B" and
            // "C".
            const int end = i + 1 < starts.size() ? entryBegins.at(i + 1) : int(text.size());
            Entry e;
            e.number = starts.at(i).first;
            QString piece = text.mid(begin, end - begin);
            const QRegularExpressionMatch inner = analysisLabel().match(piece);
            if (inner.hasMatch()) {
                // An analysis inside a piece is split off and takes the rest of the piece as its
                // length.
                e.analysisLines << LineRef{index, lead + begin + int(inner.capturedEnd(0)), end - begin - int(inner.capturedEnd(0))};
                piece = piece.left(inner.capturedStart(0));
                m_entryState = State::Analysis;
            } else {
                m_entryState = State::Answer;
            }
            // Taken from the original line at the same positions, as for inline answers.
            e.answer = m_lines.at(index).mid(lead + begin, piece.size()).trimmed();
            e.answerLines << LineRef{index, lead + begin, int(piece.size())};
            m_entries << e;
        }
    }

    void finish()
    {
        // The k-th answer entry numbered n goes to the k-th question numbered n, so sections that
        // each start again at 1 are matched in order.
        QHash<int, QList<int>> byNumber;
        for (int i = 0; i < m_out.questions.size(); ++i)
            byNumber[m_out.questions.at(i).number] << i;
        QHash<int, int> used;
        for (const Entry &e : std::as_const(m_entries)) {
            const QList<int> targets = byNumber.value(e.number);
            const int k = used[e.number]++;
            // Entries beyond the questions with that number leave their lines unplaced, each line
            // once.
            if (k >= targets.size()) {
                for (const LineRef &ref : e.answerLines + e.analysisLines)
                    if (!m_out.unplacedLines.contains(ref.line))
                        m_out.unplacedLines << ref.line;
                continue;
            }
            SplitQuestion &q = m_out.questions[targets.at(k)];
            // An answer written beside the question wins; the section only fills an empty one,
            // though its analysis is added either way.
            if (q.answer.isEmpty()) {
                q.answer = e.answer;
                q.answerLines = e.answerLines;
            }
            q.analysisLines += e.analysisLines;
        }
        // Lines were appended in several passes, so they are sorted back into document order.
        std::sort(m_out.unplacedLines.begin(), m_out.unplacedLines.end());
        for (SplitQuestion &q : m_out.questions)
            decideKind(q);
    }

    void decideKind(SplitQuestion &q) const
    {
        const int hint = q.baseKind;
        QString stem;
        // The stem is the body lines from their skip offsets, taken from the original text.
        for (const LineRef &ref : std::as_const(q.body))
            stem += m_lines.at(ref.line).mid(ref.skip);
        const QString letters = choiceLetters(q.answer);
        if (q.options.size() >= 2) {
            // Several letters, or a section that said 多选, make it multiple choice; otherwise
            // single choice.
            q.baseKind = letters.size() > 1 || hint == 2 ? 2 : 1;
            if (q.answer.isEmpty())
                q.note = QStringLiteral("未找到答案");
            else if (letters.isEmpty())
                q.note = QStringLiteral("答案不是选项字母：") + q.answer;
            else if (letters.back().unicode() - 'A' >= q.options.size())
                q.note = QStringLiteral("答案超出选项范围：") + letters;
            // An answer that is no letters stays as it stands, for the teacher to correct.
            if (!letters.isEmpty())
                q.answer = letters;
            return;
        }
        const QString judged = judgement(q.answer);
        // A judgement section with an answer that is no judgement: the answer tells more.
        if ((hint == 3 && (q.answer.isEmpty() || !judged.isEmpty())) || (!judged.isEmpty() && hint != 4 && hint != 5)) {
            q.baseKind = 3;
            if (judged.isEmpty())
                q.note = QStringLiteral("未找到答案");
            else
                q.answer = judged;
            return;
        }
        if (hint == 1 || hint == 2)
            q.note = QStringLiteral("选择题未找到选项");
        // A blank to fill and no answer, or a one-line answer, is a fill-in question.
        const bool oneLine = !q.answer.contains(QLatin1Char('\n'));
        // An empty answer counts as one line, so an unanswered unhinted question with "____" in
        // its stem becomes fill-in.
        if (hint == 4 || ((hint == 0 || hint == 3) && oneLine && hasBlank(HalfWidth(stem))))
            q.baseKind = 4;
        else
            q.baseKind = hint == 1 || hint == 2 ? hint : 5;
        if (q.answer.isEmpty() && q.note.isEmpty())
            q.note = QStringLiteral("未找到答案");
    }

    SplitQuestion &current() { return m_out.questions[m_current]; }

    // A reference: the lines must outlive the Splitter, which SplitWorksheet keeps within one
    // call.
    const QStringList &m_lines;
    WorksheetSplit m_out;
    State m_state = State::None;
    State m_entryState = State::None;
    Numbering m_style = Numbering::None;
    int m_current = -1;
    int m_lastNumber = 0;
    int m_hint = 0;
    bool m_inAnswers = false;
    QList<Entry> m_entries;
};

} // namespace

QString HalfWidth(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        // Full-width ASCII U+FF01 to U+FF5E shifts to U+0021 to U+007E and the ideographic space
        // becomes a space, one character for one, so positions are kept.
        if (u >= 0xFF01 && u <= 0xFF5E)
            c = QChar(char16_t(u - 0xFEE0));
        else if (u == 0x3000)
            c = QLatin1Char(' ');
    }
    return out;
}

QString BaseKindName(int baseKind)
{
    static const QStringList names{QStringLiteral("单选"), QStringLiteral("多选"), QStringLiteral("判断"),
                                   QStringLiteral("填空"), QStringLiteral("问答")};
    // Kinds outside 1 to 5, including 0, have no name.
    return baseKind >= 1 && baseKind <= 5 ? names.at(baseKind - 1) : QString();
}

WorksheetSplit SplitWorksheet(const QStringList &lines)
{
    // A fresh Splitter per call, since its state runs from the first line to the last.
    return Splitter(lines).run();
}

} // namespace lv
