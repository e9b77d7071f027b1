#include "core/Common.h"

#include "core/Clock.h"
#include "core/TextCodec.h"

#include <QRandomGenerator>
#include <QUuid>

namespace lv {

QStringList LevelCodes;
QStringList LevelNames;
QString PickedCatalogId;
QString PickedCatalogCaption;

void InitLevels()
{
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
    return QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

int ToIntDef0(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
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
    if (n <= 0)
        return 0;
    return int(QRandomGenerator::global()->bounded(n));
}

QString IndentCaption(int level, const QString &caption)
{
    if (level <= 0)
        return caption;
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
    for (QChar c : letters)
        if (c >= u'A' && c <= u'F')
            flags[c.unicode() - u'A'] = u'1';
    return flags;
}

QString FlagsToLetters(const QString &flags)
{
    static const QString letters = QStringLiteral("ABCDEFG");
    QString out;
    for (qsizetype i = 0; i < flags.size() && i < letters.size(); ++i)
        if (flags.at(i) == u'1')
            out += letters.at(i);
    return out;
}

QStringList SplitText(const QString &text, const QString &separator)
{
    if (separator.isEmpty())
        return {text};
    return text.split(separator.at(0));
}

QString QuestionTitle(const QString &plainText)
{
    const QString cut = cutToGbkBytes(plainText, 50);
    return cut.isEmpty() ? NoTitle : cut;
}

QString FileStamp()
{
    return Clock::now().toString(QStringLiteral("yyyyMMddHHmmss"));
}

QString SqlText(const QString &value)
{
    QString text = value;
    text.replace(u'\'', QStringLiteral("''"));
    return u'\'' + text + u'\'';
}

QString SqlTextList(const QStringList &values)
{
    QStringList quoted;
    quoted.reserve(values.size());
    for (const QString &v : values)
        quoted << SqlText(v);
    return quoted.join(u',');
}

} // namespace lv
