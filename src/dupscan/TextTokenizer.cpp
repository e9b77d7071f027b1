/*
 * Breaks text into segments at spaces, punctuation, control, format, surrogate, private-use and
 * unassigned characters, after folding case and full-width forms. Within each segment, `walk`
 * greedily takes the longest match from a trie of lexicon terms and stop words: it drops stop
 * words and keeps any other character as its own unit. The trie's root edges for BMP characters
 * sit in a flat array, and deeper edges sit in an open-addressing hash table keyed by node and
 * character. `tokens` hashes neighbouring units into a sorted, unique set, which `similarity`
 * compares as a rounded Jaccard score in thousandths. `setWords` must build the trie before any
 * lookup; the constructor does this with empty lists.
 */
#include "dupscan/TextTokenizer.h"

#include "core/TextCodec.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>

namespace lv {
namespace {

// Never equals a real edge key, because a node shifted by 21 bits never sets all 64 bits.
constexpr uint64_t EmptyEdge = ~uint64_t(0);
// One past the largest code point, so a term unit (TermBase + node) cannot be mistaken for a
// single character.
constexpr char32_t TermBase = 0x110000;
constexpr int MaxWordLength = 16;
constexpr int MaxWords = 200000;

char32_t foldChar(char32_t c)
{
    // The ideographic space becomes an ASCII space, which then breaks segments.
    if (c == 0x3000)
        return U' ';
    // Full-width ASCII maps to plain ASCII: U+FF21 minus 0xFEE0 is U+0041 'A', which case folding
    // then turns into 'a'.
    if (c >= 0xFF01 && c <= 0xFF5E)
        c -= 0xFEE0;
    return QChar::toCaseFolded(c);
}

bool isBreak(char32_t c)
{
    if (QChar::isSpace(c) || QChar::isPunct(c))
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
        return true;
    default:
        return c == 0xFFFC || c == 0xFFFD;
    }
}

inline uint64_t edgeKey(uint32_t node, char32_t c)
{
    // Code points fit in 21 bits (U+10FFFF < 2^21), so the node and the character never overlap.
    return (uint64_t(node) << 21) | uint64_t(c);
}

inline uint64_t mix64(uint64_t x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

inline uint32_t pairToken(uint32_t a, uint32_t b)
{
    // Keeps the low 32 bits, and order matters: (a, b) and (b, a) give different tokens.
    return uint32_t(mix64((uint64_t(a) << 32) | b));
}

// Code points of a text, one at a time, surrogate pairs joined.
template <class F>
void forEachCodePoint(QStringView text, F &&f)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text[i].unicode();
        // A surrogate without its partner is passed on unchanged, and isBreak then treats it as a
        // break.
        if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(char16_t(c), text[i + 1].unicode());
            ++i;
        }
        f(c);
    }
}

} // namespace

TextTokenizer::TextTokenizer()
{
    setWords({}, {});
}

QStringList TextTokenizer::readWordList(const QByteArray &bytes)
{
    const QByteArray data = bytes.left(MaxListBytes);
    // A UTF-8 byte-order mark selects UTF-8. Any other bytes are decoded as GBK.
    const QString text = data.startsWith("\xEF\xBB\xBF") ? QString::fromUtf8(data.mid(3)) : fromGbk(data);
    QStringList words;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // Words are cut to MaxWordLength UTF-16 units here, before folding. walk never matches
        // more than that many code points.
        words << line.left(MaxWordLength).toString();
        if (words.size() >= MaxWords)
            break;
    }
    return words;
}

void TextTokenizer::setWords(const QStringList &lexicon, const QStringList &skipWords)
{
    // Node 0 is the root. The edge table's size must stay a power of two, because probing masks
    // with size - 1.
    m_kind.assign(1, None);
    m_rootBmp.assign(0x10000, 0);
    m_edgeKeys.assign(1024, EmptyEdge);
    m_edgeValues.assign(1024, 0);
    m_edgeCount = 0;
    m_termText.clear();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto add = [&](const QStringList &list, uint8_t kind, char tag) {
        for (const QString &w : list) {
            std::u32string word;
            forEachCodePoint(w, [&](char32_t c) {
                c = foldChar(c);
                if (!isBreak(c))
                    word.push_back(c);
            });
            // A dictionary term is a unit of several characters; a stop word may be one character.
            if (word.empty() || (kind == Term && word.size() < 2))
                continue;
            const uint32_t node = addWord(word, kind);
            if (kind == Term)
                m_termText[node] = QString::fromUcs4(word.data(), qsizetype(word.size()));
            // The tag byte separates the two lists, so moving a word from one list to the other
            // changes the fingerprint.
            hash.addData(QByteArrayView(&tag, 1));
            hash.addData(QByteArrayView(reinterpret_cast<const char *>(word.data()), qsizetype(word.size() * 4)));
        }
    };
    add(lexicon, Term, 'L');
    add(skipWords, Skip, 'S');
    const QByteArray digest = hash.result();
    // The fingerprint is the first 8 digest bytes, read big-endian.
    m_fingerprint = 0;
    for (int i = 0; i < 8; ++i)
        m_fingerprint = (m_fingerprint << 8) | uchar(digest.at(i));
}

