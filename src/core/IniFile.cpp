#include "core/IniFile.h"

#include "core/TextCodec.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>

namespace lv {
namespace {

// A settings file is a few hundred bytes; anything far larger is not one.
constexpr qint64 kMaxFileSize = 1024 * 1024;
constexpr qsizetype kBase64LineWidth = 76;

const QByteArray kUtf8Mark = QByteArrayLiteral("\xEF\xBB\xBF");

struct RawLine
{
    QByteArray bytes; // without its line end
    QByteArray end;   // "\r\n", "\n", "\r" or empty for a last line without one
};

enum class Kind { Other, Section, BadSection, Key };

// One line, or for a key the lines of its value, as the reader understands them.
struct Entry
{
    Kind kind = Kind::Other;
    int first = 0;
    int last = 0;      // last line of the value as read
    int lastWrite = 0; // last line replaced when the key is written (with the value's end mark)
    QString name;      // section or key
    QString value;
    bool decoded = true; // false when the value held bytes the file's encoding cannot read
};

struct Loaded
{
    bool exists = false;
    bool tooLarge = false;
    bool mark = false; // the file starts with a UTF-8 byte-order mark
    bool utf8 = false; // and really is UTF-8
    QByteArray eol = QByteArrayLiteral("\r\n");
    QList<RawLine> lines;
    QList<Entry> entries;
};

QString decode(const QByteArray &bytes, bool utf8, bool *exact)
{
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        *exact = true;
        return QString::fromLatin1(bytes);
    }
    if (utf8) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder(bytes);
        *exact = !decoder.hasError();
        return text;
    }
    const QString text = fromGbk(bytes);
    *exact = toGbk(text) == bytes;
    return text;
}

bool isBase64Char(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'+' || u == u'/';
}

int base64Value(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'A' && u <= u'Z')
        return u - u'A';
    if (u >= u'a' && u <= u'z')
        return u - u'a' + 26;
    if (u >= u'0' && u <= u'9')
        return u - u'0' + 52;
    return u == u'+' ? 62 : 63;
}

// A whole line of a base64 value broken at 76 columns: exactly 76 characters, no padding.
bool isFullBase64Line(const QString &s)
{
    return s.size() == kBase64LineWidth && std::all_of(s.begin(), s.end(), isBase64Char);
}

// Whether line continues a base64 value whose lines so far hold `sofar` characters (a multiple
// of 76). A continuation is never blank and never a line that could be a key line: it is base64
// text with "=" only as padding, the whole value then has a valid base64 length, and padding
// follows a character whose unused bits are zero, as every encoder writes it ("bakpath=" and
// "pwd=" fail that test).
bool continuesBase64(const QString &line, qsizetype sofar)
{
    if (line.isEmpty() || line.size() > kBase64LineWidth)
        return false;
    qsizetype body = line.size();
    while (body > 0 && line.at(body - 1) == u'=')
        --body;
    const qsizetype padding = line.size() - body;
    if (body == 0 || padding > 2 || !std::all_of(line.begin(), line.begin() + body, isBase64Char))
        return false;
    if (padding == 0 && line.size() == kBase64LineWidth)
        return true;
    if ((sofar + line.size()) % 4 != 0)
        return false;
    const int unusedBits = padding == 1 ? 0x3 : padding == 2 ? 0xF : 0;
    return (base64Value(line.at(body - 1)) & unusedBits) == 0;
}

