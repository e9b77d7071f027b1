/*
 * Converts text between Qt strings and outside code pages through iconv. All conversion goes
 * through one loop, run, which handles each sequence the converter rejects in one of four ways.
 * The GBK functions open a converter per call through convert, which gives nothing for empty input
 * and the input unchanged when iconv has no such conversion. CodePageDecoder instead caches one
 * converter per code page for its lifetime, resets its shift state before each use, and closes
 * every open one in its destructor.
 */
#include "core/TextCodec.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lv {
namespace {

// The value iconv_open returns on failure; CodePageDecoder stores it in its cache too, so a page
// that could not be opened is not tried again.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Skip drops the bad byte, Replace writes U+FFFD, Latin1 writes the byte as its Latin-1 character,
// and StandIn replaces the whole UTF-8 character with gbkStandIn's text.
enum class OnBadInput { Skip, Replace, Latin1, StandIn };

// The stand-in for a character that the plain GBK page cannot hold.
QByteArray gbkStandIn(char32_t c)
{
    static const char32_t superscripts[] = {0x2070, 0x00B9, 0x00B2, 0x00B3, 0x2074, 0x2075, 0x2076, 0x2077, 0x2078, 0x2079};
    // Digit d matches both its superscript form in the table and the subscript at 0x2080 + d; for
    // example U+2082 gives "_2".
    for (int d = 0; d < 10; ++d) {
        if (c == superscripts[d])
            return "^" + QByteArray::number(d);
        if (c == char32_t(0x2080 + d))
            return "_" + QByteArray::number(d);
    }
    if (c == 0x2205) // the empty set: Φ, as printed textbooks in GB2312 set it
        return "\xA6\xB5";
    return "?";
}

// The length of the UTF-8 sequence that starts with byte c.
int utf8Length(unsigned char c)
{
    // Judged by the lead byte alone; a continuation byte counts as 1, so a stray one advances a
    // single byte.
    return c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
}

// Converts in to UTF-8 or from it; a sequence the converter cannot take is handled as onBad says.
QByteArray run(iconv_t cd, const QByteArray &in, OnBadInput onBad)
{
    // Four output bytes per input byte plus slack covers most conversions in one pass; append
    // doubles the buffer when it does not.
    QByteArray out(in.size() * 4 + 16, Qt::Uninitialized);
    char *src = const_cast<char *>(in.constData());
    size_t srcLeft = size_t(in.size());
    char *dst = out.data();
    size_t dstLeft = size_t(out.size());
    const auto append = [&](const QByteArray &bytes) {
        // The +1 makes even an empty append grow a full buffer, which is how the E2BIG branch
        // below makes room for iconv to go on.
        while (dstLeft < size_t(bytes.size()) + 1) {
            // The write offset is saved before resizing because resize may move the data and leave
            // dst pointing at freed memory.
            const qsizetype used = dst - out.data();
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = size_t(out.size() - used);
        }
        std::memcpy(dst, bytes.constData(), size_t(bytes.size()));
        dst += bytes.size();
        dstLeft -= size_t(bytes.size());
    };
    while (srcLeft > 0) {
        // iconv returns -1 and sets errno when it stops early; any other return means the whole
        // input was converted.
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1))
            break;
        if (errno == E2BIG) {
            append({});
            continue;
        }
        // An invalid or truncated sequence.
        if (onBad == OnBadInput::Replace)
            append(QStringLiteral("\uFFFD").toUtf8());
        else if (onBad == OnBadInput::Latin1)
            append(QString(QChar(char16_t(static_cast<unsigned char>(*src)))).toUtf8());
        if (onBad == OnBadInput::StandIn) {
            // The input is well-formed UTF-8: the whole character is replaced.
            const size_t len = std::min(size_t(utf8Length(static_cast<unsigned char>(*src))), srcLeft);
            const QString ch = QString::fromUtf8(src, qsizetype(len));
            // Bytes that do not decode give '?' instead.
            append(gbkStandIn(ch.isEmpty() ? U'?' : ch.toUcs4().value(0)));
            src += len;
            srcLeft -= len;
        } else {
            ++src;
            --srcLeft;
        }
        // Resets the converter's shift state after a skipped sequence so the next call starts
        // clean.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Trims the unused tail of the buffer.
    out.resize(dst - out.data());
    return out;
}