bool TextTokenizer::loadFiles(const QString &dir, QString *error)
{
    QStringList lists[2];
    const char *names[2] = {"lexicon.txt", "skipwords.txt"};
    for (int i = 0; i < 2; ++i) {
        QFile f(dir + QLatin1String(names[i]));
        // A missing file counts as an empty list, not an error. error must be non-null for the
        // failure path.
        if (!f.exists())
            continue;
        if (!f.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("无法读取 %1: %2").arg(QLatin1String(names[i]), f.errorString());
            return false;
        }
        lists[i] = readWordList(f.read(MaxListBytes));
    }
    setWords(lists[0], lists[1]);
    return true;
}

uint32_t TextTokenizer::child(uint32_t node, char32_t c) const
{
    if (node == 0)
        return c < 0x10000 ? m_rootBmp[c] : 0;
    const uint64_t key = edgeKey(node, c);
    const size_t mask = m_edgeKeys.size() - 1;
    // Linear probing ends at an empty slot, and addChild keeps the table at most half full, so one
    // always exists.
    for (size_t i = size_t(mix64(key)) & mask;; i = (i + 1) & mask) {
        if (m_edgeKeys[i] == key)
            return m_edgeValues[i];
        if (m_edgeKeys[i] == EmptyEdge)
            return 0;
    }
}

uint32_t TextTokenizer::addChild(uint32_t node, char32_t c)
{
    // Reusing an existing edge lets words with a shared prefix share nodes.
    if (const uint32_t existing = child(node, c))
        return existing;
    const uint32_t created = uint32_t(m_kind.size());
    m_kind.push_back(None);
    if (node == 0 && c < 0x10000) {
        m_rootBmp[c] = created;
        return created;
    }
    // Doubles the table before the next insert would push it past half full, then reinserts every
    // key by probing the new mask.
    if ((m_edgeCount + 1) * 2 > m_edgeKeys.size()) {
        std::vector<uint64_t> keys(m_edgeKeys.size() * 2, EmptyEdge);
        std::vector<uint32_t> values(keys.size(), 0);
        const size_t mask = keys.size() - 1;
        for (size_t j = 0; j < m_edgeKeys.size(); ++j) {
            if (m_edgeKeys[j] == EmptyEdge)
                continue;
            size_t i = size_t(mix64(m_edgeKeys[j])) & mask;
            while (keys[i] != EmptyEdge)
                i = (i + 1) & mask;
            keys[i] = m_edgeKeys[j];
            values[i] = m_edgeValues[j];
        }
        m_edgeKeys.swap(keys);
        m_edgeValues.swap(values);
    }
    const uint64_t key = edgeKey(node, c);
    const size_t mask = m_edgeKeys.size() - 1;
    size_t i = size_t(mix64(key)) & mask;
    while (m_edgeKeys[i] != EmptyEdge)
        i = (i + 1) & mask;
    m_edgeKeys[i] = key;
    m_edgeValues[i] = created;
    ++m_edgeCount;
    return created;
}

uint32_t TextTokenizer::addWord(const std::u32string &word, uint8_t kind)
{
    uint32_t node = 0;
    for (char32_t c : word)
        node = addChild(node, c);
    // A word in both lists is dropped: the stop-word list wins.
    if (m_kind[node] != Skip)
        m_kind[node] = kind;
    return node;
}