void parse(Loaded &data)
{
    auto text = [&](int i, bool *exact) { return decode(data.lines.at(i).bytes, data.utf8, exact).trimmed(); };
    for (int i = 0; i < data.lines.size(); ++i) {
        bool exact = true;
        const QString t = text(i, &exact);
        Entry e;
        e.first = e.last = e.lastWrite = i;
        if (t.startsWith(u'[')) {
            // "[conf" without its bracket starts a section nobody can name: its keys belong to no
            // section rather than to the one before.
            const qsizetype end = t.indexOf(u']');
            e.kind = end > 0 ? Kind::Section : Kind::BadSection;
            if (end > 0)
                e.name = t.mid(1, end - 1).trimmed();
        } else if (!t.isEmpty() && !t.startsWith(u';') && !t.startsWith(u'#') && t.indexOf(u'=') > 0) {
            const qsizetype eq = t.indexOf(u'=');
            e.kind = Kind::Key;
            e.name = t.left(eq).trimmed();
            QString value = t.mid(eq + 1).trimmed();
            e.decoded = exact;
            if (isFullBase64Line(value)) {
                QString segment = value;
                qsizetype length = value.size();
                while (segment.size() == kBase64LineWidth && e.last + 1 < data.lines.size()) {
                    bool nextExact = true;
                    const QString next = text(e.last + 1, &nextExact);
                    if (!continuesBase64(next, length))
                        break;
                    ++e.last;
                    segment = next;
                    length += next.size();
                    value += QStringLiteral("\r\n") + next;
                }
                e.lastWrite = e.last;
                // The stored form ends a value that fills whole lines with a line break of its
                // own: that blank line goes with the value when it is replaced.
                if (segment.size() == kBase64LineWidth && e.last + 1 < data.lines.size()) {
                    bool blankExact = true;
                    if (text(e.last + 1, &blankExact).isEmpty())
                        e.lastWrite = e.last + 1;
                }
            }
            if (value.size() >= 2
                && ((value.startsWith(u'"') && value.endsWith(u'"')) || (value.startsWith(u'\'') && value.endsWith(u'\''))))
                value = value.mid(1, value.size() - 2);
            e.value = value;
        }
        data.entries.append(e);
        i = e.last;
    }
}

Loaded load(const QString &path)
{
    Loaded data;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return data;
    data.exists = true;
    if (f.size() > kMaxFileSize) {
        data.tooLarge = true;
        return data;
    }
    QByteArray bytes = f.read(f.isSequential() ? kMaxFileSize + 1 : f.size());
    if (bytes.size() > kMaxFileSize) {
        data.tooLarge = true;
        return data;
    }
    if (bytes.startsWith(kUtf8Mark)) {
        data.mark = true;
        bytes.remove(0, kUtf8Mark.size());
        QStringDecoder check(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        [[maybe_unused]] const QString unused = check(bytes);
        data.utf8 = !check.hasError();
    }
    if (!bytes.contains("\r\n") && bytes.contains('\n'))
        data.eol = QByteArrayLiteral("\n");
    // CR LF, LF and a lone CR each end a line: a stray CR never joins two lines into one.
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c != '\n' && c != '\r')
            continue;
        RawLine line{bytes.mid(start, i - start), {}};
        if (c == '\r' && i + 1 < bytes.size() && bytes.at(i + 1) == '\n') {
            line.end = QByteArrayLiteral("\r\n");
            ++i;
        } else {
            line.end = QByteArray(1, c);
        }
        data.lines.append(line);
        start = i + 1;
    }
    if (start < bytes.size())
        data.lines.append({bytes.mid(start), {}});
    parse(data);
    return data;
}

// Index of the entry of key in section, or -1; *sectionEntry gets the first entry of that section
// (or -1) and *sectionEnd the entry after the last non-blank entry of it.
int find(const Loaded &data, const QString &section, const QString &key, int *sectionEntry = nullptr,
         int *sectionEnd = nullptr)
{
    int found = -1;
    bool inSection = false;
    bool seen = false;
    if (sectionEntry)
        *sectionEntry = -1;
    for (int n = 0; n < data.entries.size(); ++n) {
        const Entry &e = data.entries.at(n);
        if (e.kind == Kind::Section || e.kind == Kind::BadSection) {
            if (seen && inSection)
                break; // only the first section of a name counts, as on Windows
            inSection = e.kind == Kind::Section && e.name.compare(section, Qt::CaseInsensitive) == 0;
            if (inSection) {
                seen = true;
                if (sectionEntry)
                    *sectionEntry = n;
                if (sectionEnd)
                    *sectionEnd = n + 1;
            }
            continue;
        }
        if (!inSection)
            continue;
        bool exact = true;
        if (sectionEnd && !decode(data.lines.at(e.first).bytes, data.utf8, &exact).trimmed().isEmpty())
            *sectionEnd = n + 1;
        if (found < 0 && e.kind == Kind::Key && e.name.compare(key, Qt::CaseInsensitive) == 0)
            found = n;
    }
    return found;
}

} // namespace

