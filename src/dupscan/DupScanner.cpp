#include "dupscan/DupScanner.h"

#include "core/Clock.h"
#include "core/Common.h"
#include "core/HtmlText.h"
#include "core/MainData.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <sys/resource.h>

namespace lv {

std::atomic<bool> DupScanner::s_stop{false};

namespace {

constexpr int SliceSize = 2000;
const QString IndexReadFailure = QStringLiteral("索引文件读取失败，下次比对时重新检查索引");
// Documents sharing one band key beyond this many are texts repeated en masse (empty stems,
// boilerplate); pairing all of them would be quadratic and say nothing.
constexpr size_t MaxRun = 2000;

// The save time as read, reduced to a hash: only equality with a later read matters, and
// formatting the fields is far cheaper than converting through the time zone for every row.
qint64 timeKey(const QVariant &v)
{
    if (v.isNull())
        return LLONG_MIN;
    if (v.typeId() == QMetaType::QDateTime)
        return qint64(stableHash(v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8()));
    return qint64(stableHash(v.toString().toUtf8()));
}

// What tells a question saved again since it was read, beside its save time, which keeps whole
// seconds only: on PostgreSQL the row's version, which every update of the row changes; on SQLite
// a hash of the body, the text the pairs come from.
QString versionColumn(bool server)
{
    return server ? QStringLiteral("xmin::text::bigint") : QStringLiteral("question");
}

qint64 bodyKey(QByteArrayView body)
{
    // Compared within one run of the program only, so Qt's quick hash with a fixed seed serves.
    return qint64(qHash(body, size_t(0)));
}

qint64 versionKey(const QVariant &v, bool server)
{
    return server ? v.toLongLong() : bodyKey(v.toByteArray());
}

// "(select ...)" giving the values, which travel as one parameter holding a JSON array: binding
// hundreds of named parameters costs the drivers time that grows with the square of their number.
QString inList(const QStringList &values, QVariantMap &params)
{
    params.insert(QStringLiteral("keys"),
                  QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(values)).toJson(QJsonDocument::Compact)));
    return MainData().engine() == Engine::Postgres
        ? QStringLiteral("(select json_array_elements_text(cast(:keys as json)))")
        : QStringLiteral("(select value from json_each(:keys))");
}

template <class F>
void forSlices(const QStringList &all, F &&f)
{
    for (qsizetype i = 0; i < all.size(); i += SliceSize)
        f(all.mid(i, SliceSize));
}

// Runs work(from, to) over [0, n) in one slice per thread.
template <class F>
void onThreads(size_t threads, size_t n, F &&work)
{
    std::vector<std::thread> running;
    const size_t step = (n + threads - 1) / threads;
    for (size_t from = step; from < n; from += step)
        running.emplace_back([&work, from, to = std::min(n, from + step)] { work(from, to); });
    work(0, std::min(n, step));
    for (std::thread &t : running)
        t.join();
}

// SQLite's count of the commits other connections have made to the bank (it does not move for
// this connection's own); -1 on a server.
qint64 dataVersion()
{
    if (MainData().engine() != Engine::SQLite)
        return -1;
    return MainData().scalar(QStringLiteral("PRAGMA data_version")).toLongLong();
}

uint64_t pairKey(uint32_t a, uint32_t b)
{
    return a > b ? (uint64_t(a) << 32) | b : (uint64_t(b) << 32) | a;
}

// Keys of new pairs rise (the clock's milliseconds, then a count within the run, then random
// bits that keep two runs apart), so storing pairs appends to the key index instead of writing
// all over it. Same form as the bank's other keys: 32 hexadecimal digits. The clock is read once
// for the lot (reading the local time checks the time zone's file each time).
QStringList risingIds(size_t n)
{
    static std::atomic<quint64> count{0};
    const quint64 ms = quint64(Clock::now().toMSecsSinceEpoch()) & 0xFFFFFFFFFFFFull;
    const QString head = QStringLiteral("%1").arg(ms, 12, 16, QLatin1Char('0')).toUpper();
    QStringList ids;
    ids.reserve(qsizetype(n));
    for (size_t i = 0; i < n; ++i) {
        const quint64 c = count.fetch_add(1, std::memory_order_relaxed) & 0xFFFFFFFFFFFFull;
        ids << head
                   + QStringLiteral("%1%2")
                         .arg(c, 12, 16, QLatin1Char('0'))
                         .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))
                         .toUpper();
    }
    return ids;
}

// A run of documents sharing a band key longer than this is crowded: in each band each of its
// documents is compared with CrowdReach others of the run only. An incremental pass checks at most
// MaxChecks candidates of one question, those sharing the most bands first.
constexpr size_t CrowdedRun = 64;
constexpr size_t CrowdReach = 2;
constexpr size_t MaxChecks = 800;
constexpr size_t LockStripes = 1024;

