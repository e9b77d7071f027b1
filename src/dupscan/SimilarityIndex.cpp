/*
 * Keeps the questions' token sets and MinHash band keys for duplicate search in two files: a base
 * written once by writeBase and read on demand with pread, and an append-only log of add and
 * remove records that load replays on top of it. The base holds key offsets and bytes, token
 * offsets and tokens, a table of (key hash, slot) sorted for find, and one sorted (band key << 32
 * | slot) table per band for candidates. Sparse fence keys read during mapBase's checksum pass let
 * both lookups read one block first instead of searching the file. Questions added after the base
 * live in memory as delta slots numbered after the base slots; add and remove queue log records in
 * m_pendingLog, and only flushLog appends them to disk.
 */
#include "dupscan/SimilarityIndex.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unordered_map>

#include <cerrno>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv {
namespace {

// File tags compared byte for byte by mapBase for the base and by replayLog for the log; any other
// file is refused.
constexpr char BaseMagic[8] = {'L', 'V', 'D', 'U', 'P', 'I', 'X', '1'};
constexpr char LogMagic[8] = {'L', 'V', 'D', 'U', 'P', 'L', 'G', '2'};
// mapBase refuses a base whose header carries another value, so a layout change forces a rebuild.
constexpr uint32_t FormatVersion = 3;
constexpr uint32_t RecordAdd = 1;
constexpr uint32_t RecordRemove = 2;
// Upper bound on a log record's payload length; replayLog stops at a record that claims more, and
// the same bound limits its token count to MaxRecord / 4.
constexpr uint32_t MaxRecord = 4 * 1024 * 1024;
// Longer question keys are cut to this length by Build::add and add, and mapBase rejects a base
// slot whose key is longer.
constexpr int MaxGid = 1024;

// Xor-shift and odd-multiplier steps, each invertible, so distinct inputs give distinct outputs;
// it mixes stableHash results, band keys and the final checksum.
inline uint64_t mix64(uint64_t x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

// Adds a fixed step to state and returns a mixed value; from the same starting state the sequence
// is always the same, so MinHasher draws identical coefficients in every process.
inline uint64_t splitmix(uint64_t &state)
{
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Checksum of a stream of 8-byte words, kept in four lanes (word i goes to lane i % 4) so that
// the multiplications of neighbouring words do not wait for each other.
struct Checksum
{
    // Fixed starting lanes, so the same stream of words always gives the same checksum.
    uint64_t lane[4] = {0x243f6a8885a308d3ULL, 0x13198a2e03707344ULL, 0xa4093822299f31d0ULL, 0x082efa98ec4e6c89ULL};
    uint64_t count = 0;
    static uint64_t step(uint64_t x, uint64_t w)
    {
        x ^= w * 0x9fb21c651e98df25ULL;
        return ((x << 29) | (x >> 35)) * 0x87c37b91114253d5ULL;
    }
    // Gives the same result as feeding the words one by one, however the stream is split over
    // calls. Example: with count = 6 and n = 5, the first loop puts words 0 and 1 into lanes 2 and
    // 3; no whole block of four remains, so the last loop puts words 2 to 4 into lanes 0, 1 and 2.
    void words(const uint64_t *w, size_t n)
    {
        size_t i = 0;
        for (; i < n && (count + i) % 4 != 0; ++i)
            lane[(count + i) % 4] = step(lane[(count + i) % 4], w[i]);
        uint64_t a = lane[0], b = lane[1], c = lane[2], d = lane[3];
        for (; i + 4 <= n; i += 4) {
            a = step(a, w[i]);
            b = step(b, w[i + 1]);
            c = step(c, w[i + 2]);
            d = step(d, w[i + 3]);
        }
        lane[0] = a;
        lane[1] = b;
        lane[2] = c;
        lane[3] = d;
        for (; i < n; ++i)
            lane[(count + i) % 4] = step(lane[(count + i) % 4], w[i]);
        count += n;
    }
    // A trailing part shorter than a word is zero-padded into one more word; recordSum puts the
    // payload length in its first word, so payloads that differ only by trailing zero bytes still
    // sum differently.
    void bytes(const char *p, size_t n)
    {
        size_t whole = n / 8;
        std::vector<uint64_t> tmp(whole);
        if (whole)
            std::memcpy(tmp.data(), p, whole * 8);
        words(tmp.data(), whole);
        uint64_t last = 0;
        if (n % 8) {
            std::memcpy(&last, p + whole * 8, n % 8);
            words(&last, 1);
        }
    }
    uint64_t value() const
    {
        // Folds the word count in, so streams of different lengths that leave the same lanes still
        // differ.
        return mix64(mix64(mix64(mix64(lane[0] ^ count) ^ lane[1]) ^ lane[2]) ^ lane[3]);
    }
};

uint64_t recordSum(uint32_t type, const QByteArray &payload)
{
    Checksum c;
    // Type in the high 32 bits and payload length in the low 32, checked together with the
    // payload.
    const uint64_t head = (uint64_t(type) << 32) | uint32_t(payload.size());
    c.words(&head, 1);
    c.bytes(payload.constData(), size_t(payload.size()));
    return c.value();
}

template <class T>
void put(QByteArray &out, T v)
{
    // Native byte order, as get reads it back; a log moved to a machine of the other byte order
    // would not replay.
    out.append(reinterpret_cast<const char *>(&v), sizeof v);
}

template <class T>
bool get(const QByteArray &in, qsizetype &pos, T &v)
{
    // Fails without moving pos when fewer than sizeof v bytes remain, so the caller stops at a
    // cut-off record.
    if (pos + qsizetype(sizeof v) > in.size())
        return false;
    std::memcpy(&v, in.constData() + pos, sizeof v);
    pos += sizeof v;
    return true;
}

// Writes a file in 8-byte aligned sections, checksumming all that follows the header.
class SectionWriter
{
public:
    explicit SectionWriter(QSaveFile &f)
        : m_file(f)
    {
    }
    // Bytes pass through a 1 MB buffer; pos counts every byte given, including those not yet
    // drained.
    bool write(const void *data, size_t n)
    {
        const char *p = static_cast<const char *>(data);
        while (n > 0) {
            const size_t room = m_buffer.size() - m_used;
            const size_t take = std::min(room, n);
            std::memcpy(m_buffer.data() + m_used, p, take);
            m_used += take;
            p += take;
            n -= take;
            m_pos += take;
            if (m_used == m_buffer.size() && !drain())
                return false;
        }
        return true;
    }
    bool align()
    {
        static const char zeros[8] = {};
        // Pads with zeros up to the next multiple of 8: at pos 13 it writes 3 bytes, at pos 16
        // none.
        return write(zeros, (8 - m_pos % 8) % 8);
    }
    bool finish() { return align() && drain(); }
    uint64_t pos() const { return m_pos; }
    uint64_t checksum() const { return m_sum.value(); }

private:
    // Only called with a full buffer, whose size is a multiple of 8, or after align, so m_used is
    // always whole words and every byte written is checksummed.
    bool drain()
    {
        m_sum.words(reinterpret_cast<const uint64_t *>(m_buffer.data()), m_used / 8);
        const bool ok = m_file.write(m_buffer.data(), qint64(m_used)) == qint64(m_used);
        m_used = 0;
        return ok;
    }
    QSaveFile &m_file;
    std::vector<char> m_buffer = std::vector<char>(size_t(1) << 20);
    size_t m_used = 0;
    uint64_t m_pos = 0;
    Checksum m_sum;
};

// Sorts (key << 32 | slot) entries whose slots rise along the vector by their keys, in three
// stable passes of 11 bits: the result is the same as sorting the whole entries.
void sortByKey(std::vector<uint64_t> &v, std::vector<uint64_t> &buffer)
{
    // Three passes of 11, 11 and the top 10 bits cover the 32-bit key; the odd pass count leaves
    // the sorted result back in v after the swaps.
    constexpr int Bits = 11;
    constexpr size_t Buckets = size_t(1) << Bits;
    buffer.resize(v.size());
    // The counts of all three digits are taken in one scan and turned into start positions pass by
    // pass.
    std::vector<size_t> count(Buckets * 3, 0);
    for (const uint64_t e : v) {
        const uint32_t k = uint32_t(e >> 32);
        ++count[k & (Buckets - 1)];
        ++count[Buckets + ((k >> Bits) & (Buckets - 1))];
        ++count[2 * Buckets + (k >> (2 * Bits))];
    }
    for (int pass = 0; pass < 3; ++pass) {
        size_t *c = count.data() + size_t(pass) * Buckets;
        size_t sum = 0;
        for (size_t i = 0; i < Buckets; ++i) {
            const size_t n = c[i];
            c[i] = sum;
            sum += n;
        }
        const int shift = 32 + pass * Bits;
        for (const uint64_t e : v)
            buffer[c[(e >> shift) & (Buckets - 1)]++] = e;
        v.swap(buffer);
    }
}

} // namespace

// Written first as a placeholder and again once the section positions, file size and checksum are
// known; every position is a byte offset from the start of the file.
struct SimilarityIndex::Header
{
    char magic[8];
    uint32_t version;
    uint32_t bands;
    uint64_t identity;
    uint64_t baseId;
    uint64_t docs;
    uint64_t keyed;
    uint64_t gidOffsetsPos;
    uint64_t gidBlobPos;
    uint64_t gidBlobSize;
    uint64_t tokenOffsetsPos;
    uint64_t tokensPos;
    uint64_t tokenCount;
    uint64_t gidIndexPos;
    uint64_t bandsPos;
    uint64_t frequentPos; // FrequentBits / 8 bytes, or 0 for none
    uint64_t fileSize;
    uint64_t checksum;
};
static_assert(sizeof(SimilarityIndex::Header) == 136, "fixed header size");

void reportPhase(const char *what)
{
    // Checked once per process: without DUPSCAN_STATS set, every call returns at once.
    static const bool on = qEnvironmentVariableIsSet("DUPSCAN_STATS");
    if (!on)
        return;
    // Timing starts at the first reported phase, so the times printed are relative to it.
    static QElapsedTimer t;
    if (!t.isValid())
        t.start();
    QFile status(QStringLiteral("/proc/self/status"));
    QByteArray mem;
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM") || line.startsWith("RssAnon") || line.startsWith("RssFile"))
                mem += line.simplified() + ' ';
    struct rusage u = {};
    getrusage(RUSAGE_SELF, &u);
    const long long cpu = (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000LL + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
    std::fprintf(stderr, "%8lld ms (cpu %8lld ms)  %-16s %s\n", (long long)t.elapsed(), cpu, what, mem.constData());
}

// Seeded FNV-1a over the bytes, then mix64; it depends only on the bytes and the seed, so the
// hashes stored in a base's lookup table still match in a later process.
quint64 stableHash(QByteArrayView bytes, quint64 seed)
{
    uint64_t h = 0xcbf29ce484222325ULL ^ seed;
    for (const char c : bytes) {
        h ^= uchar(c);
        h *= 0x100000001b3ULL;
    }
    return mix64(h);
}

MinHasher::MinHasher()
{
    uint64_t state = 0x6c6f7276616e6531ULL;
    for (size_t k = 0; k < m_mul.size(); ++k) {
        // Multipliers are forced odd so each hash t * mul + add is a bijection on 32-bit values.
        m_mul[k] = uint32_t(splitmix(state)) | 1u;
        m_add[k] = uint32_t(splitmix(state));
    }
}

quint64 MinHasher::parameters()
{
    // Depends only on IndexBands and IndexRows, so changing either yields a different value.
    return mix64((uint64_t(IndexBands) << 40) ^ (uint64_t(IndexRows) << 20) ^ 0x6c6f7276616e6531ULL ^ 2);
}

FrequentSet MinHasher::frequentTokens(const std::vector<uint32_t> &offsets, const std::vector<uint32_t> &tokens)
{
    const size_t docs = offsets.empty() ? 0 : offsets.size() - 1;
    // A token value counts as frequent when its occurrences exceed max(200, docs / 500): a bank of
    // 1,000,000 documents gives 2,000. If the whole token list is no longer than that, no value
    // can exceed it and the set stays empty.
    const size_t threshold = std::max<size_t>(200, docs / 500);
    if (tokens.size() <= threshold)
        return {};
    // A small bank is counted in a table of the values it holds rather than of all 16 M values.
    if (tokens.size() < FrequentBits / 64) {
        std::unordered_map<uint32_t, uint32_t> counts;
        for (const uint32_t t : tokens)
            ++counts[t & (FrequentBits - 1)];
        FrequentSet bits;
        for (const auto &[v, n] : counts) {
            if (n > threshold) {
                // The set is sized only when a frequent value turns up, so a bank without one
                // returns an empty set, which bandKeys treats as none.
                bits.resize(FrequentBits / 64, 0);
                bits[v / 64] |= uint64_t(1) << (v % 64);
            }
        }
        return bits;
    }
    std::vector<uint16_t> df(FrequentBits, 0);
    for (const uint32_t t : tokens) {
        uint16_t &c = df[t & (FrequentBits - 1)];
        // Counters stop at 65535 instead of wrapping.
        c += c < 0xFFFF;
    }
    FrequentSet bits(FrequentBits / 64, 0);
    bool any = false;
    for (uint32_t v = 0; v < FrequentBits; ++v) {
        if (df[v] > threshold) {
            bits[v / 64] |= uint64_t(1) << (v % 64);
            any = true;
        }
    }
    return any ? bits : FrequentSet();
}

void MinHasher::bandKeys(const uint32_t *tokens, size_t n, BandKeys &keys, const uint64_t *frequent) const
{
    constexpr size_t K = IndexBands * IndexRows;
    alignas(32) uint32_t mins[K];
    std::fill(std::begin(mins), std::end(mins), 0xFFFFFFFFu);
    const auto isFrequent = [frequent](uint32_t t) {
        const uint32_t v = t & (FrequentBits - 1);
        return frequent && (frequent[v / 64] >> (v % 64)) & 1;
    };
    // If every token is frequent, rare stays 0 and all tokens are hashed, so a text made only of
    // common words still gets real keys.
    size_t rare = 0;
    for (size_t i = 0; i < n; ++i)
        rare += !isFrequent(tokens[i]);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t t = tokens[i];
        if (rare > 0 && isFrequent(t))
            continue;
        // One affine hash per band row plus an xor-shift; each mins[k] ends as the smallest hash
        // of any token used. Without any token used they all stay 0xFFFFFFFF.
        for (size_t k = 0; k < K; ++k) {
            uint32_t h = t * m_mul[k] + m_add[k];
            h ^= h >> 15;
            mins[k] = h < mins[k] ? h : mins[k];
        }
    }
    // A band's key mixes its rows' minima, seeded by the band number, so two texts share a band
    // key when all the minima of that band agree, apart from hash collisions.
    for (int b = 0; b < IndexBands; ++b) {
        uint64_t x = uint64_t(b) * 0x9e3779b97f4a7c15ULL;
        for (int r = 0; r < IndexRows; ++r)
            x = mix64(x ^ mins[b * IndexRows + r]);
        keys[size_t(b)] = uint32_t(x);
    }
}

void SimilarityIndex::Build::add(QByteArrayView gid, const std::vector<uint32_t> &docTokens, const BandKeys *docKeys)
{
    gidBlob.append(gid.first(std::min<qsizetype>(gid.size(), MaxGid)));
    // Each offset list grows by one end offset per document, so document i spans offsets i to i +
    // 1.
    gidOffsets.push_back(uint32_t(gidBlob.size()));
    tokens.insert(tokens.end(), docTokens.begin(), docTokens.end());
    tokenOffsets.push_back(uint32_t(tokens.size()));
    // Keys are appended only for documents with tokens, so the keyed documents' key sets lie one
    // after another in slot order, as writeBase's keyedSlots walks them.
    if (!docTokens.empty() && docKeys)
        keys.insert(keys.end(), docKeys->begin(), docKeys->end());
}

SimilarityIndex::SimilarityIndex(quint64 identity)
    : m_identity(identity)
{
    // Starts empty and not loaded; load or writeBase fill it.
    reset();
}

SimilarityIndex::~SimilarityIndex()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString SimilarityIndex::basePath(const QString &dir)
{
    // dir is used as a prefix, so it must end with a path separator.
    return dir + QStringLiteral("dupscan.idx");
}

QString SimilarityIndex::logPath(const QString &dir)
{
    return dir + QStringLiteral("dupscan.log");
}

// m_dir, m_baseId and m_identity survive a reset; everything read from the base or log is dropped
// and the file is closed.
void SimilarityIndex::reset()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_readFailed = false;
    m_loaded = false;
    m_baseDocs = 0;
    m_baseKeyed = 0;
    m_gidBlobPos = m_tokensPos = m_gidIndexPos = m_bandsPos = 0;
    m_gidOffsets = {};
    m_tokenOffsets = {};
    m_frequent = {};
    m_gidFence = {};
    m_bandFence = {};
    m_fencesPerBand = 0;
    m_deltaGids.clear();
    m_deltaTokens.clear();
    m_deltaBySlotGid.clear();
    // One empty table per band, so candidates and addDelta can index any band.
    m_deltaBands.assign(IndexBands, {});
    m_deltaPending.assign(IndexBands, {});
    m_dead.clear();
    m_live = 0;
    m_pendingLog.clear();
}

SimilarityIndex::Load SimilarityIndex::load(const QString &dir, QString *why)
{
    // A failed load ends reset and with m_loaded false, so flushLog then discards new records
    // instead of appending them to a log of another base.
    reset();
    m_dir = dir;
    if (!QFileInfo::exists(basePath(dir))) {
        *why = QStringLiteral("索引不存在");
        return Load::Missing;
    }
    if (!mapBase(basePath(dir), why) || !replayLog(logPath(dir), why)) {
        reset();
        return Load::Damaged;
    }
    m_loaded = true;
    return Load::Ok;
}

bool SimilarityIndex::mapBase(const QString &path, QString *why)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        *why = QStringLiteral("索引文件无法打开");
        return false;
    }
    struct stat st = {};
    if (::fstat(m_fd, &st) != 0) {
        *why = QStringLiteral("索引文件读取失败");
        return false;
    }
    const uint64_t size = uint64_t(st.st_size);
    Header h;
    if (size < sizeof h || !readAt(0, &h, sizeof h) || std::memcmp(h.magic, BaseMagic, 8) != 0
        || h.version != FormatVersion || h.bands != IndexBands) {
        *why = QStringLiteral("索引文件格式不符");
        return false;
    }
    if (h.identity != m_identity) {
        *why = QStringLiteral("索引由其他词表或其他题库生成");
        return false;
    }
    // Slots are 32-bit, so docs must leave room below the largest uint32; keyed counts documents
    // with tokens and cannot exceed docs.
    if (h.fileSize != size || h.docs >= 0xFFFFFFF0u || h.keyed > h.docs) {
        *why = QStringLiteral("索引文件长度不符");
        return false;
    }
    const auto inside = [&](uint64_t pos, uint64_t bytes) {
        // Sections start on 8-byte boundaries after the header; comparing bytes against size - pos
        // rather than pos + bytes against size keeps the sum from overflowing.
        return pos % 8 == 0 && pos >= sizeof h && pos <= size && bytes <= size - pos;
    };
    if (!inside(h.gidOffsetsPos, (h.docs + 1) * 4) || !inside(h.gidBlobPos, h.gidBlobSize)
        || !inside(h.tokenOffsetsPos, (h.docs + 1) * 4) || !inside(h.tokensPos, h.tokenCount * 4)
        || !inside(h.gidIndexPos, h.docs * 16) || !inside(h.bandsPos, h.keyed * 8 * IndexBands)
        || (h.frequentPos != 0 && !inside(h.frequentPos, FrequentBits / 8))) {
        *why = QStringLiteral("索引文件结构错误");
        return false;
    }

    // One pass over the whole file: the checksum, the sections kept in memory and the summary
    // keys of the sorted tables. The sections start on 8-byte boundaries and the file is read in
    // whole words, so no word is split between two reads.
    m_gidOffsets.assign(h.docs + 1, 0);
    m_tokenOffsets.assign(h.docs + 1, 0);
    if (h.frequentPos)
        m_frequent.assign(FrequentBits / 64, 0);
    // One summary key per FenceStride entries, rounding up, for each band and for the key lookup
    // table.
    m_fencesPerBand = (h.keyed + FenceStride - 1) / FenceStride;
    m_bandFence.assign(m_fencesPerBand * IndexBands, 0);
    m_gidFence.assign((h.docs + FenceStride - 1) / FenceStride, 0);
    // Copies whatever part of a section falls inside the window just read, so sections spanning
    // several reads are assembled piece by piece.
    const auto copyInto = [](uint64_t pos, const char *data, uint64_t n, uint64_t section, uint64_t bytes, void *to) {
        const uint64_t from = std::max(pos, section), until = std::min(pos + n, section + bytes);
        if (from < until)
            std::memcpy(static_cast<char *>(to) + (from - section), data + (from - pos), until - from);
    };
    Checksum sum;
    // A 4 MB window read as 64-bit words, so the file length must be a multiple of 8, which
    // writeBase's finish guarantees.
    std::vector<uint64_t> buf(size_t(1) << 19);
    uint64_t pos = sizeof h;
    while (pos < size) {
        const uint64_t want = std::min<uint64_t>(size - pos, buf.size() * 8);
        if (want % 8 || !readAt(pos, buf.data(), want)) {
            *why = QStringLiteral("索引文件读取失败");
            return false;
        }
        const size_t words = size_t(want / 8);
        sum.words(buf.data(), words);
        const char *bytes = reinterpret_cast<const char *>(buf.data());
        copyInto(pos, bytes, want, h.gidOffsetsPos, (h.docs + 1) * 4, m_gidOffsets.data());
        copyInto(pos, bytes, want, h.tokenOffsetsPos, (h.docs + 1) * 4, m_tokenOffsets.data());
        if (h.frequentPos)
            copyInto(pos, bytes, want, h.frequentPos, FrequentBits / 8, m_frequent.data());
        // Summary keys: entry i of band b lies at bandsPos + (b * keyed + i) * 8.
        const uint64_t bandsEnd = h.bandsPos + h.keyed * 8 * IndexBands;
        // Only every FenceStride-th entry of a band is visited; at any other entry the loop jumps
        // to the next fence entry or to the band's end, and the step in the loop header adds the
        // last 8 bytes.
        for (uint64_t at = std::max(pos, h.bandsPos); at < std::min(pos + want, bandsEnd); at += 8) {
            const uint64_t e = (at - h.bandsPos) / 8, b = e / h.keyed, i = e % h.keyed;
            if (i % FenceStride == 0)
                m_bandFence[b * m_fencesPerBand + i / FenceStride] = uint32_t(buf[(at - pos) / 8] >> 32);
            else
                at += std::min<uint64_t>(FenceStride - i % FenceStride, h.keyed - i) * 8 - 8;
        }
        const uint64_t idsEnd = h.gidIndexPos + h.docs * 16;
        // Each lookup entry is two words, hash then slot, so a fence keeps the hash of every
        // FenceStride-th entry, found every 2 * FenceStride words.
        for (uint64_t at = std::max(pos, h.gidIndexPos); at < std::min(pos + want, idsEnd); at += 8) {
            const uint64_t w = (at - h.gidIndexPos) / 8;
            if (w % (2 * FenceStride) == 0)
                m_gidFence[w / (2 * FenceStride)] = buf[(at - pos) / 8];
            else
                at += (2 * FenceStride - w % (2 * FenceStride)) * 8 - 8;
        }
        pos += want;
    }
    // The checksum covers every byte after the header, as SectionWriter summed them.
    if (sum.value() != h.checksum) {
        *why = QStringLiteral("索引文件校验失败");
        return false;
    }
    m_baseDocs = uint32_t(h.docs);
    m_baseKeyed = h.keyed;
    m_gidBlobPos = h.gidBlobPos;
    m_tokensPos = h.tokensPos;
    m_gidIndexPos = h.gidIndexPos;
    m_bandsPos = h.bandsPos;
    // Offsets must rise and end at the section sizes, so no slot reads outside its section.
    for (uint32_t i = 0; i < m_baseDocs; ++i) {
        if (m_gidOffsets[i] > m_gidOffsets[i + 1] || m_tokenOffsets[i] > m_tokenOffsets[i + 1]
            || m_gidOffsets[i + 1] - m_gidOffsets[i] > uint32_t(MaxGid)) {
            *why = QStringLiteral("索引文件结构错误");
            return false;
        }
    }
    if (m_gidOffsets[0] != 0 || m_tokenOffsets[0] != 0 || m_gidOffsets[m_baseDocs] != h.gidBlobSize
        || m_tokenOffsets[m_baseDocs] != h.tokenCount) {
        *why = QStringLiteral("索引文件结构错误");
        return false;
    }
    m_baseId = h.baseId;
    m_dead.assign(m_baseDocs, false);
    // The base slots start alive; replayLog then marks the ones its remove records name.
    m_live = m_baseDocs;
    return true;
}