// Calls sink(unit, segmentEnd) for every kept unit; segmentEnd marks the end of a segment
// (emitted with unit 0 after the last unit of each non-empty segment).
template <class Emit>
void TextTokenizer::walk(QStringView text, Emit &&sink) const
{
    // Normalised code points of the current segment.
    thread_local std::u32string seg;
    // The buffer is reused across calls on the same thread, which avoids reallocating it for each
    // text.
    seg.clear();
    const auto flush = [&] {
        const size_t n = seg.size();
        bool any = false;
        for (size_t i = 0; i < n;) {
            uint32_t node = 0;
            size_t matchLen = 0;
            uint32_t matchNode = 0;
            // Remembers the deepest node that ends a word. For example, with "ab" and "abcd" in
            // the lexicon, the segment "abcx" matches "ab" and then resumes at 'c'.
            for (size_t j = i; j < n && j - i < size_t(MaxWordLength); ++j) {
                node = child(node, seg[j]);
                if (!node)
                    break;
                if (m_kind[node] != None) {
                    matchLen = j - i + 1;
                    matchNode = node;
                }
            }
            // A stop word consumes its characters and emits nothing.
            if (matchLen > 0 && m_kind[matchNode] == Skip) {
                i += matchLen;
            } else if (matchLen > 0) {
                sink(uint32_t(TermBase + matchNode), false);
                any = true;
                i += matchLen;
            } else {
                sink(uint32_t(seg[i]), false);
                any = true;
                ++i;
            }
        }
        // A segment made only of stop words emits no end marker.
        if (any)
            sink(0u, true);
        seg.clear();
    };
    forEachCodePoint(text, [&](char32_t c) {
        c = foldChar(c);
        if (isBreak(c))
            flush();
        else
            seg.push_back(c);
    });
    flush();
}

QStringList TextTokenizer::segments(QStringView text) const
{
    QStringList result;
    QString current;
    walk(text, [&](uint32_t unit, bool end) {
        if (end) {
            result << current;
            current.clear();
            return;
        }
        if (unit < TermBase) {
            const char32_t c = unit;
            current += QString::fromUcs4(&c, 1);
            return;
        }
        // A dictionary term shows as one bracketed unit.
        const auto it = m_termText.find(unit - TermBase);
        current += u'[' + (it == m_termText.end() ? QString() : it->second) + u']';
    });
    return result;
}

void TextTokenizer::tokens(QStringView text, std::vector<uint32_t> &out) const
{
    out.clear();
    uint32_t prev = 0;
    bool havePrev = false;
    bool paired = false;
    walk(text, [&](uint32_t unit, bool end) {
        if (end) {
            // A lone letter or digit is an option label or a number, not content.
            const bool label = prev < 128 && QChar::isLetterOrNumber(prev);
            // Only a segment with a single unit reaches this check. That unit gets a pair token
            // with the sentinel 0xFFFFFFFF, unless it is an ASCII letter or digit.
            if (havePrev && !paired && !label)
                out.push_back(pairToken(prev, 0xFFFFFFFFu));
            havePrev = false;
            paired = false;
            return;
        }
        if (havePrev) {
            // Each neighbouring pair becomes one token, so a segment of k units yields k - 1
            // tokens.
            out.push_back(pairToken(prev, unit));
            paired = true;
        }
        prev = unit;
        havePrev = true;
    });
    // Sorting and removing duplicates turns the list into a set, which overlap's merge needs.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

int TextTokenizer::overlap(const uint32_t *a, size_t na, const uint32_t *b, size_t nb)
{
    // Branch-free merge: the comparisons go into the counters, so mispredictions do not dominate.
    size_t i = 0, j = 0;
    int inter = 0;
    while (i < na && j < nb) {
        const uint32_t x = a[i], y = b[j];
        // Both inputs must be strictly increasing. On equality both indexes advance, so each
        // common value counts once.
        inter += x == y;
        i += x <= y;
        j += y <= x;
    }
    return inter;
}

int TextTokenizer::similarity(const uint32_t *a, size_t na, const uint32_t *b, size_t nb)
{
    if (na == 0 || nb == 0)
        return 0;
    const int64_t inter = overlap(a, na, b, nb);
    const int64_t uni = int64_t(na) + int64_t(nb) - inter;
    // Rounded intersection over union, in thousandths. For example, inter 3, na 5, nb 4 gives
    // union 6, and (6000 + 6) / 12 = 500.
    return int((inter * 2000 + uni) / (uni * 2));
}

int TextTokenizer::similarityBound(size_t na, size_t nb)
{
    if (na == 0 || nb == 0)
        return 0;
    const int64_t lo = int64_t(std::min(na, nb)), hi = int64_t(std::max(na, nb));
    // The intersection is at most the smaller size and the union at least the larger, so this caps
    // similarity. For sizes 3 and 10 it gives (6000 + 10) / 20 = 300.
    return int((lo * 2000 + hi) / (hi * 2));
}

} // namespace lv