// How two questions of equal similarity to others rank among ties: a mix of both questions'
// orders, the same from either side. A pair's own value (not the partner's order alone) lets each
// question of a crowd of copies keep different partners, so capping the pairs leaves each of them
// its share instead of all of them the same few.
uint64_t pairTie(uint64_t x, uint64_t y)
{
    uint64_t z = std::min(x, y) * 0x9E3779B97F4A7C15ull ^ std::max(x, y);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace

// The best partners of each document as they are found, at most MaxPartners each: memory in
// proportion to the documents, however many pairs there are. Safe to offer from several threads.
// Among partners of equal similarity the pair of lower tie wins when the questions' order is
// given (a first run numbers the questions as the bank returns them, which differs between
// runs), else the lower slot.
class DupScanner::BestPartners
{
public:
    explicit BestPartners(size_t docs, const std::vector<uint64_t> *order = nullptr)
        : m_lists(docs)
        , m_floor(docs)
        , m_locks(LockStripes)
        , m_order(order)
    {
    }
    // False when neither list could take a pair of this similarity: both are full of partners at
    // least as similar.
    bool wanted(uint32_t a, uint32_t b, int bound) const { return wanted(a, bound) || wanted(b, bound); }
    bool wanted(uint32_t a, int bound) const { return m_floor[a].load(std::memory_order_relaxed) <= bound; }
    void offer(uint32_t a, uint32_t b, int xsd)
    {
        offerOne(a, b, xsd);
        offerOne(b, a, xsd);
    }
    void offerOne(uint32_t doc, uint32_t partner, int xsd)
    {
        if (m_floor[doc].load(std::memory_order_relaxed) > xsd)
            return;
        const std::lock_guard<std::mutex> lock(m_locks[doc % LockStripes]);
        std::vector<uint64_t> &list = m_lists[doc];
        size_t weakest = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            if (uint32_t(list[i]) == ~partner)
                return;
            if (better(doc, list[weakest], list[i]))
                weakest = i;
        }
        // The more similar partner is the better, and among equals the one of lower order, so
        // the lists come out the same whatever order the pairs are found in.
        const uint64_t entry = (uint64_t(xsd) << 32) | ~partner;
        if (list.size() < size_t(MaxPartners)) {
            list.push_back(entry);
            if (list.size() < size_t(MaxPartners))
                return;
        } else if (better(doc, entry, list[weakest])) {
            list[weakest] = entry;
        } else {
            return;
        }
        m_floor[doc].store(int(*std::min_element(list.begin(), list.end()) >> 32), std::memory_order_relaxed);
    }
    // Every pair kept by either side once, the documents mapped to slots; the lists are emptied.
    std::vector<Pair> take(const std::function<uint32_t(uint32_t)> &slotOf = {})
    {
        std::vector<Pair> pairs;
        for (size_t d = 0; d < m_lists.size(); ++d) {
            const uint32_t self = slotOf ? slotOf(uint32_t(d)) : uint32_t(d);
            for (const uint64_t e : m_lists[d]) {
                const uint32_t other = ~uint32_t(e);
                pairs.push_back({std::max(self, other), std::min(self, other), int(e >> 32)});
            }
            m_lists[d] = {};
        }
        std::sort(pairs.begin(), pairs.end(), [](const Pair &x, const Pair &y) { return pairKey(x.a, x.b) < pairKey(y.a, y.b); });
        pairs.erase(std::unique(pairs.begin(), pairs.end(), [](const Pair &x, const Pair &y) { return x.a == y.a && x.b == y.b; }),
                    pairs.end());
        return pairs;
    }

private:
    // Entries of doc's list are (xsd << 32 | ~partner).
    bool better(uint32_t doc, uint64_t x, uint64_t y) const
    {
        if ((x >> 32) != (y >> 32) || !m_order)
            return x > y;
        const uint32_t px = ~uint32_t(x), py = ~uint32_t(y);
        const uint64_t own = (*m_order)[doc];
        const uint64_t tx = pairTie(own, (*m_order)[px]), ty = pairTie(own, (*m_order)[py]);
        return tx != ty ? tx < ty : px < py;
    }

    std::vector<std::vector<uint64_t>> m_lists;
    std::vector<std::atomic<int>> m_floor; // the weakest xsd of a full list, else 0
    std::vector<std::mutex> m_locks;
    const std::vector<uint64_t> *m_order;
};

DupScanner::DupScanner(const QString &programDir)
    : m_dir(programDir.endsWith(u'/') ? programDir : programDir + u'/')
    , m_threads(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, MaxThreads))
{
}

void DupScanner::setThreads(unsigned n)
{
    m_threads = std::clamp<unsigned>(n, 1, MaxThreads);
}

DupScanner::~DupScanner() = default;

void DupScanner::tokenize(const QByteArray &body, std::vector<uint32_t> &tokens, BandKeys &keys) const
{
    m_tokenizer.tokens(StoredPlainText(body), tokens);
    if (!tokens.empty())
        m_hasher.bandKeys(tokens.data(), tokens.size(), keys, m_index ? m_index->frequent() : nullptr);
}

DupScanner::Result DupScanner::runPass(Report *report, QString *error)
{
    *report = Report();
    m_readVersion = -1;
    reportPhase("pass");
    try {
        if (!prepare(report, error))
            return stopRequested() ? Result::Stopped : failed(error);
        reportPhase("prepared");
        if (!incremental(report, error))
            return stopRequested() ? Result::Stopped : failed(error);
        reportPhase("compared");
        const qint64 questions = MainData().scalar(QStringLiteral("select count(*) from kx_question")).toLongLong();
        if (questions != qint64(m_index->liveCount()) && !sweep(report, error))
            return stopRequested() ? Result::Stopped : failed(error);
        reportPhase("swept");
        const size_t delta = m_index->deltaCount();
        if (delta > std::max<size_t>(50000, m_index->slotCount() / 5) && !compact(report, error))
            return stopRequested() ? Result::Stopped : failed(error);
    } catch (const DbError &e) {
        *error = e.describe(QStringLiteral("数据库出错:"));
        return Result::Failed;
    }
    if (m_index && m_index->failed())
        return failed(error);
    return stopRequested() ? Result::Stopped : Result::Ok;
}

DupScanner::Result DupScanner::failed(QString *error)
{
    // The base changed under the engine or could not be read: it is loaded and checked (or
    // built) anew in the next pass.
    if (m_index && m_index->failed()) {
        *error = IndexReadFailure;
        m_index.reset();
    }
    return Result::Failed;
}