bool SimilarityIndex::readAt(uint64_t pos, void *to, size_t bytes) const
{
    char *p = static_cast<char *>(to);
    while (bytes > 0) {
        // Repeats on short reads and on EINTR; an end of file or an error zero-fills the rest,
        // sets m_readFailed and returns false, so callers never see stale bytes.
        const ssize_t n = m_fd >= 0 ? ::pread(m_fd, p, bytes, off_t(pos)) : -1;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_readFailed = true;
            std::memset(p, 0, bytes);
            return false;
        }
        p += n;
        pos += uint64_t(n);
        bytes -= size_t(n);
    }
    return true;
}

bool SimilarityIndex::replayLog(const QString &path, QString *why)
{
    QFile f(path);
    // Opened for writing too, because a damaged tail is cut off below.
    if (!f.open(QIODevice::ReadWrite)) {
        *why = QStringLiteral("索引日志无法打开");
        return false;
    }
    QByteArray head = f.read(24);
    uint64_t identity = 0, baseId = 0;
    if (head.size() != 24 || std::memcmp(head.constData(), LogMagic, 8) != 0) {
        *why = QStringLiteral("索引日志格式不符");
        return false;
    }
    std::memcpy(&identity, head.constData() + 8, 8);
    std::memcpy(&baseId, head.constData() + 16, 8);
    // The log names the base it was started for by identity and baseId; a log left from an earlier
    // base is refused, so its records are never applied to another base.
    if (identity != m_identity || baseId != m_baseId) {
        *why = QStringLiteral("索引日志不属于此索引");
        return false;
    }
    qint64 good = 24;
    std::vector<uint32_t> tokens;
    while (true) {
        uint32_t rec[2];
        // Each record is type, payload length, payload and checksum; a short read, an oversized
        // length or a checksum mismatch ends the replay at the last whole record.
        if (f.read(reinterpret_cast<char *>(rec), 8) != 8 || rec[1] > MaxRecord)
            break;
        const QByteArray payload = f.read(rec[1]);
        uint64_t sum = 0;
        if (payload.size() != qsizetype(rec[1]) || f.read(reinterpret_cast<char *>(&sum), 8) != 8
            || sum != recordSum(rec[0], payload))
            break;
        qsizetype pos = 0;
        uint16_t gidLen = 0;
        if (!get(payload, pos, gidLen) || gidLen > MaxGid || pos + gidLen > payload.size())
            break;
        const QByteArray gid = payload.mid(pos, gidLen);
        pos += gidLen;
        const int64_t existing = find(gid);
        if (rec[0] == RecordRemove) {
            // A remove for a key the index no longer has is ignored.
            if (existing >= 0)
                remove(uint32_t(existing));
        } else if (rec[0] == RecordAdd) {
            uint32_t n = 0;
            if (!get(payload, pos, n) || n > MaxRecord / 4 || pos + qsizetype(n) * 4 > payload.size())
                break;
            tokens.resize(n);
            std::memcpy(tokens.data(), payload.constData() + pos, size_t(n) * 4);
            pos += qsizetype(n) * 4;
            BandKeys keys{};
            if (n > 0) {
                if (pos + qsizetype(sizeof keys) > payload.size())
                    break;
                std::memcpy(keys.data(), payload.constData() + pos, sizeof keys);
            }
            // A later add of the same key replaces the earlier slot, so the last record wins.
            if (existing >= 0)
                remove(uint32_t(existing));
            // Band keys follow the tokens only when there are tokens; an empty question gets a
            // slot without band entries.
            addDelta(gid, tokens, n > 0 ? &keys : nullptr);
        } else {
            break;
        }
        good = f.pos();
    }
    // A record cut short by a crash ends the log; what follows it is dropped.
    if (good != f.size() && !f.resize(good)) {
        *why = QStringLiteral("索引日志无法截断");
        return false;
    }
    // The remove calls during replay queued records of their own; clearing them keeps replay from
    // writing the log's contents back into it.
    m_pendingLog.clear();
    return true;
}

