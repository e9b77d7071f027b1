#pragma once
#include "core/EngineContract.h"
#include "dupscan/SimilarityIndex.h"
#include "dupscan/TextTokenizer.h"

#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>

namespace lv {

// One engine over one program directory: reads a.txt and the word lists, keeps the index, and in
// each pass compares every question flagged iscompare = 1 with the whole bank, writes the pairs
// from 50 % similarity to kx_qcm (xsd in tenths of a percent, each pair once, never a question
// with itself) and clears the flags of the questions it handled. A question's earlier pairs are
// replaced by the new ones. Database work is done in transactions of at most one batch; a stop
// request is honoured between them, so nothing is left half-written.
class DupScanner
{
public:
    explicit DupScanner(const QString &programDir);
    ~DupScanner();

    struct Report
    {
        int handled = 0;
        int pairs = 0;
        bool rebuilt = false;
        bool swept = false;
        bool compacted = false;
        QString indexNote; // why the index was rebuilt
    };
    enum class Result { Ok, Stopped, Failed };
    Result runPass(Report *report, QString *error);

    // Questions handled per transaction.
    void setBatchSize(int n) { m_batch = qMax(1, n); }
    // Threads a first run spreads its work over (signatures, sorting the bands and checking their
    // candidates); one per core by default. The pairs found do not depend on it.
    void setThreads(unsigned n);
    unsigned threads() const { return m_threads; }
    static constexpr unsigned MaxThreads = 8;
    // Called before each batch is written (tests use it to save a question meanwhile).
    void setBeforeWrite(std::function<void()> f) { m_beforeWrite = std::move(f); }
    // At most this many partners are recorded for one question, the most similar first: enough
    // for a teacher to see that a question is there already, while a bank of drills made from one
    // template (every question like every other) stores a few rows per question, not the square
    // of its size.
    static constexpr int MaxPartners = 5;
    static constexpr int MinSimilarity = 500;

    // Async-signal-safe: a handler may call it.
    static void requestStop() { s_stop.store(true); }
    static void clearStop() { s_stop.store(false); }
    static bool stopRequested() { return s_stop.load(); }

    const SimilarityIndex *index() const { return m_index.get(); }

private:
    struct Handled
    {
        uint32_t slot;
        QString gid;
        qint64 uptime;
        qint64 rowid = -1; // SQLite's row number as read, or -1
        qint64 version = 0; // the row as read: versionKey()
    };
    // A row of the bank as read for a first run, before it is turned into tokens.
    struct ReadRow
    {
        QByteArray gid;
        QByteArray body;
        bool flagged;
        qint64 uptime;
        qint64 rowid;
        qint64 version; // as in Handled (flagged rows only)
    };
    struct Pair
    {
        uint32_t a; // the newer slot
        uint32_t b;
        int xsd;
    };
    class BestPartners;
    // Present from the writing of a new index until its first pass has stored its pairs.
    QString unsettledPath() const;
    Result failed(QString *error);
    bool prepare(Report *report, QString *error);
    bool rebuild(Report *report, QString *error);
    bool incremental(Report *report, QString *error);
    bool sweep(Report *report, QString *error);
    bool compact(Report *report, QString *error);
    void tokenize(const QByteArray &body, std::vector<uint32_t> &tokens, BandKeys &keys) const;
    // Keeps each question's best partners only; among equals the pairs of lower tie when the
    // questions' order (per slot) is given, else of lower slots.
    static void capPartners(std::vector<Pair> &pairs, const std::vector<uint64_t> *order = nullptr);
    // Drops pairs whose other question no longer exists (and forgets that question).
    void dropVanished(std::vector<Pair> &pairs, const std::vector<Handled> &rows);
    // Replaces the pairs of the handled questions (only adds them when replacePairs is false:
    // they have none yet) and clears the flags of those not saved again since they were read.
    void writeChunk(const std::vector<Handled> &rows, const std::vector<Pair> &pairs, bool replacePairs);
    // A slot's question key: from the keys a first run keeps at hand, else from the index.
    QByteArray slotGid(uint32_t slot) const;
    // The two halves of writeChunk, inside the caller's write transaction.
    void writePairs(const std::vector<Handled> &rows, const std::vector<Pair> &pairs, bool replacePairs);
    void clearFlags(const std::vector<Handled> &rows);

    QString m_dir;
    int m_batch = 2000;
    unsigned m_threads = 1;
    // SQLite's data version when the questions being handled were read; -1 when unknown.
    qint64 m_readVersion = -1;
    std::function<void()> m_beforeWrite;
    TextTokenizer m_tokenizer;
    MinHasher m_hasher;
    std::unique_ptr<SimilarityIndex> m_index;
    quint64 m_identity = 0;
    // During a first run, the keys of the new base's slots (gidBlob and gidOffsets of its build).
    QByteArray m_keptGids;
    std::vector<uint32_t> m_keptGidOffsets;

    static std::atomic<bool> s_stop;
};

} // namespace lv