bool DupScanner::prepare(Report *report, QString *error)
{
    if (!MainData().isOpen()) {
        CompareEngine::Settings settings;
        if (!CompareEngine::readSettingsFile(m_dir, &settings, error))
            return false;
        if (const QString refused = CompareEngine::refusal(settings); !refused.isEmpty()) {
            *error = refused;
            return false;
        }
        // Background work: it may wait longer for rows a teacher is saving than a window does.
        MainData().setWorkKind(WorkKind::Long);
        ConnectionSettings connection = settings.connection(m_dir);
        // The main program checks its bank page by page when it starts; the engine, started
        // for every pass with --once, would spend seconds of each pass reading a large bank.
        connection.checkPages = false;
        MainData().open(connection);
        reportPhase("opened");
        // A larger page cache keeps the key index at hand while flags are cleared by the thousand.
        // In WAL mode NORMAL syncs the log at checkpoints only: a power cut may undo the last
        // passes, whose questions keep their flags and are compared again; nothing is corrupted.
        // The log is copied into the bank when it reaches 64 MB rather than 4 MB: a first run
        // writes every row of the bank, and each copy waits for the disk twice. The log file is
        // cut back to 16 MB after a copy. Statement journals stay in memory: every statement that
        // stores a hundred pairs keeps one, and in a file they were most of the writes of a bank
        // of drills.
        if (MainData().engine() == Engine::SQLite) {
            MainData().exec(QStringLiteral("PRAGMA cache_size=-32000"));
            MainData().exec(QStringLiteral("PRAGMA temp_store=MEMORY"));
            MainData().exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
            MainData().exec(QStringLiteral("PRAGMA wal_autocheckpoint=16384"));
            MainData().exec(QStringLiteral("PRAGMA journal_size_limit=16777216"));
        }
        m_index.reset();
    }
    if (m_index && m_index->loaded())
        return true;
    if (!m_tokenizer.loadFiles(m_dir, error))
        return false;
    const ConnectionSettings &c = MainData().settings();
    const QString bank = c.server ? QStringLiteral("pg:%1:%2/%3").arg(c.host).arg(c.port).arg(c.database)
                                  : QStringLiteral("file:") + QFileInfo(c.sqlitePath).canonicalFilePath();
    m_identity = MinHasher::parameters() ^ (m_tokenizer.fingerprint() * 0x9e3779b97f4a7c15ULL)
                 ^ stableHash(bank.toUtf8(), 7);
    m_index = std::make_unique<SimilarityIndex>(m_identity);
    QString why;
    bool loaded = m_index->load(m_dir, &why) == SimilarityIndex::Load::Ok;
    reportPhase("index loaded");
    // An index is written before the pairs of its first pass: until that pass has stored them and
    // cleared the flags, the bank's flags and pairs do not match the index.
    if (loaded && QFileInfo::exists(unsettledPath())) {
        loaded = false;
        why = QStringLiteral("上次建立索引后比对未完成");
    }
    if (loaded)
        return true;
    report->indexNote = why;
    // An index whose first pass did not finish is not used by the next pass either.
    struct Settling
    {
        std::unique_ptr<SimilarityIndex> &index;
        bool done = false;
        ~Settling()
        {
            if (!done)
                index.reset();
        }
    } settling{m_index};
    if (!rebuild(report, error))
        return false;
    settling.done = true;
    return true;
}

QString DupScanner::unsettledPath() const
{
    return m_dir + QStringLiteral("dupscan.unsettled");
}