bool SimilarityIndex::writeBase(const QString &dir, Build &build, const GroupFn &groups, unsigned threads,
                                const std::function<bool()> &stop, QString *error)
{
    reset();
    const uint64_t docs = build.size();
    const uint64_t keyed = build.keys.size() / IndexBands;
    // QSaveFile writes to a temporary file and renames it on commit, so the previous base stays in
    // place until the new one is complete.
    QSaveFile f(basePath(dir));
    if (!f.open(QIODevice::WriteOnly)) {
        *error = f.errorString();
        return false;
    }
    Header h{};
    std::memcpy(h.magic, BaseMagic, 8);
    h.version = FormatVersion;
    h.bands = IndexBands;
    h.identity = m_identity;
    // A fresh random id per base; the new log carries it so replayLog can tell its own log from
    // one left by an earlier base.
    h.baseId = QRandomGenerator::system()->generate64();
    h.docs = docs;
    h.keyed = keyed;
    // Placeholder bytes reserving the header's place; it is written again at the end with the
    // positions, size and checksum filled in.
    f.write(reinterpret_cast<const char *>(&h), sizeof h);
    SectionWriter w(f);
    bool ok = true;
    const uint64_t base = sizeof h;

    // Question ids.
    h.gidOffsetsPos = base + w.pos();
    ok = ok && w.write(build.gidOffsets.data(), build.gidOffsets.size() * 4) && w.align();
    h.gidBlobPos = base + w.pos();
    ok = ok && w.write(build.gidBlob.constData(), size_t(build.gidBlob.size())) && w.align();
    h.gidBlobSize = uint64_t(build.gidBlob.size());

    // Token sets.
    h.tokenOffsetsPos = base + w.pos();
    ok = ok && w.write(build.tokenOffsets.data(), build.tokenOffsets.size() * 4) && w.align();
    h.tokensPos = base + w.pos();
    h.tokenCount = build.tokens.size();
    ok = ok && w.write(build.tokens.data(), build.tokens.size() * 4) && w.align();

    // Id lookup: (hash, slot) sorted.
    h.gidIndexPos = base + w.pos();
    {
        // Entries are (hash, slot) pairs sorted by hash, then by slot, the order find's block scan
        // relies on.
        std::vector<std::pair<uint64_t, uint64_t>> index(docs);
        for (uint64_t i = 0; i < docs; ++i)
            index[i] = {stableHash(build.gid(i)), i};
        std::sort(index.begin(), index.end());
        ok = ok && w.write(index.data(), index.size() * 16);
    }
    // The key bytes are not needed for the bands, so they are freed before the band tables are
    // built.
    build.gidBlob = QByteArray();
    build.gidOffsets = {};

    h.frequentPos = 0;
    if (build.frequent.size() == FrequentBits / 64) {
        h.frequentPos = base + w.pos();
        ok = ok && w.write(build.frequent.data(), FrequentBits / 8);
    }

    reportPhase("base: ids, tokens");
    // One table per band, (key << 32 | slot) sorted. Slots of the keyed documents in order.
    // The bands are sorted and their runs handed to groups a wave at a time, one band a worker;
    // the tables of a wave are then written in band order.
    h.bandsPos = base + w.pos();
    std::vector<uint32_t> keyedSlots;
    keyedSlots.reserve(keyed);
    // Only documents with tokens get band entries; table row i pairs the i-th keyed slot with the
    // i-th key set of build.keys.
    for (uint64_t i = 0; i < docs; ++i)
        if (build.tokenOffsets[i + 1] > build.tokenOffsets[i])
            keyedSlots.push_back(uint32_t(i));
    // Each worker holds a table and a sort buffer of 8 bytes a document (16 MB for a million):
    // four of them keep a first run of a million questions well under 600 MB on any machine.
    const unsigned workers = std::clamp<unsigned>(threads, 1, 4);
    // One table and one sort buffer per worker are reused for every band that worker sorts.
    std::vector<std::vector<uint64_t>> tables(workers, std::vector<uint64_t>(keyed));
    std::vector<std::vector<uint64_t>> buffers(workers); // for the sort
    const auto sortBand = [&](unsigned worker, int b) {
        std::vector<uint64_t> &table = tables[worker];
        for (uint64_t i = 0; i < keyed; ++i)
            table[i] = (uint64_t(build.keys[i * IndexBands + size_t(b)]) << 32) | keyedSlots[i];
        sortByKey(table, buffers[worker]);
        if (!groups)
            return;
        std::vector<uint32_t> run;
        // Each run of two or more slots sharing a band key goes to groups in rising slot order;
        // workers call it at the same time, each with its own worker number.
        for (size_t i = 0; i < table.size();) {
            size_t j = i + 1;
            while (j < table.size() && (table[j] >> 32) == (table[i] >> 32))
                ++j;
            if (j - i >= 2) {
                run.clear();
                for (size_t k = i; k < j; ++k)
                    run.push_back(uint32_t(table[k]));
                groups(worker, b, run.data(), run.size());
            }
            i = j;
        }
    };
    for (int first = 0; first < IndexBands && ok; first += int(workers)) {
        // A stop is honoured only between waves; cancelling the save leaves the previous base and
        // log untouched.
        if (stop && stop()) {
            f.cancelWriting();
            *error = QStringLiteral("stopped");
            return false;
        }
        const unsigned wave = unsigned(std::min<int>(int(workers), IndexBands - first));
        std::vector<std::thread> running;
        // Worker 0 sorts on the calling thread while the others start on the following bands of
        // the wave.
        for (unsigned k = 1; k < wave; ++k)
            running.emplace_back(sortBand, k, first + int(k));
        sortBand(0, first);
        for (std::thread &t : running)
            t.join();
        // Written after the join in band order, so band b's table starts at bandsPos + b * keyed *
        // 8, the layout mapBase and candidates expect. With 4 workers the waves are bands 0 to 3,
        // 4 to 7 and so on.
        for (unsigned k = 0; k < wave && ok; ++k)
            ok = w.write(tables[k].data(), tables[k].size() * 8);
    }
    tables = {};
    buffers = {};
    reportPhase("base: bands");
    ok = ok && w.finish();
    h.fileSize = base + w.pos();
    h.checksum = w.checksum();
    ok = ok && f.seek(0) && f.write(reinterpret_cast<const char *>(&h), sizeof h) == sizeof h;
    if (!ok || !f.commit()) {
        *error = QStringLiteral("无法写入索引: ") + f.errorString();
        f.cancelWriting();
        return false;
    }
    build = Build();
    reportPhase("base: committed");

    // The new log holds only the head, which replaces the old log and its records; if writing it
    // fails, the log left in place names the previous base, so a later load reports Damaged.
    QSaveFile log(logPath(dir));
    QByteArray head(LogMagic, 8);
    put(head, h.identity);
    put(head, h.baseId);
    if (!log.open(QIODevice::WriteOnly) || log.write(head) != head.size() || !log.commit()) {
        *error = QStringLiteral("无法写入索引日志: ") + log.errorString();
        return false;
    }
    QString why;
    // Reopens the index from the files just written, so reads go through the same checks as any
    // other load.
    if (load(dir, &why) != Load::Ok) {
        *error = why;
        return false;
    }
    return true;
}

