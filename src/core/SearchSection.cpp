/*
 * Maps the [search] keys to SearchSection and back through ReadIni and WriteIni. read() fills each
 * field from its key, turning numbers into optionals, and write() puts each field but url back,
 * with an absent number written as an empty value.
 */
#include "core/SearchSection.h"

#include "core/ProgramDir.h"

namespace lv {
namespace {

QString key(const char *name)
{
    return ReadIni(QStringLiteral("search"), QString::fromLatin1(name));
}

// Trims before converting, so ' 12 ' reads as 12, while an empty or '12px' value fails toInt and
// reads as absent.
std::optional<int> number(const char *name)
{
    bool ok = false;
    const int value = key(name).trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

void put(const char *name, const QString &value)
{
    WriteIni(QStringLiteral("search"), QString::fromLatin1(name), value);
}

// An absent number is written as an empty value, which number() reads back as absent, so absence
// survives a round trip.
void put(const char *name, const std::optional<int> &value)
{
    put(name, value ? QString::number(*value) : QString());
}

} // namespace

SearchSection SearchSection::read()
{
    SearchSection s;
    s.title = key("title");
    s.left = number("left");
    s.top = number("top");
    s.width = number("width");
    s.height = number("height");
    s.left1 = number("left1");
    s.top1 = number("top1");
    s.right = number("Right");
    s.bottom = number("Bottom");
    bool ok = false;
    const quint64 handle = key("handle").trimmed().toULongLong(&ok);
    if (ok)
        s.handle = handle;
    s.url = key("url");
    return s;
}

void SearchSection::write() const
{
    put("title", title);
    put("left", left);
    put("top", top);
    put("height", height);
    put("width", width);
    put("left1", left1);
    put("top1", top1);
    put("Right", right);
    put("Bottom", bottom);
    put("handle", handle ? QString::number(*handle) : QString());
}

} // namespace lv