bool DupScanner::rebuild(Report *report, QString *error)
{
    report->rebuilt = true;
    SimilarityIndex::Build build;
    struct Flagged
    {
        uint32_t slot;
        qint64 uptime;
        qint64 rowid;
        qint64 version;
    };
    std::vector<Flagged> flagged;
    // When the bank holds no pairs yet, none of the questions handled has earlier pairs to
    // remove: every pair the run writes names questions it has handled already.
    const bool earlierPairs
        = MainData().scalar(QStringLiteral("select count(*) from (select 1 from kx_qcm limit 1) t")).toInt() > 0;
    // A first run cut short has stored the pairs of some questions and cleared their flags; the
    // pairs of the others and its partner limits are missing: this run handles every question,
    // replacing all of that run's pairs.
    const bool redoAll = QFileInfo::exists(unsettledPath());
    m_readVersion = dataVersion();
    // SQLite reads the table in its own order in one pass (a forward-only read streams). The
    // server is read in its own order too, through a cursor 5000 rows a fetch, so the client
    // never holds the whole table and the server does not go to the rows along the key index.
    const bool server = MainData().engine() == Engine::Postgres;
    struct ReadTransaction
    {
        bool open = false;
        ~ReadTransaction()
        {
            if (open)
                MainData().db().rollback();
        }
    } reading;
    if (server) {
        QSqlDatabase db = MainData().db();
        if (!db.transaction())
            throw DbError::from(db.lastError());
        reading.open = true;
        QSqlQuery declare(db);
        if (!declare.exec(QStringLiteral("declare dupscan_bank no scroll cursor for "
                                         "select gid, question, iscompare, uptime, xmin::text::bigint from kx_question")))
            throw DbError::from(declare.lastError());
    }
    while (true) {
        if (stopRequested())
            return false;
        QSqlQuery q(MainData().db());
        if (server) {
            if (!q.exec(QStringLiteral("fetch forward 5000 from dupscan_bank")))
                throw DbError::from(q.lastError());
        } else {
            q = MainData().query(QStringLiteral("select gid, question, iscompare, uptime, rowid from kx_question"));
        }
        int rows = 0;
        // Rows are read here while a worker turns the previous batch into tokens.
        std::vector<ReadRow> batch;
        std::future<std::vector<std::vector<uint32_t>>> tokenizing;
        std::vector<ReadRow> inFlight;
        const auto takeTokens = [&] {
            if (!tokenizing.valid())
                return;
            const std::vector<std::vector<uint32_t>> done = tokenizing.get();
            for (size_t i = 0; i < inFlight.size(); ++i) {
                const ReadRow &r = inFlight[i];
                const uint32_t slot = uint32_t(build.size());
                build.add(r.gid, done[i], nullptr);
                if (r.flagged)
                    flagged.push_back({slot, r.uptime, r.rowid, r.version});
            }
            inFlight.clear();
        };
        const auto handOver = [&] {
            takeTokens();
            inFlight.swap(batch);
            tokenizing = std::async(std::launch::async, [this, rowsToDo = &inFlight] {
                std::vector<std::vector<uint32_t>> out(rowsToDo->size());
                for (size_t i = 0; i < rowsToDo->size(); ++i)
                    m_tokenizer.tokens(StoredPlainText((*rowsToDo)[i].body), out[i]);
                return out;
            });
        };
        while (q.next()) {
            ++rows;
            const bool isFlagged = redoAll || q.value(2).toInt() == 1;
            QByteArray body = q.value(1).toByteArray();
            const qint64 version = server ? q.value(4).toLongLong() : isFlagged ? bodyKey(body) : 0;
            batch.push_back({q.value(0).toString().toUtf8(), std::move(body), isFlagged, timeKey(q.value(3)),
                             server ? -1 : q.value(4).toLongLong(), version});
            if (batch.size() == 2048) {
                handOver();
                if (stopRequested()) {
                    takeTokens();
                    return false;
                }
            }
        }
        handOver();
        takeTokens();
        if (rows == 0 || !server)
            break;
    }
    if (server) {
        reading.open = false;
        MainData().db().rollback(); // closes the cursor; nothing was written
    }
    reportPhase("bank read");
    // The order in which ties are settled: by the questions' keys, not by the slots, which follow
    // the order the bank returned its rows in.
    std::vector<uint64_t> order(build.size());
    for (size_t d = 0; d < build.size(); ++d)
        order[d] = stableHash(build.gid(d));
    // Signatures once the bank's frequent tokens are known.
    build.frequent = MinHasher::frequentTokens(build.tokenOffsets, build.tokens);
    const uint64_t *frequent = build.frequent.empty() ? nullptr : build.frequent.data();
    std::vector<uint32_t> keyedDocs;
    for (size_t d = 0; d < build.size(); ++d)
        if (build.tokenOffsets[d + 1] > build.tokenOffsets[d])
            keyedDocs.push_back(uint32_t(d));
    build.keys.assign(keyedDocs.size() * IndexBands, 0);
    onThreads(m_threads, keyedDocs.size(), [&](size_t from, size_t to) {
        BandKeys k;
        for (size_t i = from; i < to; ++i) {
            if ((i & 16383) == 0 && stopRequested())
                return;
            const uint32_t d = keyedDocs[i];
            m_hasher.bandKeys(build.tokens.data() + build.tokenOffsets[d], build.tokenOffsets[d + 1] - build.tokenOffsets[d], k,
                              frequent);
            std::copy(k.begin(), k.end(), build.keys.begin() + qsizetype(i * IndexBands));
        }
    });
    keyedDocs = {};
    if (stopRequested())
        return false;
    reportPhase("signatures");
    std::vector<bool> isFlagged(build.size(), false);
    for (const Flagged &f : flagged)
        isFlagged[f.slot] = true;

    // Every question keeps its best partners as they are found, so a bank of near-identical
    // questions (drills made from one template) holds a bounded list per question instead of all
    // its pairs. In a crowded run (many questions sharing one band key) each question is compared
    // with its next neighbours of the run only: the other bands bring it other neighbours, and the
    // work stays in proportion to the bank.
    const unsigned threads = m_threads;
    BestPartners best(build.size(), &order);
    std::vector<uint64_t> checks(threads, 0);
    std::vector<std::vector<uint32_t>> crowd(threads);
    const auto compare = [&](unsigned worker, uint32_t a, uint32_t b) {
        ++checks[worker];
        if (!isFlagged[a] && !isFlagged[b])
            return;
        const size_t na = build.tokenOffsets[a + 1] - build.tokenOffsets[a];
        const size_t nb = build.tokenOffsets[b + 1] - build.tokenOffsets[b];
        const int bound = TextTokenizer::similarityBound(na, nb);
        if (bound < MinSimilarity || !best.wanted(a, b, bound))
            return;
        const int xsd = TextTokenizer::similarity(build.tokens.data() + build.tokenOffsets[a], na,
                                                  build.tokens.data() + build.tokenOffsets[b], nb);
        if (xsd >= MinSimilarity)
            best.offer(a, b, xsd);
    };
    const auto group = [&](unsigned worker, int band, const uint32_t *docs, size_t n) {
        if (n > MaxRun)
            return;
        if (n <= CrowdedRun) {
            for (size_t i = 0; i < n; ++i)
                for (size_t j = i + 1; j < n; ++j)
                    compare(worker, docs[i], docs[j]);
            return;
        }
        // Each band reaches other distances along the run, so a question of a crowd meets up to
        // IndexBands * CrowdReach others of it over all the bands. Neighbours along the questions'
        // order, so the same questions meet whatever the slots.
        std::vector<uint32_t> &run = crowd[worker];
        run.assign(docs, docs + n);
        std::sort(run.begin(), run.end(), [&](uint32_t x, uint32_t y) { return order[x] != order[y] ? order[x] < order[y] : x < y; });
        for (size_t k = 0; k < CrowdReach; ++k) {
            const size_t distance = 1 + (size_t(band) * CrowdReach + k) % (n - 1);
            for (size_t i = 0; i < n; ++i)
                compare(worker, run[i], run[(i + distance) % n]);
        }
    };
    // The pairs are stored in chunks of the flagged questions in key order: each chunk's rows then
    // go to the end of the pairs' key and first-question indexes instead of all over them, which
    // is what made a bank of drills slow to store. The flags are cleared afterwards in the bank's
    // own order, page after page.
    std::vector<uint32_t> byKey(flagged.size());
    for (size_t i = 0; i < byKey.size(); ++i)
        byKey[i] = uint32_t(i);
    std::sort(byKey.begin(), byKey.end(), [&](uint32_t x, uint32_t y) {
        const QByteArrayView gx = build.gid(flagged[x].slot), gy = build.gid(flagged[y].slot);
        return std::lexicographical_compare(gx.begin(), gx.end(), gy.begin(), gy.end(),
                                            [](char c, char d) { return uchar(c) < uchar(d); });
    });
    // The keys of the new base stay at hand while its pairs are stored and its flags cleared:
    // a drill has its partners all over the base, and reading each key from the file was most of
    // the work of storing them.
    struct KeptKeys
    {
        DupScanner *scanner;
        ~KeptKeys()
        {
            scanner->m_keptGids = {};
            scanner->m_keptGidOffsets = {};
        }
    } kept{this};
    m_keptGids = build.gidBlob;
    m_keptGidOffsets = build.gidOffsets;
    {
        QSaveFile mark(unsettledPath());
        if (!mark.open(QIODevice::WriteOnly) || !mark.commit()) {
            *error = QStringLiteral("无法写入 ") + unsettledPath() + QStringLiteral(": ") + mark.errorString();
            return false;
        }
    }
    if (!m_index->writeBase(m_dir, build, group, threads, [] { return stopRequested(); }, error))
        return false;
    reportPhase("index written");
    std::vector<Pair> pairs = best.take();
    if (qEnvironmentVariableIsSet("DUPSCAN_STATS")) {
        uint64_t total = 0;
        for (const uint64_t c : checks)
            total += c;
        fprintf(stderr, "candidate checks %llu, pairs %zu\n", (unsigned long long)total, pairs.size());
    }
    capPartners(pairs, &order);
    order = {};

    // The flagged questions in chunks in key order; a pair is written with the later of its flagged
    // questions, after both have had their earlier pairs removed, the later one first, so the
    // first-question index grows at its end. A run stopped in between leaves the mark that makes
    // the next run handle every question again.
    std::vector<int> chunkOf(m_index->slotCount(), -1);
    for (size_t i = 0; i < byKey.size(); ++i)
        chunkOf[flagged[byKey[i]].slot] = int(i / size_t(m_batch));
    std::sort(pairs.begin(), pairs.end(), [&](const Pair &x, const Pair &y) {
        return std::max(chunkOf[x.a], chunkOf[x.b]) < std::max(chunkOf[y.a], chunkOf[y.b]);
    });
    size_t next = 0;
    for (size_t start = 0; start < byKey.size(); start += size_t(m_batch)) {
        if (stopRequested())
            return false;
        const int chunk = int(start / size_t(m_batch));
        std::vector<Handled> rows;
        const size_t end = std::min(byKey.size(), start + size_t(m_batch));
        for (size_t i = start; i < end; ++i) {
            const Flagged &f = flagged[byKey[i]];
            rows.push_back({f.slot, QString::fromUtf8(slotGid(f.slot)), f.uptime, f.rowid, f.version});
        }
        std::vector<Pair> mine;
        while (next < pairs.size() && std::max(chunkOf[pairs[next].a], chunkOf[pairs[next].b]) == chunk)
            mine.push_back(pairs[next++]);
        if (m_beforeWrite)
            m_beforeWrite();
        WriteTransaction tx(MainData());
        // While the transaction holds the write lock no question can go; when no other connection
        // has written since the bank was read (SQLite counts that), none has gone.
        if (m_readVersion < 0 || dataVersion() != m_readVersion)
            dropVanished(mine, rows);
        if (m_index->failed())
            return false;
        writePairs(rows, mine, earlierPairs);
        tx.commit();
        if (!m_index->flushLog(error))
            return false;
        report->pairs += int(mine.size());
    }
    pairs = {};
    chunkOf = {};
    byKey = {};
    reportPhase("pairs stored");
    for (size_t start = 0; start < flagged.size(); start += size_t(m_batch)) {
        if (stopRequested())
            return false;
        std::vector<Handled> rows;
        const size_t end = std::min(flagged.size(), start + size_t(m_batch));
        for (size_t i = start; i < end; ++i) {
            const Flagged &f = flagged[i];
            rows.push_back({f.slot, QString::fromUtf8(slotGid(f.slot)), f.uptime, f.rowid, f.version});
        }
        WriteTransaction tx(MainData());
        clearFlags(rows);
        tx.commit();
        report->handled += int(rows.size());
    }
    if (!QFile::remove(unsettledPath()) && QFileInfo::exists(unsettledPath())) {
        *error = QStringLiteral("无法删除 ") + unsettledPath();
        return false;
    }
    // On a server, clearing the flags of much of the bank leaves as many dead row versions and
    // statistics that still show most questions flagged; until the server's own upkeep comes
    // round, every later pass would read the table the slow way. (A login that does not own the
    // table gets a warning, not an error; a failure here loses nothing.)
    reportPhase("flags cleared");
    if (server && flagged.size() >= 10000 && flagged.size() * 10 >= m_index->slotCount()) {
        QSqlQuery vacuum(MainData().db());
        vacuum.exec(QStringLiteral("vacuum analyze kx_question"));
        reportPhase("vacuumed");
    }
    return true;
}