QByteArray convert(const char *to, const char *from, const QByteArray &in, OnBadInput onBad)
{
    if (in.isEmpty())
        return {};
    iconv_t cd = iconv_open(to, from);
    // Without a converter the bytes pass through unconverted.
    if (cd == kNoConverter)
        return in;
    const QByteArray out = run(cd, in, onBad);
    iconv_close(cd);
    return out;
}

// Maps a Windows code page number to an iconv encoding name; any other page falls back to "CP"
// plus the number, e.g. 1252 gives "CP1252".
QByteArray iconvName(int codePage)
{
    switch (codePage) {
    case 936: return "GB18030";
    case 950: return "BIG5";
    case 932: return "CP932";
    case 949: return "CP949";
    case 1361: return "JOHAB";
    case 10000: return "MACINTOSH";
    case 65001: return "UTF-8";
    default: return "CP" + QByteArray::number(codePage);
    }
}

// These pages get U+FFFD for bad bytes in decode; every other page is treated as single-byte and
// gives each bad byte its Latin-1 character.
bool isMultiByte(int codePage)
{
    return codePage == 936 || codePage == 950 || codePage == 932 || codePage == 949 || codePage == 1361
        || codePage == 65001;
}

} // namespace

QByteArray toGbk(const QString &text)
{
    // Input the converter rejects is dropped byte by byte.
    return convert("GB18030", "UTF-8", text.toUtf8(), OnBadInput::Skip);
}

QByteArray toPlainGbk(const QString &text)
{
    // CP936 rather than GB18030, so a character outside plain GBK fails in iconv and reaches
    // gbkStandIn.
    return convert("CP936", "UTF-8", text.toUtf8(), OnBadInput::StandIn);
}

QString fromGbk(const QByteArray &bytes)
{
    return QString::fromUtf8(convert("UTF-8", "GB18030", bytes, OnBadInput::Skip));
}

QString cutToGbkBytes(const QString &text, int maxBytes)
{
    QString result;
    int bytes = 0;
    // Measures one character at a time by converting it alone, keeping a surrogate pair together,
    // and stops before the first one that would pass maxBytes; e.g. maxBytes 3 on "中文" keeps only
    // "中", as each takes two bytes.
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype len = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QString ch = text.mid(i, len);
        const int chBytes = int(toGbk(ch).size());
        if (bytes + chBytes > maxBytes)
            break;
        bytes += chBytes;
        result += ch;
        i += len;
    }
    return result;
}

CodePageDecoder::~CodePageDecoder()
{
    for (void *cd : std::as_const(m_converters)) {
        if (static_cast<iconv_t>(cd) != kNoConverter)
            iconv_close(static_cast<iconv_t>(cd));
    }
}

QString CodePageDecoder::decode(const QByteArray &bytes, int codePage)
{
    // Pure ASCII input is returned as Latin-1 without opening a converter.
    bool ascii = true;
    for (const char c : bytes)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii)
        return QString::fromLatin1(bytes);
    auto it = m_converters.find(codePage);
    if (it == m_converters.end())
        it = m_converters.insert(codePage, static_cast<void *>(iconv_open("UTF-8", iconvName(codePage).constData())));
    const auto cd = static_cast<iconv_t>(it.value());
    if (cd == kNoConverter)
        return QString::fromLatin1(bytes);
    // Clears state left by an earlier decode on the same cached converter.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return QString::fromUtf8(run(cd, bytes, isMultiByte(codePage) ? OnBadInput::Replace : OnBadInput::Latin1));
}

} // namespace lv