IniFile::IniFile(QString path)
    : m_path(std::move(path))
{
}

QString IniFile::read(const QString &section, const QString &key) const
{
    const Loaded data = load(m_path);
    const int n = find(data, section, key);
    return n < 0 ? QString() : data.entries.at(n).value;
}

QStringList IniFile::sections() const
{
    QStringList result;
    for (const Entry &e : load(m_path).entries)
        if (e.kind == Kind::Section)
            result << e.name;
    return result;
}

QStringList IniFile::problems() const
{
    const Loaded data = load(m_path);
    QStringList result;
    if (data.tooLarge) {
        result << QStringLiteral("设置文件 %1 过大，不是有效的设置文件，其中的设置均未读取").arg(m_path);
        return result;
    }
    if (data.mark && !data.utf8)
        result << QStringLiteral("设置文件 %1 开头标明为 UTF-8 编码，内容却不是 UTF-8：已按 GBK 读取，请检查并重新保存").arg(m_path);
    QString section;
    QStringList named;
    for (const Entry &e : data.entries) {
        if (e.kind == Kind::Section || e.kind == Kind::BadSection)
            section = e.name;
        if (e.kind != Kind::Key || e.decoded)
            continue;
        const QString where = QStringLiteral("[%1] %2").arg(section, e.name);
        if (named.contains(where, Qt::CaseInsensitive))
            continue;
        named << where;
        result << QStringLiteral("设置文件 %1 中 %2 的值含有无法识别的字符，请重新设置").arg(m_path, where);
    }
    return result;
}

bool IniFile::write(const QString &section, const QString &key, const QString &value) const
{
    Loaded data = load(m_path);
    if (data.tooLarge)
        return false;
    auto encode = [&](const QString &text) { return data.utf8 ? text.toUtf8() : toGbk(text); };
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
    QList<RawLine> newLines;
    newLines.append({encode(key + u'=' + first), data.eol});
    // A value whose base64 form fills whole lines ends with a break of its own, which stays as a
    // blank line: it tells any reader that the value ends there.
    for (qsizetype k = 1; k < valueLines.size(); ++k)
        newLines.append({encode(valueLines.at(k)), data.eol});

    int sectionEntry = -1;
    int sectionEnd = -1;
    const int n = find(data, section, key, &sectionEntry, &sectionEnd);
    QList<RawLine> &lines = data.lines;
    // A last line without its line end gets one before anything follows it.
    auto endLastLine = [&]() {
        if (!lines.isEmpty() && lines.last().end.isEmpty())
            lines.last().end = data.eol;
    };
    if (n >= 0) {
        const Entry &e = data.entries.at(n);
        lines.remove(e.first, e.lastWrite - e.first + 1);
        for (qsizetype j = 0; j < newLines.size(); ++j)
            lines.insert(e.first + j, newLines.at(j));
    } else if (sectionEntry >= 0) {
        const int at = sectionEnd < data.entries.size() ? data.entries.at(sectionEnd).first : int(lines.size());
        if (at >= lines.size())
            endLastLine();
        for (qsizetype j = 0; j < newLines.size(); ++j)
            lines.insert(at + j, newLines.at(j));
    } else {
        endLastLine();
        if (!lines.isEmpty() && !lines.last().bytes.trimmed().isEmpty())
            lines.append({QByteArray(), data.eol});
        lines.append({encode(u'[' + section + u']'), data.eol});
        lines.append(newLines);
    }

    QByteArray out;
    if (data.mark)
        out += kUtf8Mark;
    for (const RawLine &line : std::as_const(lines))
        out += line.bytes + line.end;
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(out);
    return f.commit();
}

} // namespace lv