bool DupScanner::incremental(Report *report, QString *error)
{
    // The ids of the flagged questions first, through the flag's index, then their rows by key a
    // batch at a time. (Paging along the key with the flag as a filter lets a server walk the
    // whole key index when few questions are flagged.) Questions flagged meanwhile wait for
    // the next pass.
    QStringList flaggedIds;
    {
        QSqlQuery q = MainData().query(QStringLiteral("select gid from kx_question where iscompare=1"));
        while (q.next())
            flaggedIds << q.value(0).toString();
    }
    flaggedIds.sort();
    std::vector<uint32_t> cands, other;
    const bool server = MainData().engine() == Engine::Postgres;
    // The pairs this pass has stored, by the hashes of their two ids, and those of each question:
    // a later batch replaces the pairs of its questions, ones stored by an earlier batch included,
    // so the count reported is the count of rows left.
    std::unordered_set<uint64_t> stored;
    std::unordered_map<uint64_t, std::vector<uint64_t>> storedOf;
    for (qsizetype start = 0; start < flaggedIds.size(); start += m_batch) {
        if (stopRequested())
            return false;
        m_readVersion = dataVersion();
        QVariantMap params;
        const QString list = inList(flaggedIds.mid(start, m_batch), params);
        QSqlQuery q = MainData().query(QStringLiteral("select gid, question, uptime, %1 from kx_question where gid in %2 and iscompare=1")
                                           .arg(server ? QStringLiteral("-1, xmin::text::bigint") : QStringLiteral("rowid, 0"), list),
                                       params);
        struct Read
        {
            Handled row;
            std::vector<uint32_t> tokens;
            BandKeys keys;
        };
        std::vector<Read> read;
        while (q.next()) {
            read.push_back({{0, q.value(0).toString(), timeKey(q.value(2)), q.value(3).toLongLong(),
                             versionKey(q.value(server ? 4 : 1), server)},
                            {},
                            {}});
            tokenize(q.value(1).toByteArray(), read.back().tokens, read.back().keys);
        }
        q.finish();
        // In key order, whatever order the rows came in, so every run gives the same slots.
        std::sort(read.begin(), read.end(), [](const Read &x, const Read &y) { return x.row.gid < y.row.gid; });
        std::vector<Handled> rows;
        std::vector<std::vector<uint32_t>> tokens;
        std::vector<BandKeys> keys;
        for (Read &r : read) {
            rows.push_back(std::move(r.row));
            tokens.push_back(std::move(r.tokens));
            keys.push_back(r.keys);
        }
        read = {};
        if (rows.empty())
            continue;
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i].slot = m_index->add(rows[i].gid.toUtf8(), tokens[i], &keys[i]);
        // Each question's candidates, those sharing the most bands first, up to MaxChecks; each
        // keeps its best partners.
        BestPartners best(rows.size());
        std::vector<std::pair<uint32_t, uint32_t>> ranked; // (shared bands, slot)
        for (size_t i = 0; i < rows.size(); ++i) {
            if (tokens[i].empty())
                continue;
            cands.clear();
            m_index->candidates(keys[i], cands);
            std::sort(cands.begin(), cands.end());
            ranked.clear();
            for (size_t k = 0; k < cands.size();) {
                size_t e = k;
                while (e < cands.size() && cands[e] == cands[k])
                    ++e;
                ranked.push_back({uint32_t(e - k), cands[k]});
                k = e;
            }
            if (ranked.size() > MaxChecks) {
                std::partial_sort(ranked.begin(), ranked.begin() + MaxChecks, ranked.end(),
                                  [](const auto &x, const auto &y) { return x.first != y.first ? x.first > y.first : x.second < y.second; });
                ranked.resize(MaxChecks);
            }
            const uint32_t self = rows[i].slot;
            for (const auto &[shared, c] : ranked) {
                if (c == self || !m_index->alive(c))
                    continue;
                const int bound = TextTokenizer::similarityBound(tokens[i].size(), m_index->tokenCount(c));
                if (bound < MinSimilarity || !best.wanted(uint32_t(i), bound))
                    continue;
                m_index->tokensOf(c, other);
                const int xsd = TextTokenizer::similarity(tokens[i].data(), tokens[i].size(), other.data(), other.size());
                if (xsd >= MinSimilarity)
                    best.offerOne(uint32_t(i), c, xsd);
            }
        }
        std::vector<Pair> pairs = best.take([&](uint32_t i) { return rows[i].slot; });
        capPartners(pairs);
        dropVanished(pairs, rows);
        // Nothing is written from an index that could not be read whole.
        if (m_index->failed())
            return false;
        writeChunk(rows, pairs, true);
        if (!m_index->flushLog(error))
            return false;
        for (const Handled &h : rows) {
            const auto it = storedOf.find(stableHash(h.gid.toUtf8()));
            if (it == storedOf.end())
                continue;
            for (const uint64_t key : it->second)
                stored.erase(key);
            storedOf.erase(it);
        }
        for (const Pair &p : pairs) {
            const uint64_t ha = stableHash(m_index->gid(p.a)), hb = stableHash(m_index->gid(p.b));
            const uint64_t both[2] = {std::min(ha, hb), std::max(ha, hb)};
            const uint64_t key = stableHash(QByteArrayView(reinterpret_cast<const char *>(both), sizeof both));
            if (stored.insert(key).second) {
                storedOf[ha].push_back(key);
                storedOf[hb].push_back(key);
            }
        }
        report->handled += int(rows.size());
        report->pairs = int(stored.size());
    }
    return true;
}