// Base keys are read from the file on demand; a failed read or an unknown slot gives an empty key.
QByteArray SimilarityIndex::gid(uint32_t doc) const
{
    if (doc < m_baseDocs) {
        QByteArray g(qsizetype(m_gidOffsets[doc + 1] - m_gidOffsets[doc]), Qt::Uninitialized);
        if (!readAt(m_gidBlobPos + m_gidOffsets[doc], g.data(), size_t(g.size())))
            return {};
        return g;
    }
    const size_t d = doc - m_baseDocs;
    return d < m_deltaGids.size() ? m_deltaGids[d] : QByteArray();
}

void SimilarityIndex::tokensOf(uint32_t doc, std::vector<uint32_t> &out) const
{
    out.clear();
    if (doc < m_baseDocs) {
        out.resize(m_tokenOffsets[doc + 1] - m_tokenOffsets[doc]);
        if (!readAt(m_tokensPos + uint64_t(m_tokenOffsets[doc]) * 4, out.data(), out.size() * 4))
            out.clear();
        return;
    }
    const size_t d = doc - m_baseDocs;
    if (d < m_deltaTokens.size())
        out = m_deltaTokens[d];
}

size_t SimilarityIndex::tokenCount(uint32_t doc) const
{
    if (doc < m_baseDocs)
        return m_tokenOffsets[doc + 1] - m_tokenOffsets[doc];
    const size_t d = doc - m_baseDocs;
    return d < m_deltaTokens.size() ? m_deltaTokens[d].size() : 0;
}

