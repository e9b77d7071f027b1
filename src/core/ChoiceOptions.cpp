/*
 * Takes a stored question body apart into its stem and lettered options, puts the two back
 * together, and applies one student's option order. split cuts the body into paragraphs (HTML <p>
 * elements or text lines) and masks tags and entities so the mark pattern sees only visible text.
 * It then takes the earliest paragraph from which every later non-empty paragraph carries the next
 * marks A, B, C and so on. join rebuilds an HTML body with fresh "A." paragraphs. OptionOrder
 * keeps a list of bank indices and uses split and join to reorder a body and to map answer letters
 * and flags in either direction.
 */
#include "core/ChoiceOptions.h"

#include "core/HtmlText.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

namespace lv {
namespace ChoiceOptions {
namespace {

// The text with every character of a tag or an entity turned into \x01, so that positions in it
// are positions in the HTML and patterns match the visible text only.
QString masked(const QString &html)
{
    QString out = html;
    bool inTag = false;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (inTag) {
            // The closing '>' is masked as well, because inTag is cleared only after that
            // character has been overwritten.
            inTag = c != u'>';
            out[i] = QChar(1);
        } else if (c == u'<') {
            inTag = true;
            out[i] = QChar(1);
        } else if (c == u'&') {
            const qsizetype end = out.indexOf(u';', i);
            // Only a ';' within ten characters counts as the end of an entity, so a lone '&' in
            // the text stays visible; "&nbsp;" is masked whole.
            if (end > i && end - i <= 10) {
                for (qsizetype j = i; j <= end; ++j)
                    out[j] = QChar(1);
                i = end;
            }
        }
    }
    return out;
}

// An option's mark: a letter followed by a dot, a comma or a bracket, at the start or after a blank.
const QRegularExpression &markPattern()
{
    // Because the lookbehind also accepts a masked character or an ideographic space, a mark right
    // after a masked tag still matches, as in "<b>A.</b>". Full-width dots, commas, colons and
    // brackets also count as separators.
    static const QRegularExpression re(QStringLiteral("(?:^|(?<=[\\s\\x{1}\\x{3000}]))([A-F])\\s*[.．、:：)）]"));
    return re;
}

struct Mark
{
    qsizetype start;
    qsizetype end;
};

// The marks of the options in a paragraph, continuing from letter `next`; empty when the
// paragraph does not begin with the mark of that letter.
QList<Mark> marksIn(const QString &mask, int next)
{
    QList<Mark> marks;
    auto it = markPattern().globalMatch(mask);
    while (it.hasNext() && next < Letters.size()) {
        const QRegularExpressionMatch m = it.next();
        // A mark of any other letter is skipped rather than ending the scan, so "A. x C. y B. z"
        // yields marks A and B, and option A's text is "x C. y".
        if (m.captured(1).at(0) != Letters.at(next))
            continue;
        if (marks.isEmpty()) {
            // The first mark must open the paragraph.
            const QString before = mask.left(m.capturedStart());
            // Only blanks or masked tags may stand before the first mark; a paragraph with visible
            // text there belongs to the stem.
            if (!before.trimmed().remove(QChar(1)).isEmpty())
                return {};
        }
        marks.append({m.capturedStart(), m.capturedEnd()});
        ++next;
    }
    return marks;
}

bool isVoid(const QString &tag)
{
    return tag == QStringLiteral("img") || tag == QStringLiteral("br") || tag == QStringLiteral("hr");
}

// A piece cut out of a paragraph: closing tags of elements opened before it are dropped and the
// elements it leaves open are closed.
QString balanced(const QString &fragment)
{
    static const QRegularExpression tagPattern(QStringLiteral("<(/?)([A-Za-z][A-Za-z0-9]*)[^>]*>"));
    QString out;
    QStringList open;
    qsizetype last = 0;
    auto it = tagPattern.globalMatch(fragment);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(fragment).mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        const QString name = m.captured(2).toLower();
        // Void elements and self-closed tags are copied and never pushed, so they need no closing
        // tag.
        if (isVoid(name) || m.captured(0).endsWith(QStringLiteral("/>"))) {
            out += m.captured(0);
        } else if (m.captured(1).isEmpty()) {
            open.append(name);
            out += m.captured(0);
        } else if (!open.isEmpty() && open.last() == name) {
            open.removeLast();
            out += m.captured(0);
        }
    }
    out += QStringView(fragment).mid(last);
    while (!open.isEmpty())
        out += QStringLiteral("</") + open.takeLast() + u'>';
    return out;
}

QString trimmedHtml(QString s)
{
    // Blanks, &nbsp; entities and ideographic spaces are removed only at the two ends; those
    // inside the option stay.
    static const QRegularExpression ends(QStringLiteral("^(\\s|&nbsp;|\\x{3000})+|(\\s|&nbsp;|\\x{3000})+$"));
    return s.remove(ends);
}

struct Paragraph
{
    qsizetype start; // of <p
    qsizetype end;   // after </p>
    qsizetype innerStart;
    qsizetype innerEnd;
};

} // namespace

