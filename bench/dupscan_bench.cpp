// The compare engine on a bank of 1,000,000 questions with planted near-duplicates. Prints:
//   - the first full run of `dupscan --once` over the whole bank (wall time, peak memory, pairs,
//     and how many of the bank's planted pairs of 60 % or more it recorded);
//   - an incremental run over 1,000 new questions (half of them edited copies of questions of the
//     bank), beside a brute-force comparison of the same questions with every question of the bank
//     (measured on a sample and scaled to the 1,000), with the ratio of the two and the recall.
// The texts are drawn from a Zipf-distributed vocabulary of real characters, so they are not a
// handful of templates. The generated bank is kept in the work folder and reused by later runs.
//
//   dupscan_bench [questions] [work folder] [sqlite|postgres]
//                                                defaults: 1000000 /tmp/lorvane-dupscan-bench sqlite
//   dupscan_bench templated [work folder] [questions]
//                                                a first run over a bank of drills made from one
//                                                sentence (numbers varied) beside one over a
//                                                realistic bank of the same size (default 50000),
//                                                both filled through the program's own save: time
//                                                ratio and peak memory
//   LV_BENCH_SAMPLE=n                            brute-force sample size (default 100)
// With "postgres" the bank lives on the server named by LV_PG_HOST, LV_PG_PORT, LV_PG_USER and
// LV_PG_PASSWORD (scripts/pg-test-server.sh start): each run copies the generated bank into a new
// database there. Processor times count the engine only, not the server's work.

#include "RealisticBank.h"
#include "bank/CompareEngine.h"
#include "core/BankSetup.h"
#include "core/HtmlText.h"
#include "core/MainData.h"
#include "core/TextCodec.h"
#include "dupscan/TextTokenizer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unordered_set>

extern char **environ;

using namespace lv;

namespace {

constexpr int NewQuestions = 1000;

struct Generator
{
    std::mt19937_64 rng;
    std::vector<QString> words;
    std::discrete_distribution<int> wordPick;