std::vector<uint32_t> SimilarityIndex::tokensOf(uint32_t doc) const
{
    std::vector<uint32_t> out;
    tokensOf(doc, out);
    return out;
}

int64_t SimilarityIndex::find(QByteArrayView gid) const
{
    // Delta slots are looked up first, since a key added after the base was written takes the
    // newest slot.
    const auto delta = m_deltaBySlotGid.constFind(gid.toByteArray());
    if (delta != m_deltaBySlotGid.cend())
        return delta.value();
    if (m_baseDocs == 0)
        return -1;
    const uint64_t hash = stableHash(gid);
    // The first fence not below the hash; equal hashes can begin in the block before it, so the
    // scan starts one block earlier.
    const size_t j = size_t(std::lower_bound(m_gidFence.begin(), m_gidFence.end(), hash) - m_gidFence.begin());
    uint64_t i = j > 0 ? (j - 1) * FenceStride : 0;
    uint64_t block[2 * FenceStride];
    while (i < m_baseDocs) {
        const uint64_t n = std::min<uint64_t>(FenceStride, m_baseDocs - i);
        if (!readAt(m_gidIndexPos + i * 16, block, n * 16))
            return -1;
        for (uint64_t k = 0; k < n; ++k) {
            const uint64_t h = block[k * 2], slot = block[k * 2 + 1];
            if (h < hash)
                continue;
            if (h > hash)
                return -1;
            // Hash collisions and dead slots are passed over by comparing the stored key; the scan
            // ends at the first larger hash, and a failed read returns -1.
            if (slot < m_baseDocs && alive(uint32_t(slot)) && this->gid(uint32_t(slot)) == gid)
                return int64_t(slot);
        }
        i += n;
    }
    return -1;
}