QByteArray DupScanner::slotGid(uint32_t slot) const
{
    if (size_t(slot) + 1 < m_keptGidOffsets.size())
        return m_keptGids.sliced(m_keptGidOffsets[slot], m_keptGidOffsets[slot + 1] - m_keptGidOffsets[slot]);
    return m_index->gid(slot);
}

void DupScanner::capPartners(std::vector<Pair> &pairs, const std::vector<uint64_t> *order)
{
    std::unordered_map<uint32_t, int> count;
    for (const Pair &p : pairs) {
        ++count[p.a];
        ++count[p.b];
    }
    bool over = false;
    for (const auto &c : count)
        over = over || c.second > MaxPartners;
    if (!over)
        return;
    // The most similar first; among equals, by their tie (else the slots), so the same pairs are
    // kept in every run.
    const auto tie = [order](const Pair &p) { return order ? pairTie((*order)[p.a], (*order)[p.b]) : 0; };
    std::sort(pairs.begin(), pairs.end(), [&](const Pair &x, const Pair &y) {
        if (x.xsd != y.xsd)
            return x.xsd > y.xsd;
        const uint64_t tx = tie(x), ty = tie(y);
        return tx != ty ? tx < ty : pairKey(x.a, x.b) < pairKey(y.a, y.b);
    });
    count.clear();
    std::vector<Pair> kept;
    for (const Pair &p : pairs) {
        if (count[p.a] >= MaxPartners || count[p.b] >= MaxPartners)
            continue;
        ++count[p.a];
        ++count[p.b];
        kept.push_back(p);
    }
    pairs.swap(kept);
}

