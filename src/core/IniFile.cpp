#include "core/IniFile.h"

#include "core/TextCodec.h"

#include <QFile>
#include <QSaveFile>

namespace lv {
namespace {

struct Lines
{
    QStringList lines;
    QString eol = QStringLiteral("\r\n");
};

Lines load(const QString &path)
{
    Lines result;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return result;
    const QByteArray bytes = f.readAll();
    if (!bytes.isEmpty() && !bytes.contains("\r\n") && bytes.contains('\n'))
        result.eol = QStringLiteral("\n");
    QString text = fromGbk(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.lines = text.split(u'\n');
    if (!result.lines.isEmpty() && result.lines.last().isEmpty())
        result.lines.removeLast();
    return result;
}

QString sectionName(const QString &line)
{
    const QString t = line.trimmed();
    if (t.startsWith(u'[')) {
        const qsizetype end = t.indexOf(u']');
        if (end > 0)
            return t.mid(1, end - 1).trimmed();
    }
    return {};
}

bool isSection(const QString &line)
{
    const QString t = line.trimmed();
    return t.startsWith(u'[') && t.indexOf(u']') > 0;
}

// Key of a "key=value" line, empty for comments and other lines.
QString keyOf(const QString &line)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'#') || isSection(t))
        return {};
    const qsizetype eq = t.indexOf(u'=');
    if (eq <= 0)
        return {};
    return t.left(eq).trimmed();
}

bool isBase64Text(const QString &s)
{
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (!((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'+'
              || u == u'/' || u == u'='))
            return false;
    }
    return true;
}

// A line that continues a base64 value broken at 76 columns: only base64 characters, with "="
// only as trailing padding.
bool isContinuation(const QString &line)
{
    const QString t = line.trimmed();
    if (!isBase64Text(t))
        return false;
    QString body = t;
    while (body.endsWith(u'='))
        body.chop(1);
    return !body.contains(u'=') && t.size() - body.size() <= 2;
}

// Index range [first, last] of the physical lines of the value whose key line is at index i.
int lastLineOfValue(const QStringList &lines, int i, QString *value)
{
    const QString line = lines.at(i);
    QString v = line.mid(line.indexOf(u'=') + 1).trimmed();
    QString segment = v;
    int last = i;
    while (segment.size() == 76 && isBase64Text(v.right(76)) && last + 1 < lines.size()
           && isContinuation(lines.at(last + 1))) {
        ++last;
        segment = lines.at(last).trimmed();
        v += QStringLiteral("\r\n") + segment;
    }
    if (value) {
        if (v.size() >= 2 && ((v.startsWith(u'"') && v.endsWith(u'"')) || (v.startsWith(u'\'') && v.endsWith(u'\''))))
            v = v.mid(1, v.size() - 2);
        *value = v;
    }
    return last;
}

} // namespace

IniFile::IniFile(QString path)
    : m_path(std::move(path))
{
}

QString IniFile::read(const QString &section, const QString &key) const
{
    const Lines data = load(m_path);
    bool inSection = false;
    for (int i = 0; i < data.lines.size(); ++i) {
        const QString &line = data.lines.at(i);
        if (isSection(line)) {
            inSection = sectionName(line).compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (inSection && keyOf(line).compare(key, Qt::CaseInsensitive) == 0 && !keyOf(line).isEmpty()) {
            QString value;
            lastLineOfValue(data.lines, i, &value);
            return value;
        }
    }
    return {};
}

QStringList IniFile::sections() const
{
    QStringList result;
    for (const QString &line : load(m_path).lines)
        if (isSection(line))
            result << sectionName(line);
    return result;
}

bool IniFile::write(const QString &section, const QString &key, const QString &value) const
{
    Lines data = load(m_path);
    QStringList &lines = data.lines;
    QString stored = value;
    stored.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList valueLines = stored.split(u'\n');
    // Reading trims the value and drops one pair of enclosing quotes, as the Windows profile
    // functions do; a value that would lose characters that way is written inside quotes.
    QString first = valueLines.first();
    if (valueLines.size() == 1 && !first.isEmpty()
        && (first.front().isSpace() || first.back().isSpace()
            || (first.size() >= 2 && first.front() == first.back() && (first.front() == u'"' || first.front() == u'\''))))
        first = u'"' + first + u'"';
    QStringList newLines;
    newLines << key + u'=' + first;
    for (qsizetype k = 1; k < valueLines.size(); ++k)
        newLines << valueLines.at(k);
    // A trailing break (a value whose base64 form fills whole lines) would leave an empty line.
    if (newLines.size() > 1 && newLines.last().isEmpty())
        newLines.removeLast();

    int sectionStart = -1;
    int insertAt = -1;
    bool done = false;
    for (int i = 0; i < lines.size() && !done; ++i) {
        if (isSection(lines.at(i))) {
            if (sectionStart >= 0)
                break;
            if (sectionName(lines.at(i)).compare(section, Qt::CaseInsensitive) == 0) {
                sectionStart = i;
                insertAt = i + 1;
            }
            continue;
        }
        if (sectionStart < 0)
            continue;
        if (!lines.at(i).trimmed().isEmpty())
            insertAt = i + 1;
        const QString k = keyOf(lines.at(i));
        if (!k.isEmpty() && k.compare(key, Qt::CaseInsensitive) == 0) {
            const int last = lastLineOfValue(lines, i, nullptr);
            for (int j = last; j >= i; --j)
                lines.removeAt(j);
            for (int j = 0; j < newLines.size(); ++j)
                lines.insert(i + j, newLines.at(j));
            done = true;
        }
    }
    if (!done) {
        if (sectionStart < 0) {
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
                lines << QString();
            lines << u'[' + section + u']';
            lines << newLines;
        } else {
            for (int j = 0; j < newLines.size(); ++j)
                lines.insert(insertAt + j, newLines.at(j));
        }
    }

    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(toGbk(lines.join(data.eol) + data.eol));
    return f.commit();
}

} // namespace lv