SplitBody split(const QByteArray &body)
{
    SplitBody out;
    out.stem = body;
    out.html = IsStoredHtml(body);
    const QString text = QString::fromUtf8(body);
    QList<Paragraph> paragraphs;
    if (out.html) {
        static const QRegularExpression p(QStringLiteral("<p\\b[^>]*>(.*?)</p>"),
                                          QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption);
        auto it = p.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            paragraphs.append({m.capturedStart(), m.capturedEnd(), m.capturedStart(1), m.capturedEnd(1)});
        }
    } else {
        qsizetype start = 0;
        // The <= lets a text that ends in a newline, or an empty text, end with an empty
        // paragraph. end + 1 is clamped, so the last paragraph stops at the text's end.
        while (start <= text.size()) {
            qsizetype end = text.indexOf(u'\n', start);
            if (end < 0)
                end = text.size();
            paragraphs.append({start, std::min(end + 1, text.size()), start, end});
            start = end + 1;
        }
    }
    const QString mask = out.html ? masked(text) : text;
    // The options are the paragraphs at the end that carry the marks A, B, C, ... in order; empty
    // paragraphs between and after them belong to them.
    const auto isEmpty = [&](const Paragraph &p) {
        // A paragraph that holds only an image is not empty, so it must carry marks or the
        // candidate fails.
        return mask.mid(p.innerStart, p.innerEnd - p.innerStart).remove(QChar(1)).trimmed().isEmpty()
            && !text.mid(p.innerStart, p.innerEnd - p.innerStart).contains(QStringLiteral("<img"), Qt::CaseInsensitive);
    };
    // Each starting paragraph is tried in turn, and the earliest start from which the whole rest
    // of the body continues the lettering wins.
    for (qsizetype first = 0; first < paragraphs.size(); ++first) {
        int next = 0;
        QList<QByteArray> options;
        bool fits = true;
        for (qsizetype i = first; i < paragraphs.size() && fits; ++i) {
            const Paragraph &p = paragraphs.at(i);
            if (isEmpty(p))
                continue;
            const QString pmask = mask.mid(p.innerStart, p.innerEnd - p.innerStart);
            const QList<Mark> marks = marksIn(pmask, next);
            // A non-empty paragraph without the next letter's mark ends this candidate; the outer
            // loop then tries the next start.
            if (marks.isEmpty()) {
                fits = false;
                break;
            }
            for (qsizetype k = 0; k < marks.size(); ++k) {
                const qsizetype from = p.innerStart + marks.at(k).end;
                // Each option runs from just after its mark to the next mark in the same paragraph
                // or to the paragraph's inner end, so the paragraph's own <p> tags stay out of it.
                const qsizetype to = k + 1 < marks.size() ? p.innerStart + marks.at(k + 1).start : p.innerEnd;
                const QString piece = text.mid(from, to - from);
                options.append((out.html ? trimmedHtml(balanced(piece)) : piece.trimmed()).toUtf8());
            }
            next += int(marks.size());
        }
        if (!fits || options.isEmpty())
            continue;
        // Skipping a start on an empty paragraph leaves the blank paragraphs before A in the stem;
        // the later start yields the same options.
        if (isEmpty(paragraphs.at(first)))
            continue;
        out.options = options;
        QString stem = text.left(paragraphs.at(first).start);
        if (out.html) {
            // An HTML stem keeps whatever follows the last </p>. A text stem loses the line breaks
            // that separated it from the options.
            stem += text.mid(paragraphs.last().end);
        } else {
            while (stem.endsWith(u'\n') || stem.endsWith(u'\r'))
                stem.chop(1);
        }
        out.stem = stem.toUtf8();
        return out;
    }
    return out;
}