void DupScanner::dropVanished(std::vector<Pair> &pairs, const std::vector<Handled> &rows)
{
    std::unordered_map<uint32_t, bool> inRows;
    for (const Handled &h : rows)
        inRows[h.slot] = true;
    std::unordered_map<uint32_t, bool> others;
    for (const Pair &p : pairs)
        for (const uint32_t s : {p.a, p.b})
            if (!inRows.count(s))
                others[s] = false;
    if (others.empty())
        return;
    QStringList gids;
    std::unordered_map<QString, uint32_t> slotOf;
    for (const auto &o : others) {
        const QString g = QString::fromUtf8(slotGid(o.first));
        gids << g;
        slotOf[g] = o.first;
    }
    forSlices(gids, [&](const QStringList &slice) {
        QVariantMap params;
        const QString list = inList(slice, params);
        QSqlQuery q = MainData().query(QStringLiteral("select gid from kx_question where gid in ") + list, params);
        while (q.next()) {
            const auto it = slotOf.find(q.value(0).toString());
            if (it != slotOf.end())
                others[it->second] = true;
        }
    });
    for (const auto &o : others)
        if (!o.second)
            m_index->remove(o.first);
    std::erase_if(pairs, [&](const Pair &p) {
        const auto a = others.find(p.a), b = others.find(p.b);
        return (a != others.end() && !a->second) || (b != others.end() && !b->second);
    });
}

void DupScanner::writeChunk(const std::vector<Handled> &rows, const std::vector<Pair> &pairs, bool replacePairs)
{
    if (m_beforeWrite)
        m_beforeWrite();
    WriteTransaction tx(MainData());
    writePairs(rows, pairs, replacePairs);
    clearFlags(rows);
    tx.commit();
}

void DupScanner::writePairs(const std::vector<Handled> &rows, const std::vector<Pair> &pairs, bool replacePairs)
{
    TMainData &data = MainData();
    if (replacePairs) {
        QStringList gids;
        for (const Handled &h : rows)
            gids << h.gid;
        // In key order, so the statements walk the key index forwards.
        gids.sort();
        forSlices(gids, [&](const QStringList &slice) {
            QVariantMap params;
            const QString list = inList(slice, params);
            data.exec(QStringLiteral("delete from kx_qcm where gida in ") + list, params);
            data.exec(QStringLiteral("delete from kx_qcm where gidb in ") + list, params);
        });
    }
    if (!pairs.empty()) {
        // Many rows a statement: a bank of drills stores tens of partners for every question.
        constexpr size_t RowsPerStatement = 100;
        const QVariant now = TMainData::bindTime(Clock::nowSeconds());
        QSqlQuery full(data.db()), rest(data.db());
        const auto prepare = [&](QSqlQuery &q, size_t rows) {
            QString sql = QStringLiteral("insert into kx_qcm(gid,gida,gidb,xsd,lrsj) values");
            for (size_t r = 0; r < rows; ++r)
                sql += r ? QStringLiteral(",(?,?,?,?,?)") : QStringLiteral("(?,?,?,?,?)");
            if (!q.prepare(sql))
                throw DbError::from(q.lastError(), sql);
        };
        // Rows in the order of their keys and of gida, with the keys of the chunk sorted too: the
        // inserts then walk the table's key index and the gida index forwards instead of dirtying
        // pages all over them, which is what made a bank of drills slow to write.
        struct Row
        {
            QString a, b;
            int xsd;
        };
        // Each key read from the index once: a drill has its partners in every pair of its chunk.
        std::unordered_map<uint32_t, QString> gidOf;
        for (const Handled &h : rows)
            gidOf.emplace(h.slot, h.gid);
        const auto gid = [&](uint32_t slot) -> const QString & {
            auto it = gidOf.find(slot);
            if (it == gidOf.end())
                it = gidOf.emplace(slot, QString::fromUtf8(slotGid(slot))).first;
            return it->second;
        };
        std::vector<Row> ordered;
        ordered.reserve(pairs.size());
        // The greater key first: a first run stores its chunks in key order, so that column's
        // index grows at its end.
        for (const Pair &p : pairs) {
            const QString &x = gid(p.a), &y = gid(p.b);
            ordered.push_back(x < y ? Row{y, x, p.xsd} : Row{x, y, p.xsd});
        }
        std::sort(ordered.begin(), ordered.end(), [](const Row &x, const Row &y) { return x.a < y.a || (x.a == y.a && x.b < y.b); });
        const QStringList keys = risingIds(ordered.size());
        for (size_t start = 0; start < ordered.size(); start += RowsPerStatement) {
            const size_t rows = std::min(RowsPerStatement, ordered.size() - start);
            QSqlQuery &insert = rows == RowsPerStatement ? full : rest;
            if (rows != RowsPerStatement || start == 0)
                prepare(insert, rows);
            int k = 0;
            for (size_t i = start; i < start + rows; ++i) {
                const Row &r = ordered[i];
                insert.bindValue(k++, keys.at(qsizetype(i)));
                insert.bindValue(k++, r.a);
                insert.bindValue(k++, r.b);
                insert.bindValue(k++, r.xsd);
                insert.bindValue(k++, now);
            }
            if (!insert.exec())
                throw DbError::from(insert.lastError());
        }
    }
}