void SimilarityIndex::remove(uint32_t doc)
{
    if (!alive(doc))
        return;
    const QByteArray g = gid(doc);
    // Base slots are only marked dead, as the base file never changes; a delta slot also loses its
    // key lookup and tokens, but its band entries stay, and candidates does not filter dead slots.
    m_dead[doc] = true;
    --m_live;
    if (doc >= m_baseDocs) {
        m_deltaBySlotGid.remove(g);
        m_deltaTokens[doc - m_baseDocs] = {};
    }
    QByteArray payload;
    put(payload, uint16_t(g.size()));
    payload.append(g);
    logRecord(RecordRemove, payload);
}

void SimilarityIndex::addDelta(QByteArrayView gid, const std::vector<uint32_t> &tokens, const BandKeys *keys)
{
    // The new slot follows all existing ones; its band keys wait in m_deltaPending until
    // settleDelta merges them.
    const uint32_t slot = slotCount();
    m_deltaGids.push_back(gid.toByteArray());
    m_deltaTokens.push_back(tokens);
    m_deltaBySlotGid.insert(m_deltaGids.back(), slot);
    if (keys && !tokens.empty())
        for (int b = 0; b < IndexBands; ++b)
            m_deltaPending[size_t(b)].push_back((uint64_t((*keys)[size_t(b)]) << 32) | slot);
    m_dead.push_back(false);
    ++m_live;
}

