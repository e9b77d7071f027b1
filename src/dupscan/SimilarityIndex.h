#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace lv {

// Locality-sensitive hashing over MinHash signatures: 42 bands of 3 rows. Two texts whose token
// sets have Jaccard similarity s share at least one band with probability 1 - (1 - s^3)^42:
// 99.6 % at 50 %, 99.99 % at 60 %, 29 % at 20 %.
inline constexpr int IndexBands = 42;
inline constexpr int IndexRows = 3;
using BandKeys = std::array<uint32_t, IndexBands>;

// Tokens found in a large share of the bank (common words of the subject) say little about
// duplication but make unrelated texts collide; signatures leave them out. A bit per value of the
// token's low 24 bits; the exact similarity still counts every token.
inline constexpr uint32_t FrequentBits = 1u << 24;
using FrequentSet = std::vector<uint64_t>; // FrequentBits / 64 words, or empty for none

class MinHasher
{
public:
    MinHasher();
    // The 32-bit key of each band of the token set's signature, over its tokens that are not
    // frequent (all of them when every one is). An empty set has no keys.
    void bandKeys(const uint32_t *tokens, size_t n, BandKeys &keys, const uint64_t *frequent = nullptr) const;
    // The frequent set of a bank: tokens in more than one in 500 of its documents (at least 200).
    static FrequentSet frequentTokens(const std::vector<uint32_t> &offsets, const std::vector<uint32_t> &tokens);
    // Identifies the hash functions and banding, so an index made otherwise is not used.
    static quint64 parameters();

private:
    std::array<uint32_t, IndexBands * IndexRows> m_mul;
    std::array<uint32_t, IndexBands * IndexRows> m_add;
};

// With DUPSCAN_STATS set, reports the time and memory at the end of a phase of the work on stderr.
void reportPhase(const char *what);

// Stable 64-bit hash of bytes (the index keeps it on disk).
quint64 stableHash(QByteArrayView bytes, quint64 seed = 0);

// The compare engine's memory of the bank between runs, kept in two files beside the program:
// dupscan.idx, an immutable base (question ids, token sets and one table per band sorted by key),
// and dupscan.log, the changes since the base was written, appended as checksummed records. The
// base is read once from end to end when it is loaded, to check it and to keep small summaries
// (offsets, every 256th key of each table); afterwards only the few blocks a lookup needs are
// read from the file, so the process holds megabytes, not the whole base. Every question known
// is a document with a slot number; a changed or deleted question's slot dies. A base whose
// checksum, layout or identity (hash functions, word lists, bank) does not match is not used; a
// log record cut short by a crash ends the log; a base that cannot be read later marks the index
// failed, so the engine builds it anew.
class SimilarityIndex
{
public:
    explicit SimilarityIndex(quint64 identity);
    ~SimilarityIndex();
    SimilarityIndex(const SimilarityIndex &) = delete;
    SimilarityIndex &operator=(const SimilarityIndex &) = delete;

    enum class Load { Ok, Missing, Damaged };
    Load load(const QString &dir, QString *why);
    bool loaded() const { return m_loaded; }
    // True once a read of the base failed after loading (the file changed or could not be read).
    bool failed() const { return m_readFailed; }

    // The documents of a new base. keys holds IndexBands keys per document that has tokens.
    struct Build
    {
        QByteArray gidBlob;
        std::vector<uint32_t> gidOffsets{0};
        std::vector<uint32_t> tokenOffsets{0};
        std::vector<uint32_t> tokens;
        std::vector<uint32_t> keys;
        FrequentSet frequent;
        void add(QByteArrayView gid, const std::vector<uint32_t> &docTokens, const BandKeys *docKeys);
        size_t size() const { return gidOffsets.size() - 1; }
        QByteArrayView gid(size_t i) const
        {
            return QByteArrayView(gidBlob).sliced(gidOffsets[i], gidOffsets[i + 1] - gidOffsets[i]);
        }
    };
    // Called for every run of at least two documents that share a band key, with the number of
    // the worker (below the thread count) that found it and the band: the bands are sorted on
    // several threads at once, so groups must keep what it gathers apart per worker. Within a
    // band the runs come in key order and each run lists its documents in slot order.
    using GroupFn = std::function<void(unsigned worker, int band, const uint32_t *docs, size_t n)>;
    // Writes the build as the new base (and an empty log) and uses it, sorting the bands on up
    // to threads threads (four at most, for memory). The build is emptied.
    bool writeBase(const QString &dir, Build &build, const GroupFn &groups, unsigned threads,
                   const std::function<bool()> &stop, QString *error);