void DupScanner::clearFlags(const std::vector<Handled> &rows)
{
    TMainData &data = MainData();
    QStringList gids;
    std::unordered_map<QString, const Handled *> handledOf;
    for (const Handled &h : rows) {
        gids << h.gid;
        handledOf[h.gid] = &h;
    }
    gids.sort();
    // A question saved again since it was read keeps its flag: its new text is compared next time.
    const bool server = data.engine() == Engine::Postgres;
    if (!server && std::all_of(rows.begin(), rows.end(), [](const Handled &h) { return h.rowid >= 0; })) {
        // SQLite: by row number, in table order, so the rows are visited page after page
        // instead of through the key index; a row whose number now holds another question is
        // left alone. When no other connection has written to the bank since the rows were
        // read (the transaction holds the write lock, so none can now), they hold what was read.
        const bool untouched = m_readVersion >= 0 && dataVersion() == m_readVersion;
        std::vector<const Handled *> byRow;
        for (const Handled &h : rows)
            byRow.push_back(&h);
        std::sort(byRow.begin(), byRow.end(), [](const Handled *x, const Handled *y) { return x->rowid < y->rowid; });
        for (size_t i = 0; i < byRow.size(); i += SliceSize) {
            const size_t end = std::min(byRow.size(), i + SliceSize);
            QJsonArray numbers;
            std::unordered_map<qint64, const Handled *> expected;
            for (size_t k = i; k < end; ++k) {
                numbers.append(byRow[k]->rowid);
                expected[byRow[k]->rowid] = byRow[k];
            }
            const QVariantMap params{{QStringLiteral("keys"), QString::fromUtf8(QJsonDocument(numbers).toJson(QJsonDocument::Compact))}};
            if (untouched) {
                data.exec(QStringLiteral("update kx_question set iscompare=0 where rowid in (select value from json_each(:keys)) "
                                         "and iscompare=1"),
                          params);
                continue;
            }
            QSqlQuery q = data.query(QStringLiteral("select rowid, gid, uptime, iscompare, question from kx_question "
                                                    "where rowid in (select value from json_each(:keys))"),
                                     params);
            QJsonArray unchanged;
            while (q.next()) {
                const auto it = expected.find(q.value(0).toLongLong());
                if (it != expected.end() && q.value(3).toInt() == 1 && q.value(1).toString() == it->second->gid
                    && timeKey(q.value(2)) == it->second->uptime && versionKey(q.value(4), false) == it->second->version)
                    unchanged.append(it->first);
            }
            if (!unchanged.isEmpty())
                data.exec(QStringLiteral("update kx_question set iscompare=0 where rowid in (select value from json_each(:keys))"),
                          {{QStringLiteral("keys"), QString::fromUtf8(QJsonDocument(unchanged).toJson(QJsonDocument::Compact))}});
        }
        return;
    }
    QStringList unchanged;
    forSlices(gids, [&](const QStringList &slice) {
        QVariantMap params;
        const QString list = inList(slice, params);
        // By key only: a condition on the flag would let the flag's index (most of a new bank)
        // drive the lookup.
        QSqlQuery q = data.query(QStringLiteral("select gid, uptime, iscompare, ") + versionColumn(server)
                                     + QStringLiteral(" from kx_question where gid in ") + list
                                     + (server ? QStringLiteral(" for update") : QString()),
                                 params);
        while (q.next()) {
            const QString g = q.value(0).toString();
            const auto it = handledOf.find(g);
            if (q.value(2).toInt() == 1 && it != handledOf.end() && it->second->uptime == timeKey(q.value(1))
                && it->second->version == versionKey(q.value(3), server))
                unchanged << g;
        }
    });
    unchanged.sort();
    forSlices(unchanged, [&](const QStringList &slice) {
        QVariantMap params;
        const QString list = inList(slice, params);
        data.exec(QStringLiteral("update kx_question set iscompare=0 where gid in ") + list, params);
    });
}

bool DupScanner::sweep(Report *report, QString *error)
{
    report->swept = true;
    std::vector<uint64_t> bank;
    QStringList unindexed;
    // Not a null string: that would be bound as NULL.
    QString last = QStringLiteral("");
    while (true) {
        if (stopRequested())
            return false;
        const bool server = MainData().engine() == Engine::Postgres;
        QSqlQuery q = MainData().query(
            server ? QStringLiteral("select gid, iscompare from kx_question where gid > :last order by gid limit 20000")
                   : QStringLiteral("select gid, iscompare from kx_question where :last=:last"),
            {{QStringLiteral("last"), last}});
        int rows = 0;
        while (q.next()) {
            ++rows;
            last = q.value(0).toString();
            const QByteArray g = last.toUtf8();
            bank.push_back(stableHash(g));
            // Flagged questions are the next pass's work; the others enter the index unpaired.
            if (q.value(1).toInt() != 1 && m_index->find(g) < 0)
                unindexed << last;
        }
        if (rows == 0 || !server)
            break;
    }
    std::sort(bank.begin(), bank.end());
    for (uint32_t s = 0; s < m_index->slotCount(); ++s)
        if (m_index->alive(s) && !std::binary_search(bank.begin(), bank.end(), stableHash(m_index->gid(s))))
            m_index->remove(s);
    std::vector<uint32_t> tokens;
    BandKeys keys;
    forSlices(unindexed, [&](const QStringList &slice) {
        QVariantMap params;
        const QString list = inList(slice, params);
        QSqlQuery q = MainData().query(QStringLiteral("select gid, question from kx_question where gid in ") + list, params);
        while (q.next()) {
            tokenize(q.value(1).toByteArray(), tokens, keys);
            m_index->add(q.value(0).toString().toUtf8(), tokens, &keys);
        }
    });
    return m_index->flushLog(error);
}

bool DupScanner::compact(Report *report, QString *error)
{
    report->compacted = true;
    SimilarityIndex::Build build;
    if (const uint64_t *f = m_index->frequent())
        build.frequent.assign(f, f + FrequentBits / 64);
    const uint64_t *frequent = build.frequent.empty() ? nullptr : build.frequent.data();
    std::vector<uint32_t> tokens;
    BandKeys keys;
    for (uint32_t s = 0; s < m_index->slotCount(); ++s) {
        if (!m_index->alive(s))
            continue;
        m_index->tokensOf(s, tokens);
        if (!tokens.empty())
            m_hasher.bandKeys(tokens.data(), tokens.size(), keys, frequent);
        build.add(m_index->gid(s), tokens, &keys);
    }
    if (m_index->failed())
        return false;
    return m_index->writeBase(m_dir, build, {}, m_threads, [] { return stopRequested(); }, error);
}

} // namespace lv