uint32_t SimilarityIndex::add(QByteArrayView gid, const std::vector<uint32_t> &tokens, const BandKeys *keys)
{
    // Cut to MaxGid before the lookup, so the same long key always maps to the same slot.
    const QByteArrayView g = gid.first(std::min<qsizetype>(gid.size(), MaxGid));
    const int64_t existing = find(g);
    if (existing >= 0)
        remove(uint32_t(existing));
    addDelta(g, tokens, keys);
    // Same layout replayLog parses: key length, key, token count, tokens, then band keys only when
    // tokens and keys are both present.
    QByteArray payload;
    put(payload, uint16_t(g.size()));
    payload.append(g.data(), g.size());
    put(payload, uint32_t(tokens.size()));
    payload.append(reinterpret_cast<const char *>(tokens.data()), qsizetype(tokens.size() * 4));
    if (!tokens.empty() && keys)
        payload.append(reinterpret_cast<const char *>(keys->data()), qsizetype(sizeof(BandKeys)));
    logRecord(RecordAdd, payload);
    return slotCount() - 1;
}

// Const but changes the mutable delta tables: pending entries are sorted once and merged into the
// sorted table, so a run of adds costs one merge at the next lookup rather than one per add.
void SimilarityIndex::settleDelta() const
{
    for (int b = 0; b < IndexBands; ++b) {
        std::vector<uint64_t> &pending = m_deltaPending[size_t(b)];
        if (pending.empty())
            continue;
        std::vector<uint64_t> &table = m_deltaBands[size_t(b)];
        std::sort(pending.begin(), pending.end());
        const size_t mid = table.size();
        table.insert(table.end(), pending.begin(), pending.end());
        std::inplace_merge(table.begin(), table.begin() + qsizetype(mid), table.end());
        pending = {};
    }
}