    uint32_t slotCount() const { return m_baseDocs + uint32_t(m_deltaGids.size()); }
    bool alive(uint32_t doc) const { return doc < m_dead.size() && !m_dead[doc]; }
    size_t liveCount() const { return m_live; }
    size_t deltaCount() const { return m_deltaGids.size(); }
    QByteArray gid(uint32_t doc) const;
    std::vector<uint32_t> tokensOf(uint32_t doc) const;
    // The number of tokens of a slot, without reading them.
    size_t tokenCount(uint32_t doc) const;
    void tokensOf(uint32_t doc, std::vector<uint32_t> &out) const;
    // Slot of the live document with that id, or -1.
    int64_t find(QByteArrayView gid) const;
    void remove(uint32_t doc);
    uint32_t add(QByteArrayView gid, const std::vector<uint32_t> &tokens, const BandKeys *keys);
    // The frequent-token bits signatures of this index leave out; nullptr for none.
    const uint64_t *frequent() const { return m_frequent.empty() ? nullptr : m_frequent.data(); }
    // Slots sharing a band with the keys (unsorted, may repeat, may hold dead slots).
    void candidates(const BandKeys &keys, std::vector<uint32_t> &out) const;
    // Appends the changes since the last flush to the log and syncs it.
    bool flushLog(QString *error);

    static QString basePath(const QString &dir);
    static QString logPath(const QString &dir);

    // Entries of the base's sorted tables per summary key kept in memory.
    static constexpr uint64_t FenceStride = 256;

public:
    struct Header;

private:
    void reset();
    bool mapBase(const QString &path, QString *why);
    bool replayLog(const QString &path, QString *why);
    void addDelta(QByteArrayView gid, const std::vector<uint32_t> &tokens, const BandKeys *keys);
    void logRecord(uint32_t type, const QByteArray &payload);
    bool readAt(uint64_t pos, void *to, size_t bytes) const;
    void settleDelta() const;

    quint64 m_identity;
    bool m_loaded = false;
    quint64 m_baseId = 0;
    QString m_dir;

    int m_fd = -1;
    mutable bool m_readFailed = false;
    uint32_t m_baseDocs = 0;
    uint64_t m_baseKeyed = 0;
    uint64_t m_gidBlobPos = 0;
    uint64_t m_tokensPos = 0;
    uint64_t m_gidIndexPos = 0;
    uint64_t m_bandsPos = 0;
    std::vector<uint32_t> m_gidOffsets;
    std::vector<uint32_t> m_tokenOffsets;
    std::vector<uint64_t> m_frequent;
    std::vector<uint64_t> m_gidFence;  // hash of every FenceStride-th id entry
    std::vector<uint32_t> m_bandFence; // per band, key of every FenceStride-th entry
    uint64_t m_fencesPerBand = 0;

    std::vector<QByteArray> m_deltaGids;
    std::vector<std::vector<uint32_t>> m_deltaTokens;
    QHash<QByteArray, uint32_t> m_deltaBySlotGid;
    // Per band, (key << 32 | slot) sorted; added entries wait unsorted until the next lookup.
    mutable std::vector<std::vector<uint64_t>> m_deltaBands;
    mutable std::vector<std::vector<uint64_t>> m_deltaPending;

    std::vector<bool> m_dead;
    size_t m_live = 0;
    QByteArray m_pendingLog;
};

} // namespace lv