QByteArray join(const QByteArray &stem, const QList<Option> &options)
{
    QString added;
    for (qsizetype i = 0; i < options.size() && i < Letters.size(); ++i) {
        const Option &o = options.at(i);
        QString text = QString::fromUtf8(o.text).trimmed();
        if (o.html) {
            // One paragraph of its own: its content is the option.
            static const QRegularExpression single(QStringLiteral("^<p\\b[^>]*>(.*)</p>$"),
                                                   QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption);
            const QRegularExpressionMatch m = single.match(text);
            // An option that is a single <p> element is unwrapped, and any other paragraph tags
            // become spaces, so the option fits inside its own "<p>X. ...</p>".
            if (m.hasMatch() && !m.captured(1).contains(QStringLiteral("<p"), Qt::CaseInsensitive))
                text = m.captured(1);
            text.replace(QRegularExpression(QStringLiteral("</?p\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption), QStringLiteral(" "));
        } else {
            text = EscapedHtmlLines(text);
        }
        added += QStringLiteral("<p>") + Letters.at(i) + QStringLiteral(". ") + text.trimmed() + QStringLiteral("</p>");
    }
    return AppendToStoredHtml(stem, added);
}

} // namespace ChoiceOptions

OptionOrder::OptionOrder(const QString &permutation, const QByteArray &body)
{
    // A permutation must hold each of the six letters exactly once; anything else leaves m_shown
    // empty, which is the bank's order.
    if (permutation.size() != ChoiceOptions::Letters.size())
        return;
    for (const QChar c : ChoiceOptions::Letters)
        if (permutation.count(c) != 1)
            return;
    const qsizetype count = ChoiceOptions::split(body).options.size();
    // Letters beyond the body's option count are dropped and the rest keep the permutation's
    // order: "CAFBDE" on four options gives indices 2, 0, 1, 3.
    for (const QChar c : permutation) {
        const int index = int(ChoiceOptions::Letters.indexOf(c));
        if (index < count)
            m_shown << index;
    }
    // An order that leaves every option in place is stored as empty, so isIdentity and letters()
    // treat it as the bank's order.
    if (std::is_sorted(m_shown.cbegin(), m_shown.cend()))
        m_shown.clear();
}

OptionOrder OptionOrder::fromLetters(const QString &letters)
{
    OptionOrder order;
    // Only the first letters.size() letters of A-F are accepted, so "CABD" may use A-D. A repeated
    // or out-of-range letter gives the bank's order.
    const QString bank = ChoiceOptions::Letters.left(letters.size());
    for (const QChar c : letters) {
        const int index = int(bank.indexOf(c));
        if (index < 0 || order.m_shown.contains(index))
            return {};
        order.m_shown << index;
    }
    if (std::is_sorted(order.m_shown.cbegin(), order.m_shown.cend()))
        order.m_shown.clear();
    return order;
}

QString OptionOrder::randomPermutation(QRandomGenerator &random)
{
    QString letters = ChoiceOptions::Letters;
    std::shuffle(letters.begin(), letters.end(), random);
    return letters;
}

QString OptionOrder::letters() const
{
    QString out;
    for (const int index : m_shown)
        out += ChoiceOptions::Letters.at(index);
    return out;
}

QByteArray OptionOrder::shownBody(const QByteArray &body) const
{
    if (isIdentity())
        return body;
    const ChoiceOptions::SplitBody split = ChoiceOptions::split(body);
    // A body whose options no longer match the order's count is returned unchanged rather than
    // reordered wrongly.
    if (split.options.size() != m_shown.size())
        return body;
    QList<ChoiceOptions::Option> options;
    for (const int index : m_shown)
        options << ChoiceOptions::Option{split.options.at(index), split.html};
    return ChoiceOptions::join(split.stem, options);
}

QString OptionOrder::mapLetter(const QString &letter, bool toShown) const
{
    const QString trimmed = letter.trimmed();
    const int index = trimmed.size() == 1 ? int(ChoiceOptions::Letters.indexOf(trimmed.at(0))) : -1;
    if (isIdentity() || index < 0 || index >= m_shown.size())
        return letter;
    // With order 2, 0, 1, 3, the bank's "C" is shown as "A" (its position in m_shown), and a shown
    // "A" maps back to "C" (m_shown[0]). A letter beyond the option count is returned as it came.
    return ChoiceOptions::Letters.at(toShown ? int(m_shown.indexOf(index)) : m_shown.at(index));
}

QString OptionOrder::mapFlags(const QString &flags, bool toShown) const
{
    if (isIdentity() || flags.trimmed().isEmpty())
        return flags;
    QString in = flags.trimmed();
    // Short flag strings are padded with '0' to the option count, and characters past the count
    // are copied unchanged. With order 2, 0, 1, 3, bank flags "001000" become shown "100000".
    if (in.size() < m_shown.size())
        in = in.leftJustified(m_shown.size(), u'0');
    QString out = in;
    for (qsizetype i = 0; i < m_shown.size(); ++i) {
        if (toShown)
            out[i] = in.at(m_shown.at(i));
        else
            out[m_shown.at(i)] = in.at(i);
    }
    return out;
}

} // namespace lv