// Appends to out without clearing it; a slot sharing several band keys appears once per band, and
// a failed base read returns early with what was found so far.
void SimilarityIndex::candidates(const BandKeys &keys, std::vector<uint32_t> &out) const
{
    settleDelta();
    uint64_t block[FenceStride];
    for (int b = 0; b < IndexBands; ++b) {
        const uint64_t key = keys[size_t(b)];
        if (m_baseKeyed > 0) {
            // The run of the key starts in the block after the last summary key below it.
            const uint32_t *fence = m_bandFence.data() + uint64_t(b) * m_fencesPerBand;
            const uint64_t j = uint64_t(std::lower_bound(fence, fence + m_fencesPerBand, uint32_t(key)) - fence);
            uint64_t i = j > 0 ? (j - 1) * FenceStride : 0;
            bool past = false;
            while (!past && i < m_baseKeyed) {
                const uint64_t n = std::min<uint64_t>(FenceStride, m_baseKeyed - i);
                if (!readAt(m_bandsPos + (uint64_t(b) * m_baseKeyed + i) * 8, block, n * 8))
                    return;
                for (uint64_t k = 0; k < n; ++k) {
                    const uint64_t entryKey = block[k] >> 32;
                    if (entryKey < key)
                        continue;
                    if (entryKey > key) {
                        past = true;
                        break;
                    }
                    out.push_back(uint32_t(block[k]));
                }
                i += n;
            }
        }
        const std::vector<uint64_t> &delta = m_deltaBands[size_t(b)];
        // Delta entries are (key << 32 | slot), so the lower bound of key << 32 is the first entry
        // of that key.
        for (auto it = std::lower_bound(delta.begin(), delta.end(), key << 32); it != delta.end() && (*it >> 32) == key; ++it)
            out.push_back(uint32_t(*it));
    }
}

// Queued only; nothing reaches the file until flushLog.
void SimilarityIndex::logRecord(uint32_t type, const QByteArray &payload)
{
    put(m_pendingLog, type);
    put(m_pendingLog, uint32_t(payload.size()));
    m_pendingLog.append(payload);
    put(m_pendingLog, recordSum(type, payload));
}

bool SimilarityIndex::flushLog(QString *error)
{
    if (m_pendingLog.isEmpty())
        return true;
    // Without a loaded index there is no log of this base to append to, so the records are
    // dropped.
    if (!m_loaded) {
        m_pendingLog.clear();
        return true;
    }
    QFile f(logPath(m_dir));
    // Appends, flushes and syncs before reporting success, so the records survive a crash after
    // that; on failure they stay queued for the next call.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.write(m_pendingLog) != m_pendingLog.size()
        || !f.flush() || ::fsync(f.handle()) != 0) {
        *error = QStringLiteral("无法写入索引日志: ") + f.errorString();
        return false;
    }
    m_pendingLog.clear();
    return true;
}

} // namespace lv
