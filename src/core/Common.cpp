/*
 * Holds small shared helpers: difficulty-level lookup, ids, number parsing and padding, a natural
 * sort for captions, conversions between answer letters and flags, and title text. The level lists
 * are globals filled lazily by InitLevels on the first lookup. NaturalLess splits each caption
 * into runs of ASCII digits, Chinese numerals and other text, and compares the two captions run by
 * run.
 */
#include "core/Common.h"
#include "core/TitleText.h"

#include "core/Clock.h"
#include "core/TextCodec.h"

#include <QCollator>
#include <QLocale>
#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>

namespace lv {

QStringList LevelCodes;
QStringList LevelNames;
QString PickedCatalogId;
QString PickedCatalogCaption;

void InitLevels()
{
    // Lists that are already set, even when only one of them is, are left alone, so values filled
    // in earlier are kept.
    if (!LevelCodes.isEmpty() || !LevelNames.isEmpty())
        return;
    LevelCodes = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
    LevelNames = {QStringLiteral("简单"), QStringLiteral("一般"), QStringLiteral("难")};
}

QString LevelName(const QString &code)
{
    InitLevels();
    const qsizetype i = LevelCodes.indexOf(code);
    return i < 0 ? QString() : LevelNames.at(i);
}

QString NewId()
{
    // Id128 gives 32 hex digits without braces or hyphens; they are upper-cased here.
    return QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

int ToIntDef0(const QString &text)
{
    bool ok = false;
    // Surrounding blanks are ignored; anything that is not a whole int, overflow included, gives
    // 0.
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

namespace {

struct CaptionPart
{
    bool number = false;
    qint64 value = 0;
    QString text;
};

int chineseDigit(QChar c)
{
    static const QString digits = QStringLiteral("零一二三四五六七八九");
    // 〇 and 两 are handled outside the table and map to 0 and 2; any other character outside the
    // table gives -1 from indexOf.
    if (c == u'〇')
        return 0;
    if (c == u'两')
        return 2;
    return int(digits.indexOf(c));
}

int chineseUnit(QChar c)
{
    return c == u'十' ? 10 : c == u'百' ? 100 : c == u'千' ? 1000 : 0;
}

qint64 chineseValue(QStringView run)
{
    bool units = false;
    for (QChar c : run)
        units = units || chineseUnit(c) > 0;
    qint64 total = 0;
    if (!units) { // 二〇二四: digit by digit
        for (QChar c : run)
            total = total * 10 + chineseDigit(c);
        return total;
    }
    qint64 digit = 0;
    bool seen = false;
    for (QChar c : run) {
        const int unit = chineseUnit(c);
        if (unit > 0) {
            // A unit with no digit before it counts as one of that unit: 十二 gives 10 + 2 = 12, and
            // 三百零五 gives 300 + 0 + 5 = 305.
            total += (seen ? digit : 1) * unit;
            digit = 0;
            seen = false;
        } else {
            digit = chineseDigit(c);
            seen = true;
        }
    }
    return total + digit;
}

QList<CaptionPart> captionParts(const QString &caption)
{
    QList<CaptionPart> parts;
    qsizetype i = 0;
    while (i < caption.size()) {
        const QChar c = caption.at(i);
        qsizetype j = i;
        CaptionPart part;
        if (c.isDigit() && c.unicode() < 128) {
            // ASCII digit runs are capped at 18 characters so that toLongLong cannot overflow; a
            // longer run carries on as a new number part. Chinese runs are capped at 12.
            while (j < caption.size() && caption.at(j).isDigit() && caption.at(j).unicode() < 128 && j - i < 18)
                ++j;
            part.number = true;
            part.value = caption.mid(i, j - i).toLongLong();
        } else if (chineseDigit(c) >= 0 || chineseUnit(c) > 0) {
            while (j < caption.size() && (chineseDigit(caption.at(j)) >= 0 || chineseUnit(caption.at(j)) > 0) && j - i < 12)
                ++j;
            part.number = true;
            part.value = chineseValue(QStringView(caption).mid(i, j - i));
        } else {
            // A text run stops at the next ASCII digit or Chinese numeral, so the parts alternate
            // between text and numbers.
            while (j < caption.size() && !(caption.at(j).isDigit() && caption.at(j).unicode() < 128)
                   && chineseDigit(caption.at(j)) < 0 && chineseUnit(caption.at(j)) == 0)
                ++j;
            part.text = caption.mid(i, j - i);
        }
        parts << part;
        i = j;
    }
    return parts;
}

} // namespace

bool NaturalLess(const QString &a, const QString &b)
{
    static const QCollator collator = [] {
        QCollator c{QLocale(QLocale::Chinese, QLocale::China)};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    const QList<CaptionPart> pa = captionParts(a);
    const QList<CaptionPart> pb = captionParts(b);
    // Number parts compare by value, a number sorts before text where the kinds differ, and text
    // compares by Chinese-locale collation without case. So "第2章" sorts before "第10章", and "第二章"
    // before "第十章".
    for (qsizetype i = 0; i < std::min(pa.size(), pb.size()); ++i) {
        const CaptionPart &x = pa.at(i);
        const CaptionPart &y = pb.at(i);
        if (x.number && y.number) {
            if (x.value != y.value)
                return x.value < y.value;
            continue;
        }
        if (x.number != y.number)
            return x.number;
        const int order = collator.compare(x.text, y.text);
        if (order != 0)
            return order < 0;
    }
    if (pa.size() != pb.size())
        return pa.size() < pb.size();
    // Captions whose parts all compare equal, such as "01" and "1", fall back to plain string
    // order, so the order stays strict.
    return a < b;
}

QString ZeroPad(qint64 number, int width)
{
    QString s = QString::number(number);
    while (s.size() < width)
        s.prepend(u'0');
    return s;
}

int RandomBelow(int n)
{
    // A non-positive n returns 0 instead of asking the generator for an empty range.
    if (n <= 0)
        return 0;
    return int(QRandomGenerator::global()->bounded(n));
}

QString IndentCaption(int level, const QString &caption)
{
    if (level <= 0)
        return caption;
    // Indentation is 2 × (level + 1) spaces: level 1 gets 4 and level 2 gets 6.
    return QString(2 * (level + 1), u' ') + caption;
}

QString KindTypeName(const QString &baseKind, bool *ok)
{
    bool isNumber = false;
    const int k = baseKind.trimmed().toInt(&isNumber);
    if (ok)
        *ok = isNumber;
    if (!isNumber)
        return {};
    static const QStringList names = {QStringLiteral("单选"), QStringLiteral("多选"), QStringLiteral("判断"),
                                      QStringLiteral("精确文本"), QStringLiteral("模糊文本")};
    // Only 1 to 5 have a name; any other number gives an empty name, while *ok still reports that
    // the text was a number.
    return (k >= 1 && k <= 5) ? names.at(k - 1) : QString();
}

QString YesNoText(int value)
{
    return value == 0 ? QStringLiteral("是") : QStringLiteral("否");
}

bool IsAnswerLetters(const QString &text)
{
    for (QChar c : text)
        if (c < u'A' || c > u'F')
            return false;
    return true;
}

QString LettersToFlags(const QString &letters)
{
    QString flags = QStringLiteral("000000");
    // Letters outside A-F are ignored, and a repeated letter sets the same flag: "CA" gives
    // "101000".
    for (QChar c : letters)
        if (c >= u'A' && c <= u'F')
            flags[c.unicode() - u'A'] = u'1';
    return flags;
}

QString FlagsToLetters(const QString &flags)
{
    static const QString letters = QStringLiteral("ABCDEFG");
    QString out;
    // Positions are read up to the shorter of the flags and the letter list: "010100" gives "BD".
    for (qsizetype i = 0; i < flags.size() && i < letters.size(); ++i)
        if (flags.at(i) == u'1')
            out += letters.at(i);
    return out;
}

QStringList SplitText(const QString &text, const QString &separator)
{
    if (separator.isEmpty())
        return {text};
    // Only the separator's first character splits the text.
    return text.split(separator.at(0));
}

QString TitleText(const QString &text)
{
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        // Control characters become spaces and unpaired surrogates become U+FFFD. A valid
        // surrogate pair is stepped over as one character.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            out[i] = u' ';
        else if (c.isHighSurrogate() && i + 1 < out.size() && out.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

QString titleTextSql(const QString &expression)
{
    return QStringLiteral("lv_title_text(%1)").arg(expression);
}

QString QuestionTitle(const QString &plainText)
{
    // The cleaned text is cut by cutToGbkBytes with a limit of 50; a result that comes out empty
    // becomes NoTitle.
    const QString cut = cutToGbkBytes(TitleText(plainText), 50);
    return cut.isEmpty() ? NoTitle : cut;
}

QString FileStamp()
{
    // The stamp is taken from Clock, so a fixed test time gives a fixed stamp.
    return Clock::now().toString(QStringLiteral("yyyyMMddHHmmss"));
}

} // namespace lv
