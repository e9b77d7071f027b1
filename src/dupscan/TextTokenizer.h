#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace lv {

// Turns the plain text of a question into the set of tokens that similarity is measured on.
// The text is normalised (full-width forms to half-width, letters case-folded); blanks and
// punctuation end a segment and are dropped; the words of the stop-word list are dropped; the
// terms of the dictionary count as one unit. Each segment gives the bigrams of its adjacent
// units, a segment of a single unit gives that unit (unless it is a lone letter or digit, which
// labels options). Segments are not joined, so reordering
// options or clauses keeps the token set.
class TextTokenizer
{
public:
    TextTokenizer();

    // A word list: one word a line in GBK (a file with a UTF-8 byte-order mark is read as UTF-8),
    // blank lines and lines starting with '#' ignored. At most 4 MB and 200,000 words; a word
    // keeps at most 16 characters.
    static QStringList readWordList(const QByteArray &bytes);
    static constexpr qint64 MaxListBytes = 4 * 1024 * 1024;

    void setWords(const QStringList &lexicon, const QStringList &skipWords);
    // Reads lexicon.txt and skipwords.txt from dir; a missing file is an empty list.
    bool loadFiles(const QString &dir, QString *error);
    // Changes whenever the lists change, so an index made with other lists is not used.
    quint64 fingerprint() const { return m_fingerprint; }

    // The kept text of each segment: normalised, stop words removed.
    QStringList segments(QStringView text) const;
    // Sorted, without repeats.
    void tokens(QStringView text, std::vector<uint32_t> &out) const;

    // Exact Jaccard similarity of two sorted token sets in tenths of a percent (0..1000).
    static int similarity(const uint32_t *a, size_t na, const uint32_t *b, size_t nb);
    // The highest similarity two sets of these sizes can have (the smaller inside the larger), in
    // the same tenths and rounding: a pair whose bound is below a threshold need not be compared.
    static int similarityBound(size_t na, size_t nb);
    // True when the similarity is at least half: inter * 2 >= union.
    static int overlap(const uint32_t *a, size_t na, const uint32_t *b, size_t nb);

private:
    enum : uint8_t { None = 0, Term = 1, Skip = 2 };
    uint32_t child(uint32_t node, char32_t c) const;
    uint32_t addChild(uint32_t node, char32_t c);
    uint32_t addWord(const std::u32string &word, uint8_t kind);
    template <class Emit>
    void walk(QStringView text, Emit &&sink) const;

    // Trie of both lists: node 0 is the root; children of the root for the basic plane are an
    // array, the rest an open-addressing table keyed by (node, character).
    std::vector<uint8_t> m_kind;
    std::vector<uint32_t> m_rootBmp;
    std::vector<uint64_t> m_edgeKeys;
    std::vector<uint32_t> m_edgeValues;
    size_t m_edgeCount = 0;
    quint64 m_fingerprint = 0;
    std::unordered_map<uint32_t, QString> m_termText;
};

} // namespace lv