    explicit Generator(uint64_t seed)
        : rng(seed)
    {
        // The 3,755 characters of GB2312 level 1, in frequency-like order by their code.
        std::vector<QString> chars;
        for (int hi = 0xB0; hi <= 0xD7; ++hi)
            for (int lo = 0xA1; lo <= 0xFE; ++lo) {
                const char bytes[2] = {char(hi), char(lo)};
                const QString c = fromGbk(QByteArray(bytes, 2));
                if (c.size() == 1 && c.at(0).unicode() >= 0x4E00)
                    chars.push_back(c);
            }
        std::vector<double> cw(chars.size());
        for (size_t i = 0; i < chars.size(); ++i)
            cw[i] = 1.0 / std::pow(double(i + 1), 0.9);
        std::shuffle(chars.begin(), chars.end(), rng);
        std::discrete_distribution<int> charPick(cw.begin(), cw.end());
        std::uniform_int_distribution<int> len(1, 4);
        std::vector<double> ww;
        for (int i = 0; i < 30000; ++i) {
            QString w;
            const int n = len(rng) == 1 ? 1 : len(rng) % 3 + 2;
            for (int k = 0; k < n; ++k)
                w += chars[size_t(charPick(rng))];
            words.push_back(w);
            ww.push_back(1.0 / std::pow(double(i + 1), 1.05));
        }
        wordPick = std::discrete_distribution<int>(ww.begin(), ww.end());
    }
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    QString phrase(int minChars, int maxChars)
    {
        const int target = uniform(minChars, maxChars);
        QString s;
        while (s.size() < target) {
            s += words[size_t(wordPick(rng))];
            if (uniform(0, 30) == 0)
                s += QString::number(uniform(1, 999));
        }
        return s;
    }
    QString question()
    {
        QString q;
        const int clauses = uniform(1, 4);
        for (int i = 0; i < clauses; ++i)
            q += phrase(8, 24) + (i + 1 < clauses ? QStringLiteral("，") : QStringLiteral("（　）。"));
        if (uniform(0, 1)) {
            for (int o = 0; o < 4; ++o)
                q += QStringLiteral(" %1．").arg(QChar(u'A' + o)) + phrase(2, 10);
        }
        return q;
    }
    // An edited copy: words replaced, options reordered, digits full-width, a clause added.
    QString edit(const QString &original)
    {
        QString q = original;
        const int changes = uniform(0, 3);
        for (int i = 0; i < changes; ++i) {
            const int at = uniform(0, int(q.size()) - 3);
            q.replace(at, uniform(1, 3), words[size_t(wordPick(rng))]);
        }
        if (uniform(0, 2) == 0) {
            QString fw;
            for (const QChar c : q)
                fw += c.isDigit() && c.unicode() < 128 ? QChar(char16_t(c.unicode() + 0xFEE0)) : c;
            q = fw;
        }
        const qsizetype a = q.indexOf(QStringLiteral(" A．"));
        if (a > 0 && uniform(0, 1)) {
            QStringList opts = q.mid(a).split(u' ', Qt::SkipEmptyParts);
            std::shuffle(opts.begin(), opts.end(), rng);
            q = q.left(a) + u' ' + opts.join(u' ');
        }
        if (uniform(0, 3) == 0)
            q = QStringLiteral("（%1年）").arg(uniform(2010, 2024)) + q;
        return q;
    }
};

QByteArray stored(const QString &text)
{
    return QStringLiteral(
               "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
               "<html><head><meta name=\"qrichtext\" content=\"1\" /><meta charset=\"utf-8\" /><style type=\"text/css\">\n"
               "p, li { white-space: pre-wrap; }\nhr { height: 1px; border-width: 0; }\n</style></head>"
               "<body style=\" font-family:'WenQuanYi Zen Hei'; font-size:10pt; font-weight:400; font-style:normal;\">\n"
               "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; "
               "text-indent:0px;\">%1</p></body></html>")
        .arg(text.toHtmlEscaped())
        .toUtf8();
}

QString hexId(std::mt19937_64 &rng)
{
    return QStringLiteral("%1%2").arg(rng(), 16, 16, QLatin1Char('0')).arg(rng(), 16, 16, QLatin1Char('0')).toUpper();
}

double processorSeconds()
{
    struct rusage u = {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void check(bool ok, const QString &what)
{
    if (!ok) {
        std::fprintf(stderr, "bench: %s\n", qPrintable(what));
        std::exit(1);
    }
}

struct Inserter
{
    QSqlDatabase db;
    std::vector<std::array<QVariant, 3>> rows;
    size_t batch = 200;
    void add(const QString &gid, const QString &text)
    {
        rows.push_back({gid, stored(text), QStringLiteral("题目")});
        if (rows.size() == batch)
            flush();
    }
    void flush()
    {
        if (rows.empty())
            return;
        QString sql = QStringLiteral("insert into kx_question(gid,question,title,iscompare,sta,approvenum,count1,lrsj,uptime) values ");
        for (size_t i = 0; i < rows.size(); ++i)
            sql += (i ? QStringLiteral(",") : QString()) + QStringLiteral("(?,?,?,1,'0','0',0,'2024-01-01 08:00:00','2024-01-01 08:00:00')");
        QSqlQuery q(db);
        check(q.prepare(sql), q.lastError().text());
        int k = 0;
        for (const auto &r : rows)
            for (const QVariant &v : r)
                q.bindValue(k++, v);
        check(q.exec(), q.lastError().text());
        rows.clear();
    }
};

struct RunResult
{
    double seconds = 0;
    double cpuSeconds = 0; // user and system time of the engine, all its threads
    long peakMb = 0;
    int exitCode = -1;
};

// The engine's peak memory is the largest VmHWM its phase reports give (DUPSCAN_STATS): the
// resource usage wait4 returns would also count this benchmark's own memory, which the child
// shared between posix_spawn and its exec.
// The engine's phase reports are kept in the work folder as statsName.
RunResult runEngine(const QString &program, const QString &dir, const QString &statsName)
{
    const QByteArray p = program.toLocal8Bit(), once = "--once", d = dir.toLocal8Bit();
    const QByteArray statsPath = (dir + QStringLiteral("../") + statsName).toLocal8Bit();
    char *argv[] = {const_cast<char *>(p.constData()), const_cast<char *>(once.constData()), const_cast<char *>(d.constData()), nullptr};
    std::vector<QByteArray> envText;
    for (char **e = environ; *e; ++e)
        envText.emplace_back(*e);
    envText.emplace_back("DUPSCAN_STATS=1");
    std::vector<char *> env;
    for (QByteArray &e : envText)
        env.push_back(e.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, statsPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    check(posix_spawn(&pid, argv[0], &actions, nullptr, argv, env.data()) == 0, QStringLiteral("cannot start dupscan"));
    int status = 0;
    struct rusage usage = {};
    wait4(pid, &status, 0, &usage);
    RunResult r;
    r.seconds = t.elapsed() / 1000.0;
    r.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    posix_spawn_file_actions_destroy(&actions);
    QFile stats(QString::fromLocal8Bit(statsPath));
    if (stats.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : stats.readAll().split('\n')) {
            const qsizetype at = line.indexOf("VmHWM:");
            if (at >= 0)
                r.peakMb = std::max(r.peakMb, line.mid(at + 6).trimmed().split(' ').value(0).toLong() / 1024);
        }
    }
    return r;
}

// A new, empty bank database on the server (an older one of the same name is dropped).
QSqlDatabase openServerBank(const QString &name)
{
    const auto connect = [](const QString &connection, const QString &database) {
        QSqlDatabase db = ConnectionSettings::testServer(database).serverConnection(connection, database);
        check(db.open(), db.lastError().text());
        return db;
    };
    {
        QSqlDatabase admin = connect(QStringLiteral("bench-admin"), QStringLiteral("postgres"));
        QSqlQuery q(admin);
        check(q.exec(QStringLiteral("drop database if exists %1").arg(name)), q.lastError().text());
        check(q.exec(QStringLiteral("create database %1 encoding 'UTF8' template template0").arg(name)), q.lastError().text());
        q.finish();
        admin.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-admin"));
    QSqlDatabase db = connect(QStringLiteral("bench"), name);
    BankSetup::createBank(db, Engine::Postgres, BankSetup::DefaultAdminPassword);
    return db;
}

// Copies the questions of the bank file into the server bank, 500 rows a statement.
void copyBank(const QString &path, QSqlDatabase db)
{
    {
        QSqlDatabase file = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("copy-source"));
        file.setDatabaseName(path);
        check(file.open(), file.lastError().text());
        QSqlQuery rows(file);
        rows.setForwardOnly(true);
        check(rows.exec(QStringLiteral("select gid, question, title from kx_question")), rows.lastError().text());
        check(db.transaction(), db.lastError().text());
        Inserter ins{db, {}};
        ins.batch = 500;
        while (rows.next()) {
            ins.rows.push_back({rows.value(0), rows.value(1).toByteArray(), rows.value(2)});
            if (ins.rows.size() == ins.batch)
                ins.flush();
        }
        ins.flush();
        check(db.commit(), db.lastError().text());
        QSqlQuery(db).exec(QStringLiteral("analyze kx_question"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("copy-source"));
}

// A bank file filled as a school's is, through the program's own save of each question (every
// one then waits for comparison): the realistic bank's texts, or its drills, one sentence with
// its numbers varied.
void fillBank(const QString &path, int total, bool drills)
{
    if (QFile::exists(path))
        return;
    const QString partial = path + QStringLiteral(".part");
    for (const QString &leftover : {partial, partial + QStringLiteral("-wal"), partial + QStringLiteral("-shm")})
        QFile::remove(leftover);
    QString error;
    check(BankSetup::createLocalBank(partial, BankSetup::DefaultAdminPassword, &error), error);
    QElapsedTimer t;
    t.start();
    MainData().open(ConnectionSettings::local(partial));
    bench::RealisticBankSize size;
    size.questions = total;
    size.drills = drills;
    bench::fillRealisticBank(size);
    TMainData::reset();
    check(QFile::rename(partial, path), QStringLiteral("rename"));
    std::printf("%s filled in %.1f s\n", qPrintable(path), double(t.elapsed()) / 1000);
}

// A first run over a copy of the bank file in a fresh program directory.
RunResult firstRun(const QString &bin, const QString &work, const QString &bankFile, const QString &name)
{
    const QString prog = work + u'/' + name + QStringLiteral("-prog/");
    QDir(prog).removeRecursively();
    QDir().mkpath(prog + QStringLiteral("db"));
    for (const char *f : {"lexicon.txt", "skipwords.txt"})
        QFile::copy(bin + QLatin1String(f), prog + QLatin1String(f));
    check(QFile::copy(bankFile, prog + QStringLiteral("db/db.sqlite")), QStringLiteral("copy bank"));
    QFile a(prog + QStringLiteral("a.txt"));
    check(a.open(QIODevice::WriteOnly) && a.write("2\r\n") == 3, QStringLiteral("a.txt"));
    a.close();
    const RunResult r = runEngine(bin + QStringLiteral("dupscan"), prog, name + QStringLiteral("-stats.txt"));
    check(r.exitCode == 0, name + QStringLiteral(": run failed"));
    return r;
}

// Drills made from one template against varied questions, banks of the same size.
int templatedComparison(const QString &bin, const QString &work, int total)
{
    QDir().mkpath(work);
    const QString varied = work + QStringLiteral("/realistic-%1.sqlite").arg(total);
    const QString drills = work + QStringLiteral("/drills-%1.sqlite").arg(total);
    fillBank(varied, total, false);
    fillBank(drills, total, true);
    QString error;
    QStringList done;
    check(BankSetup::upgradeLocalBank(varied, &done, &error), error);
    check(BankSetup::upgradeLocalBank(drills, &done, &error), error);
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("machine load before: %.2f %.2f %.2f on %u cores\n", load[0], load[1], load[2], std::thread::hardware_concurrency());
    const RunResult v = firstRun(bin, work, varied, QStringLiteral("varied"));
    const RunResult t = firstRun(bin, work, drills, QStringLiteral("templated"));
    getloadavg(load, 3);
    std::printf("realistic bank of %d: %6.1f s wall, %6.1f s processor, peak memory %ld MB\n", total, v.seconds, v.cpuSeconds, v.peakMb);
    std::printf("drills bank of %d:    %6.1f s wall, %6.1f s processor, peak memory %ld MB (goal: within the 1,000,000-question "
                "bank's figure, under 600 MB)\n",
                total, t.seconds, t.cpuSeconds, t.peakMb);
    std::printf("drills / realistic:   %.2fx wall, %.2fx processor (goal: at most 2x)\n", t.seconds / std::max(v.seconds, 1e-3),
                t.cpuSeconds / std::max(v.cpuSeconds, 1e-3));
    std::printf("machine load after: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "templated")
        return templatedComparison(QCoreApplication::applicationDirPath() + u'/',
                                   argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/tmp/lorvane-dupscan-bench"),
                                   argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 50000);
    const int total = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000000;
    const QString work = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/tmp/lorvane-dupscan-bench");
    const bool server = argc > 3 && QString::fromLocal8Bit(argv[3]) == QStringLiteral("postgres");
    check(!server || !qEnvironmentVariableIsEmpty("LV_PG_PORT"), QStringLiteral("postgres: no LV_PG_PORT (scripts/pg-test-server.sh start)"));
    const int sample = qEnvironmentVariableIntValue("LV_BENCH_SAMPLE") > 0 ? qEnvironmentVariableIntValue("LV_BENCH_SAMPLE") : 100;
    const QString bin = QCoreApplication::applicationDirPath() + u'/';
    QDir().mkpath(work);
    const QString pristine = work + QStringLiteral("/bank-%1.sqlite").arg(total);
    const QString plantedFile = pristine + QStringLiteral(".planted");
    QString error;

    // The bank: every question flagged, 1 % of them edited copies of an earlier one.
    if (!QFile::exists(pristine)) {
        std::printf("generating %d questions into %s ...\n", total, qPrintable(pristine));
        std::fflush(stdout);
        QElapsedTimer t;
        t.start();
        const QString partial = pristine + QStringLiteral(".part");
        QFile::remove(partial);
        check(BankSetup::createLocalBank(partial, QStringLiteral("123456"), &error), error);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("gen"));
            db.setDatabaseName(partial);
            check(db.open(), db.lastError().text());
            QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=OFF"));
            QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous=OFF"));
            db.transaction();
            Generator g(20240917);
            std::mt19937_64 ids(7);
            std::vector<std::pair<QString, QString>> recent; // (gid, text) kept for copies
            QFile planted(plantedFile);
            check(planted.open(QIODevice::WriteOnly), planted.errorString());
            Inserter ins{db, {}};
            for (int i = 0; i < total; ++i) {
                const QString gid = hexId(ids);
                QString text;
                if (!recent.empty() && g.uniform(0, 99) == 0) {
                    const auto &orig = recent[size_t(g.uniform(0, int(recent.size()) - 1))];
                    text = g.edit(orig.second);
                    planted.write((orig.first + u' ' + gid + u'\n').toLatin1());
                } else {
                    text = g.question();
                }
                if (recent.size() < 20000)
                    recent.emplace_back(gid, text);
                else if (g.uniform(0, 9) == 0)
                    recent[size_t(g.uniform(0, 19999))] = {gid, text};
                ins.add(gid, text);
            }
            ins.flush();
            check(db.commit(), db.lastError().text());
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("gen"));
        check(QFile::rename(partial, pristine), QStringLiteral("rename"));
        std::printf("generated in %.1f s\n", t.elapsed() / 1000.0);
    }

    // A bank generated by an older program is brought up to the layout the engine needs.
    {
        QStringList done;
        check(BankSetup::upgradeLocalBank(pristine, &done, &error), error);
        if (!done.isEmpty())
            std::printf("bank upgraded: %s\n", qPrintable(done.join(QStringLiteral("; "))));
    }

    // A program directory without an index, over a fresh copy of the bank: a file, or a new
    // database on the server whose rows are copied from the file.
    const QString prog = work + QStringLiteral("/prog/");
    QDir(prog).removeRecursively();
    QDir().mkpath(prog + QStringLiteral("db"));
    for (const char *f : {"lexicon.txt", "skipwords.txt"})
        QFile::copy(bin + QLatin1String(f), prog + QLatin1String(f));
    QSqlDatabase db;
    if (server) {
        const QString name = QStringLiteral("lvbench_dupscan_%1").arg(total);
        db = openServerBank(name);
        QElapsedTimer t;
        t.start();
        std::printf("copying the bank into the PostgreSQL database %s ...\n", qPrintable(name));
        std::fflush(stdout);
        copyBank(pristine, db);
        std::printf("copied in %.1f s\n", t.elapsed() / 1000.0);
        // The engine reads the server from a.txt (its password sealed with the key of the program
        // directory) and the database from the environment.
        qputenv("LORVANE_HOME", prog.toLocal8Bit());
        qputenv("LORVANE_DBNAME", name.toLocal8Bit());
        CompareEngine::Settings s;
        s.server = true;
        s.address = db.hostName() + u':' + QString::number(db.port());
        s.login = db.userName();
        s.password = db.password();
        check(CompareEngine::writeSettingsFile(prog, s, &error), error);
    } else {
        check(QFile::copy(pristine, prog + QStringLiteral("db/db.sqlite")), QStringLiteral("copy bank"));
        QFile a(prog + QStringLiteral("a.txt"));
        check(a.open(QIODevice::WriteOnly) && a.write("2\r\n") == 3, QStringLiteral("a.txt"));
        a.close();
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(prog + QStringLiteral("db/db.sqlite"));
        check(db.open(), db.lastError().text());
    }
    const auto pairCount = [&] {
        QSqlQuery q(db);
        q.exec(QStringLiteral("select count(*) from kx_qcm"));
        return q.next() ? q.value(0).toLongLong() : -1;
    };
    std::set<std::pair<QString, QString>> recorded;
    const auto readPairs = [&] {
        recorded.clear();
        QSqlQuery q(db);
        q.exec(QStringLiteral("select gida,gidb from kx_qcm"));
        while (q.next()) {
            QString x = q.value(0).toString(), y = q.value(1).toString();
            recorded.insert(x < y ? std::make_pair(x, y) : std::make_pair(y, x));
        }
    };

    TextTokenizer tok;
    check(tok.loadFiles(prog, &error), error);
    // Every question's tokens, for the exact similarity of planted pairs and the brute force.
    std::vector<QString> gids;
    std::vector<uint32_t> offsets{0}, tokens;
    std::unordered_map<QString, uint32_t> slotOf;
    {
        QSqlDatabase file = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("pristine"));
        file.setDatabaseName(pristine);
        check(file.open(), file.lastError().text());
        QSqlQuery q(file);
        q.setForwardOnly(true);
        q.exec(QStringLiteral("select gid, question from kx_question"));
        std::vector<uint32_t> t;
        while (q.next()) {
            tok.tokens(StoredPlainText(q.value(1).toByteArray()), t);
            slotOf[q.value(0).toString()] = uint32_t(gids.size());
            gids.push_back(q.value(0).toString());
            tokens.insert(tokens.end(), t.begin(), t.end());
            offsets.push_back(uint32_t(tokens.size()));
        }
    }
    const auto sim = [&](uint32_t x, const std::vector<uint32_t> &t) {
        return TextTokenizer::similarity(tokens.data() + offsets[x], offsets[x + 1] - offsets[x], t.data(), t.size());
    };
    const auto tokensOf = [&](uint32_t x) { return std::vector<uint32_t>(tokens.begin() + offsets[x], tokens.begin() + offsets[x + 1]); };

    std::printf("\nbank: %zu questions on %s, %.1f tokens a question on average\n", gids.size(),
                server ? "PostgreSQL" : "SQLite", double(tokens.size()) / double(gids.size()));
    std::fflush(stdout);
    const RunResult full = runEngine(bin + QStringLiteral("dupscan"), prog, QStringLiteral("engine-full.txt"));
    check(full.exitCode == 0, QStringLiteral("full run failed"));
    readPairs();
    int plantedHigh = 0, plantedFound = 0;
    {
        QFile planted(plantedFile);
        check(planted.open(QIODevice::ReadOnly), planted.errorString());
        while (!planted.atEnd()) {
            const QStringList p = QString::fromLatin1(planted.readLine()).trimmed().split(u' ');
            if (p.size() != 2)
                continue;
            if (sim(slotOf[p[0]], tokensOf(slotOf[p[1]])) < 600)
                continue;
            ++plantedHigh;
            plantedFound += recorded.count(p[0] < p[1] ? std::make_pair(p[0], p[1]) : std::make_pair(p[1], p[0])) ? 1 : 0;
        }
    }
    std::printf("first full run:   %6.1f s wall, %6.1f s processor (goal: under 60 s), peak memory %ld MB (goal: under 600 MB), "
                "%lld pairs; planted pairs of 60 %% or more found: %d of %d (%.2f %%)\n",
                full.seconds, full.cpuSeconds, full.peakMb, pairCount(), plantedFound, plantedHigh,
                100.0 * plantedFound / qMax(1, plantedHigh));
    std::printf("index files:      %.0f MB\n", (QFileInfo(prog + QStringLiteral("dupscan.idx")).size() + QFileInfo(prog + QStringLiteral("dupscan.log")).size()) / 1048576.0);
    std::fflush(stdout);

    // 1,000 new questions: 500 edited copies of random questions of the bank, 500 new texts.
    Generator g(99);
    std::mt19937_64 ids(12345);
    std::vector<std::pair<QString, uint32_t>> planted; // new gid, original slot
    std::vector<QString> newGids;
    std::vector<std::vector<uint32_t>> newTokens;
    {
        db.transaction();
        Inserter ins{db, {}};
        QSqlQuery body(db);
        body.prepare(QStringLiteral("select question from kx_question where gid=?"));
        for (int i = 0; i < NewQuestions; ++i) {
            const QString gid = hexId(ids);
            QString text;
            if (i % 2 == 0) {
                const uint32_t orig = uint32_t(g.uniform(0, int(gids.size()) - 1));
                body.bindValue(0, gids[orig]);
                body.exec();
                body.next();
                text = g.edit(StoredPlainText(body.value(0).toByteArray()));
                planted.emplace_back(gid, orig);
            } else {
                text = g.question();
            }
            std::vector<uint32_t> t;
            tok.tokens(text, t);
            newGids.push_back(gid);
            newTokens.push_back(t);
            ins.add(gid, text);
        }
        ins.flush();
        db.commit();
    }
    const RunResult inc = runEngine(bin + QStringLiteral("dupscan"), prog, QStringLiteral("engine-incremental.txt"));
    check(inc.exitCode == 0, QStringLiteral("incremental run failed"));
    readPairs();

    // Brute force on a sample of the new questions, against every question of the bank.
    QElapsedTimer bt;
    bt.start();
    const double bruteCpuStart = processorSeconds();
    int bruteFound = 0, bruteMissed = 0;
    for (int i = 0; i < sample && i < NewQuestions; ++i) {
        const size_t n = size_t(i) * NewQuestions / size_t(sample);
        for (uint32_t x = 0; x < gids.size(); ++x) {
            if (sim(x, newTokens[n]) < 500)
                continue;
            const QString &p = newGids[n], &q = gids[x];
            (recorded.count(p < q ? std::make_pair(p, q) : std::make_pair(q, p)) ? bruteFound : bruteMissed) += 1;
        }
    }
    const double brutePer = bt.elapsed() / 1000.0 / qMin(sample, NewQuestions);
    const double bruteCpuPer = (processorSeconds() - bruteCpuStart) / qMin(sample, NewQuestions);
    int high = 0, found = 0;
    for (size_t i = 0; i < planted.size(); ++i) {
        const QString &gid = planted[i].first;
        const size_t n = size_t(std::find(newGids.begin(), newGids.end(), gid) - newGids.begin());
        if (sim(planted[i].second, newTokens[n]) < 600)
            continue;
        ++high;
        const QString &o = gids[planted[i].second];
        found += recorded.count(gid < o ? std::make_pair(gid, o) : std::make_pair(o, gid)) ? 1 : 0;
    }
    std::printf("incremental run:  %6.2f s wall, %6.2f s processor for %d new questions (goal: about 1 s; whole program: start, "
                "index, compare, write), peak memory %ld MB\n",
                inc.seconds, inc.cpuSeconds, NewQuestions, inc.peakMb);
    std::printf("brute force:      %6.2f s wall, %6.2f s processor for the same %d (%.1f ms a question, measured on %d)\n",
                brutePer * NewQuestions, bruteCpuPer * NewQuestions, NewQuestions, brutePer * 1000, qMin(sample, NewQuestions));
    std::printf("speed-up:         %6.1fx by wall time, %.1fx by processor time (goal: at least 40x)\n", brutePer * NewQuestions / inc.seconds,
                bruteCpuPer * NewQuestions / std::max(inc.cpuSeconds, 1e-3));
    std::printf("planted copies of 60 %% or more found: %d of %d (%.2f %%); of all pairs from 50 %% the brute force finds "
                "in the sample, the engine recorded %d of %d\n",
                found, high, 100.0 * found / qMax(1, high), bruteFound, bruteFound + bruteMissed);
    db.close();
    return 0;
}
