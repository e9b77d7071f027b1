/*
 * Tests the duplicate-question scanner: TextTokenizer's segmentation and its similarity on a 0 to
 * 1000 scale, the word-list and a.txt readers, the SimilarityIndex files, and DupScanner passes. A
 * pass compares questions flagged with iscompare=1 and stores pairs with their score xsd in
 * kx_qcm. Helpers in the anonymous namespace insert and edit questions through MainData, read the
 * pairs back in one sorted form, and build seeded banks of near-duplicate families and templated
 * drills, so the expected pairs repeat from run to run. Bank tests open a fresh TestBank, often
 * once per engine row, and skip through BANK_OR_SKIP when none can be had. The last tests run the
 * separate dupscan program as a process and look at its exit code, its pairs and the b.txt it
 * leaves on failure.
 */
#include "Fixtures.h"

#include "bank/CompareEngine.h"
#include "core/Clock.h"
#include "core/Common.h"
#include "core/MainData.h"
#include "core/Settings.h"
#include "core/TextCodec.h"
#include "core/HtmlText.h"
#include "dupscan/DupScanner.h"
#include "dupscan/TextTokenizer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <algorithm>

#include <sys/stat.h>

using namespace lv;

namespace {

// Fixed texts: a stem, its four options, the same options in another order, and a sentence that
// shares no subject with them.
const QString StemA = QStringLiteral("某商店以每件80元的价格购进一批衬衫，售价为每件120元，每天可卖出20件。若每件降价1元，每天可多卖出2件。");
const QString OptionsA = QStringLiteral("A．每件降价10元 B．每件降价15元 C．每件降价20元 D．每件降价25元");
const QString OptionsReordered = QStringLiteral("A．每件降价25元 B．每件降价20元 C．每件降价10元 D．每件降价15元");
const QString Unrelated = QStringLiteral("细胞核是遗传信息库，是细胞代谢和遗传的控制中心，叶绿体是光合作用的场所。");

// Moves each ASCII digit by 0xFEE0 to its full-width form, e.g. '1' (U+0031) becomes U+FF11. Every
// other character, digits of other scripts included, is kept.
QString fullWidthDigits(const QString &text)
{
    QString out;
    for (const QChar c : text)
        out += c.isDigit() && c.unicode() < 128 ? QChar(char16_t(c.unicode() + 0xFEE0)) : c;
    return out;
}

// Wraps the escaped text in an HTML page with one inline image after it, so even an empty text
// gives a stored body that holds a picture.
QByteArray html(const QString &text)
{
    return QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\"><html><head><style type=\"text/css\">p { margin: 0; }</style>"
                          "</head><body><p>%1</p><p><img src=\"data:image/png;base64,iVBORw0KGgo=\" /></p></body></html>")
        .arg(text.toHtmlEscaped())
        .toUtf8();
}

void addQuestion(const QString &gid, const QString &text, int flag = 1)
{
    // Both uptime and lrsj get the current Clock second and the title comes from QuestionTitle.
    // Flag 1 sets iscompare so a pass picks the question up, while 0 enters it as already
    // compared.
    MainData().exec(QStringLiteral("insert into kx_question(gid,question,title,iscompare,uptime,lrsj,sta,approvenum,count1) "
                                   "values(:g,:q,:t,:f,:u,:u,'0','0',0)"),
                    {{QStringLiteral("g"), gid}, {QStringLiteral("q"), html(text)}, {QStringLiteral("t"), QuestionTitle(text)},
                     {QStringLiteral("f"), flag}, {QStringLiteral("u"), Clock::nowSeconds()}});
}

void changeQuestion(const QString &gid, const QString &text)
{
    // Advancing the clock 5 seconds first gives the edit an uptime later than the one written at
    // insert.
    Clock::advance(5);
    MainData().exec(QStringLiteral("update kx_question set question=:q, iscompare=1, uptime=:u where gid=:g"),
                    {{QStringLiteral("g"), gid}, {QStringLiteral("q"), html(text)}, {QStringLiteral("u"), Clock::nowSeconds()}});
}

// Pairs as "a|b=xsd" with a < b, sorted.
QStringList pairs()
{
    QStringList out;
    QSqlQuery q = MainData().query(QStringLiteral("select gida,gidb,xsd from kx_qcm"));
    while (q.next()) {
        QString a = q.value(0).toString(), b = q.value(1).toString();
        // Ordering the two ends makes the string the same whichever end the engine stored as gida.
        if (b < a)
            std::swap(a, b);
        out << QStringLiteral("%1|%2=%3").arg(a, b).arg(q.value(2).toInt());
    }
    // Sorting lets lists from different runs or engines be compared with QCOMPARE.
    out.sort();
    return out;
}

int xsdOf(const QString &a, const QString &b)
{
    // The pair is looked up in either orientation.
    return MainData()
        .scalar(QStringLiteral("select xsd from kx_qcm where (gida=:a and gidb=:b) or (gida=:b and gidb=:a)"),
                {{QStringLiteral("a"), a}, {QStringLiteral("b"), b}})
        .toInt();
}

int flagged()
{
    // Zero means every question has been compared.
    return MainData().scalar(QStringLiteral("select count(*) from kx_question where iscompare=1")).toInt();
}

DupScanner::Result pass(DupScanner &scanner, DupScanner::Report *report = nullptr)
{
    // The report is filled in a local and copied out only when asked for; a failure's error text
    // is printed as a warning.
    DupScanner::Report r;
    QString error;
    const auto result = scanner.runPass(&r, &error);
    if (result == DupScanner::Result::Failed)
        qWarning("pass failed: %s", qPrintable(error));
    if (report)
        *report = r;
    return result;
}

// A bank of near-duplicate families: random texts and edited copies of them (characters
// replaced, options reordered, digits in full width, copies of copies). (gid, text) in entry order.
QList<std::pair<QString, QString>> familyBank(int families)
{
    // A fixed seed makes the bank, and so the pairs expected from it, the same on every run.
    QRandomGenerator rng(20241216);
    // Draws n characters from the 3000 code points starting at U+4E00, the start of the CJK
    // ideograph block.
    const auto chars = [&rng](int n) {
        QString s;
        for (int i = 0; i < n; ++i)
            s += QChar(char16_t(0x4E00 + rng.bounded(3000)));
        return s;
    };
    QList<std::pair<QString, QString>> bank;
    QStringList texts;
    for (int f = 0; f < families; ++f) {
        QStringList options;
        for (int o = 0; o < 4; ++o)
            options << QStringLiteral("%1．%2%3").arg(QChar(u'A' + o)).arg(chars(rng.bounded(2, 6))).arg(rng.bounded(100));
        // Two runs of 10 to 19 characters around a comma, a number under 1000, a full stop, then
        // the options joined by spaces.
        QString text = chars(rng.bounded(10, 20)) + QStringLiteral("，") + chars(rng.bounded(10, 20)) + QString::number(rng.bounded(1000))
                       + QStringLiteral("。") + options.join(u' ');
        // Zero to four extra copies, so a family holds one to five questions.
        const int copies = rng.bounded(0, 5);
        for (int c = 0; c <= copies; ++c) {
            // Gids such as F007C2: the family number padded to three digits, then the copy number.
            bank.append({QStringLiteral("F%1C%2").arg(f, 3, 10, QLatin1Char('0')).arg(c), text});
            texts << text;
            // The next copy edits this one.
            text = texts.at(rng.bounded(int(texts.size()) - c - 1, int(texts.size())));
            // Zero to four random characters are overwritten; with zero, the next copy starts as
            // an exact one.
            for (int e = rng.bounded(0, 5); e > 0; --e)
                text[rng.bounded(int(text.size()))] = QChar(char16_t(0x4E00 + rng.bounded(3000)));
            // About one copy in three gets full-width digits.
            if (rng.bounded(3) == 0)
                text = fullWidthDigits(text);
            if (rng.bounded(2) == 0) {
                // Options start after the first full stop. If an edit overwrote it, at is 0 and
                // all the space-separated pieces of the text are reversed.
                const qsizetype at = text.indexOf(u'。') + 1;
                QStringList opts = text.mid(at).split(u' ');
                std::reverse(opts.begin(), opts.end());
                text = text.left(at) + opts.join(u' ');
            }
        }
    }
    // Entered in an order that mixes the families.
    std::shuffle(bank.begin(), bank.end(), rng);
    return bank;
}

// Drills made from one sentence, only the numbers varied: every question is a near-duplicate of
// most others.
void addDrills(int count, int firstNumber = 0)
{
    // Seeding with firstNumber gives a later batch other numbers than the first while runs stay
    // repeatable.
    QRandomGenerator rng(20241217 + quint32(firstNumber));
    // All inserts go into one transaction, committed only after the last.
    WriteTransaction tx(MainData());
    // Gids run from T followed by firstNumber padded to five digits. The three blanks get 1 to
    // 999, 1 to 999 and 1 to 99.
    for (int i = 0; i < count; ++i)
        addQuestion(QStringLiteral("T%1").arg(firstNumber + i, 5, 10, QLatin1Char('0')),
                    QStringLiteral("某商店第一天卖出%1千克苹果，第二天卖出%2千克，第三天比第二天多卖%3千克，三天一共卖出多少千克苹果？")
                        .arg(rng.bounded(1, 1000))
                        .arg(rng.bounded(1, 1000))
                        .arg(rng.bounded(1, 100)));
    tx.commit();
}

int storedPairs()
{
    return MainData().scalar(QStringLiteral("select count(*) from kx_qcm")).toInt();
}

// The most partners any question has among the stored pairs.
int mostPartners()
{
    // union all counts each pair once for gida and once for gidb. Grouping by gid and taking the
    // largest count gives the busiest question.
    return MainData()
        .scalar(QStringLiteral("select max(n) from (select g, count(*) n from (select gida g from kx_qcm union all "
                               "select gidb from kx_qcm) t group by g) c"))
        .toInt();
}

// The identity a base file was written with (so damaged copies get past the identity check).
quint64 scanner_identity(const QByteArray &base)
{
    quint64 identity = 0;
    // A base under 24 bytes gives 0; otherwise the 8 bytes at offset 16 are copied in host byte
    // order.
    if (base.size() >= 24)
        memcpy(&identity, base.constData() + 16, 8);
    return identity;
}

QString enginePath()
{
    // Test programs are built apart from the programs (build/tests beside build/bin).
    const QString bin = qEnvironmentVariable("LV_BIN_DIR", QCoreApplication::applicationDirPath());
    return bin + QStringLiteral("/dupscan");
}

// Saves a question again on a connection of its own, as the main program does while the engine
// works (the engine's connection would not see it as another writer).
bool saveElsewhere(const QString &gid, const QString &text, int laterBy = 5)
{
    const ConnectionSettings c = MainData().settings();
    const QString name = QStringLiteral("elsewhere");
    bool ok = false;
    {
        // Uses the same kind of bank and connection details as MainData: PostgreSQL for a server,
        // the SQLite file otherwise.
        QSqlDatabase db = QSqlDatabase::addDatabase(c.server ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), name);
        if (c.server) {
            db.setHostName(c.host);
            db.setPort(c.port);
            db.setUserName(c.login);
            db.setPassword(c.password);
            db.setDatabaseName(c.database);
        } else {
            db.setDatabaseName(c.sqlitePath);
        }
        // The clock moves before the time is taken; a laterBy of 0 keeps the save in the same
        // second the engine read.
        Clock::advance(laterBy);
        QSqlQuery q(db);
        ok = db.open() && q.prepare(QStringLiteral("update kx_question set question=?, iscompare=1, uptime=? where gid=?"));
        q.addBindValue(html(text));
        q.addBindValue(TMainData::bindTime(Clock::nowSeconds()));
        q.addBindValue(gid);
        // Success needs exactly one changed row, so an unknown gid fails too.
        ok = ok && q.exec() && q.numRowsAffected() == 1;
        if (!ok)
            qWarning("saveElsewhere: %s", qPrintable(q.lastError().text() + db.lastError().text()));
        q.finish();
        db.close();
    }
    // The braces have ended db and q by here; Qt warns if a connection is removed while objects
    // still use it.
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// a.txt for the engine of the test bank; the server's database is named in the environment.
void writeEngineSettings(TestBank &bank, QProcessEnvironment *env)
{
    CompareEngine::Settings s;
    const ConnectionSettings c = MainData().settings();
    if (bank.isServer()) {
        s.server = true;
        s.address = QStringLiteral("%1:%2").arg(c.host).arg(c.port);
        s.login = c.login;
        s.password = c.password;
        env->insert(QStringLiteral("LORVANE_DBNAME"), c.database);
    }
    QString error;
    // QVERIFY2 in this helper returns from the helper only; the calling test goes on.
    QVERIFY2(CompareEngine::writeSettingsFile(ExeDir(), s, &error), qPrintable(error));
}

} // namespace

class TestDupScan : public QObject
{
    Q_OBJECT

private slots:
    // The stop request is set through the class rather than one scanner, so each test starts with
    // it cleared.
    void init() { DupScanner::clearStop(); }

    void normalisation_data();
    void normalisation();
    void similarity_data();
    void similarity();
    void similarityBound();
    void wordLists();
    void settingsFile();
    void hostileInputs();

    void contract_data() { addEngineRows(); }
    void contract();
    void changedAndDeleted_data() { addEngineRows(); }
    void changedAndDeleted();
    void incrementalMatchesFull_data() { addEngineRows(); }
    void incrementalMatchesFull();
    void savedMeanwhileKeepsFlag_data();
    void savedMeanwhileKeepsFlag();
    void threadsGiveSamePairs_data() { addEngineRows(); }
    void threadsGiveSamePairs();
    void damagedIndex();
    void stopBeforeWriting();
    void program_data() { addEngineRows(); }
    void program();
    void failureLeavesFlagFile();
    void stopsOnTerminate();
    void templatedDrills_data() { addEngineRows(); }
    void templatedDrills();
    void killedAfterIndexWritten_data() { addEngineRows(); }
    void killedAfterIndexWritten();
    void settingsFileNotRegular();
};

void TestDupScan::normalisation_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("segments");
    // Full-width letters and digits fold to ASCII and to lower case, all in one segment.
    QTest::newRow("full width and case") << QStringLiteral("ＡＢＣ１２３ａｂｃ") << QStringList{QStringLiteral("abc123abc")};
    // The comma, the full stop, blanks and the full-width brackets end a segment, and the empty
    // bracket pair with its ideographic space leaves none.
    QTest::newRow("blanks and punctuation split") << QStringLiteral("甲乙，丙丁。 戊（　）己")
                                                  << QStringList{QStringLiteral("甲乙"), QStringLiteral("丙丁"), QStringLiteral("戊"), QStringLiteral("己")};
    // Stop words from the second list go, including 的 between 光 and 传播.
    QTest::newRow("stop words dropped") << QStringLiteral("下列说法正确的是光的传播") << QStringList{QStringLiteral("光传播")};
    // A dictionary word is kept whole and marked with brackets.
    QTest::newRow("dictionary term one unit") << QStringLiteral("植物的光合作用") << QStringList{QStringLiteral("植物[光合作用]")};
    // Of the two dictionary words that start here, the longer is taken.
    QTest::newRow("longest term wins") << QStringLiteral("二元一次方程组") << QStringList{QStringLiteral("[二元一次方程组]")};
    // A text of only stop words and punctuation gives an empty list.
    QTest::newRow("nothing left") << QStringLiteral("下列，的是！") << QStringList{};
}

void TestDupScan::normalisation()
{
    QFETCH(QString, text);
    QFETCH(QStringList, segments);
    TextTokenizer t;
    // The first list holds the dictionary words, the second the stop words.
    t.setWords({QStringLiteral("光合作用"), QStringLiteral("二元一次"), QStringLiteral("二元一次方程组")},
               {QStringLiteral("下列"), QStringLiteral("说法"), QStringLiteral("正确"), QStringLiteral("的是"), QStringLiteral("的")});
    QCOMPARE(t.segments(text), segments);
}

void TestDupScan::similarity_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    // low and high bound the score xsd, out of 1000.
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    const QString a = StemA + OptionsA;
    QTest::newRow("identical") << a << a << 1000 << 1000;
    QTest::newRow("full-width digits") << a << fullWidthDigits(a) << 1000 << 1000;
    // Commas turned into blanks and full stops into ASCII dots still score 1000.
    QTest::newRow("blanks and punctuation") << a << QString(a).replace(u'，', u' ').replace(u'。', u'.') << 1000 << 1000;
    // The same options in another order score 1000 as well.
    QTest::newRow("options reordered") << a << StemA + OptionsReordered << 1000 << 1000;
    QTest::newRow("a few words changed") << a << QString(a).replace(QStringLiteral("衬衫"), QStringLiteral("裤子")).replace(QStringLiteral("商店"), QStringLiteral("超市"))
                                         << 750 << 950;
    QTest::newRow("stem only") << a << StemA << 550 << 900;
    QTest::newRow("unrelated") << a << Unrelated << 0 << 50;
    // Against an empty text the score is exactly 0.
    QTest::newRow("empty") << a << QString() << 0 << 0;
}

void TestDupScan::similarity()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, low);
    QFETCH(int, high);
    TextTokenizer t;
    QString error;
    // The real word lists come from dist/dupscan under LV_SOURCE_DIR.
    QVERIFY(t.loadFiles(qEnvironmentVariable("LV_SOURCE_DIR") + QStringLiteral("/dist/dupscan/"), &error));
    std::vector<uint32_t> ta, tb;
    t.tokens(a, ta);
    t.tokens(b, tb);
    const int xsd = TextTokenizer::similarity(ta.data(), ta.size(), tb.data(), tb.size());
    QVERIFY2(xsd >= low && xsd <= high, qPrintable(QString::number(xsd)));
    // The score must not depend on argument order, and must never exceed the bound for the two
    // token counts.
    QCOMPARE(TextTokenizer::similarity(tb.data(), tb.size(), ta.data(), ta.size()), xsd);
    QVERIFY(TextTokenizer::similarityBound(ta.size(), tb.size()) >= xsd);
}

void TestDupScan::similarityBound()
{
    // The bound is the similarity of a set with a part of itself, rounding included (a pair
    // skipped by it could never reach a threshold), and never below any pair of those sizes.
    std::vector<uint32_t> all(80);
    // The values are distinct and ascending: 3, 10, 17 and so on.
    for (uint32_t i = 0; i < all.size(); ++i)
        all[i] = i * 7 + 3;
    std::vector<uint32_t> other(80);
    for (uint32_t i = 0; i < other.size(); ++i)
        other[i] = i * 7 + 3 + (i % 3 == 0 ? 1 : 0); // shares two thirds of the values
    for (size_t na = 0; na <= all.size(); ++na) {
        // nb runs 0, 3, ..., 78 against every na from 0 to 80.
        for (size_t nb = 0; nb <= all.size(); nb += 3) {
            const int bound = TextTokenizer::similarityBound(na, nb);
            const size_t lo = std::min(na, nb), hi = std::max(na, nb);
            // The first lo values of all are a part of its first hi values, which is the case the
            // bound stands for.
            QCOMPARE(TextTokenizer::similarity(all.data(), lo, all.data(), hi), bound);
            // Any other set of size nb must score at or under the bound.
            QVERIFY(TextTokenizer::similarity(all.data(), na, other.data(), nb) <= bound);
        }
    }
    QCOMPARE(TextTokenizer::similarityBound(1000, 2001), 500); // 49.975 % rounds to 50.0 %
    QCOMPARE(TextTokenizer::similarityBound(2003, 1000), 499); // 49.925 %
}

void TestDupScan::wordLists()
{
    // GBK by default, UTF-8 after a byte-order mark; comments, blanks and overlong words handled.
    const QByteArray gbk = toGbk(QStringLiteral("# 注释\r\n光合作用\r\n\r\n  细胞核  \n"));
    // The comment line and the blank line are dropped, and the spaces around a word are trimmed.
    QCOMPARE(TextTokenizer::readWordList(gbk), (QStringList{QStringLiteral("光合作用"), QStringLiteral("细胞核")}));
    // The bytes EF BB BF at the start switch the reader to UTF-8.
    QCOMPARE(TextTokenizer::readWordList("\xEF\xBB\xBF" + QStringLiteral("叶绿体").toUtf8()), QStringList{QStringLiteral("叶绿体")});
    // A 100-character word is cut to 16 characters.
    QCOMPARE(TextTokenizer::readWordList(QByteArray(100, 'x')).first().size(), 16);
    // Binary junk gives some words but never more than the bound.
    QByteArray junk(TextTokenizer::MaxListBytes + 1000, '\n');
    // Input longer than MaxListBytes and made only of newlines yields no words.
    QVERIFY(TextTokenizer::readWordList(junk).isEmpty());
    TextTokenizer t1, t2;
    t2.setWords({QStringLiteral("光合作用")}, {});
    // An empty tokenizer and one given a dictionary word must differ in fingerprint.
    QVERIFY(t1.fingerprint() != t2.fingerprint());
}

void TestDupScan::settingsFile()
{
    TempProgramDir dir(false);
    QVERIFY(dir.isValid());
    QString error;
    CompareEngine::Settings local;
    QVERIFY(CompareEngine::writeSettingsFile(ExeDir(), local, &error));
    QFile f(ExeDir() + QStringLiteral("a.txt"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("2\r\n"));
    f.close();

    CompareEngine::Settings server;
    server.server = true;
    server.address = QStringLiteral("db.school:5433");
    server.login = QStringLiteral("教务");
    server.password = QStringLiteral("s3cret-密码");
    QVERIFY(CompareEngine::writeSettingsFile(ExeDir(), server, &error));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    const QStringList lines = fromGbk(bytes).split(QStringLiteral("\r\n"));
    // Four CRLF-ended lines give five pieces, the last one empty after the final CRLF.
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.mid(0, 3), (QStringList{QStringLiteral("1"), QStringLiteral("db.school:5433"), QStringLiteral("教务")}));
    // The password is not stored as written, yet it reads back equal.
    QVERIFY(!bytes.contains("s3cret"));
    CompareEngine::Settings back;
    QVERIFY(CompareEngine::readSettingsFile(ExeDir(), &back, &error));
    QCOMPARE(back.password, server.password);
    // The address splits at its colon into host and port.
    const ConnectionSettings c = back.connection(ExeDir());
    QCOMPARE(c.host, QStringLiteral("db.school"));
    QCOMPARE(c.port, 5433);

    for (const QByteArray &bad : {QByteArray(), QByteArray("3\r\n"), QByteArray("1\r\n"), QByteArray("1\r\nh\r\nu\r\n!!notbase64\r\n")}) {
        QVERIFY(!CompareEngine::Settings::decode(bad, &back, &error));
        QVERIFY(!error.isEmpty());
    }
}

// Damaged copies of every outside input are read without a crash; a damaged index is refused.
void TestDupScan::hostileInputs()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    addQuestion(QStringLiteral("A"), StemA + OptionsA);
    addQuestion(QStringLiteral("B"), StemA + OptionsReordered);
    {
        // Two passes, the second after C is added, leave both index files on disk.
        DupScanner scanner(ExeDir());
        QCOMPARE(pass(scanner), DupScanner::Result::Ok);
    }
    addQuestion(QStringLiteral("C"), Unrelated);
    {
        DupScanner scanner(ExeDir());
        QCOMPARE(pass(scanner), DupScanner::Result::Ok);
    }
    QFile b(SimilarityIndex::basePath(ExeDir())), l(SimilarityIndex::logPath(ExeDir()));
    QVERIFY(b.open(QIODevice::ReadOnly) && l.open(QIODevice::ReadOnly));
    const QByteArray base = b.readAll(), log = l.readAll();
    b.close();
    l.close();
    QVERIFY(log.size() > 24);
    const QByteArray words = toGbk(QStringLiteral("光合作用\r\n细胞核\r\n"));
    const QByteArray html = ::html(StemA);
    QTemporaryDir scratch;
    // Damaged files go to a scratch directory, so the test bank's own index is left alone.
    const QString dir = scratch.path() + u'/';
    // A fixed seed makes the 300 damaged rounds repeat.
    QRandomGenerator rng(20241216);
    for (int round = 0; round < 300; ++round) {
        const auto damage = [&](QByteArray bytes) {
            // Makes one to five edits: overwrite a byte, cut the array at a point, or insert 1 to
            // 39 copies of one random byte. Editing stops once nothing is left.
            const int edits = rng.bounded(1, 6);
            for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
                const int at = rng.bounded(int(bytes.size()));
                switch (rng.bounded(3)) {
                case 0: bytes[at] = char(rng.bounded(256)); break;
                case 1: bytes.truncate(at); break;
                default: bytes.insert(at, QByteArray(rng.bounded(1, 40), char(rng.bounded(256)))); break;
                }
            }
            return bytes;
        };
        TextTokenizer t;
        // The two lists are damaged separately and used as dictionary and stop words.
        t.setWords(TextTokenizer::readWordList(damage(words)), TextTokenizer::readWordList(damage(words)));
        std::vector<uint32_t> tokens;
        t.tokens(StoredPlainText(damage(html)), tokens);
        CompareEngine::Settings s;
        QString error;
        // The result is ignored: only a crash would fail this line.
        CompareEngine::Settings::decode(damage(QByteArray("1\r\nhost:5432\r\nuser\r\nAAAA\r\n")), &s, &error);
        QFile nb(SimilarityIndex::basePath(dir)), nl(SimilarityIndex::logPath(dir));
        QVERIFY(nb.open(QIODevice::WriteOnly) && nl.open(QIODevice::WriteOnly));
        // Odd rounds damage the base and keep the log, even rounds the reverse, so each file is
        // read with the other one whole.
        nb.write(round % 2 ? damage(base) : base);
        nl.write(round % 2 ? log : damage(log));
        nb.close();
        nl.close();
        SimilarityIndex index(scanner_identity(base));
        QString why;
        // Only an index that loads has its slots read back, each gid and token list once.
        if (index.load(dir, &why) == SimilarityIndex::Load::Ok) {
            for (uint32_t slot = 0; slot < index.slotCount(); ++slot) {
                index.gid(slot);
                index.tokensOf(slot);
            }
        }
    }
}

void TestDupScan::contract()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    addQuestion(QStringLiteral("A"), StemA + OptionsA);
    addQuestion(QStringLiteral("B"), fullWidthDigits(StemA + OptionsA));
    addQuestion(QStringLiteral("C"), StemA + OptionsReordered);
    addQuestion(QStringLiteral("D"), Unrelated);
    addQuestion(QStringLiteral("E"), QString()); // a picture only
    addQuestion(QStringLiteral("F"), StemA, 0);  // compared before: found, not handled again

    DupScanner scanner(ExeDir());
    DupScanner::Report report;
    QCOMPARE(pass(scanner, &report), DupScanner::Result::Ok);
    QVERIFY(report.rebuilt);
    // A to E are handled, five in all; F, entered as compared, is not.
    QCOMPARE(report.handled, 5);
    QCOMPARE(flagged(), 0);
    const int stemOnly = xsdOf(QStringLiteral("A"), QStringLiteral("F"));
    // A and F share only the stem, so their score lies between 500 and 1000.
    QVERIFY2(stemOnly >= 500 && stemOnly < 1000, qPrintable(QString::number(stemOnly)));
    // A, B and C pair at 1000, and each pairs with F at the stem-only score: six pairs. D and the
    // picture-only E pair with nobody.
    QCOMPARE(pairs(), (QStringList{QStringLiteral("A|B=1000"), QStringLiteral("A|C=1000"), QStringLiteral("A|F=%1").arg(stemOnly),
                                   QStringLiteral("B|C=1000"), QStringLiteral("B|F=%1").arg(stemOnly),
                                   QStringLiteral("C|F=%1").arg(stemOnly)}));
    // Every row is a whole pair with its time.
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_qcm where gid is null or lrsj is null or gida=gidb")).toInt(), 0);

    // A second pass has nothing to do and writes nothing twice.
    QCOMPARE(pass(scanner, &report), DupScanner::Result::Ok);
    QCOMPARE(report.handled, 0);
    QCOMPARE(pairs().size(), 6);

    // A new question is compared with the kept index, including questions of earlier runs.
    addQuestion(QStringLiteral("G"), Unrelated + QStringLiteral("线粒体是有氧呼吸的主要场所。"));
    DupScanner fresh(ExeDir());
    QCOMPARE(pass(fresh, &report), DupScanner::Result::Ok);
    // The index kept by the first scanner is reused, not rebuilt.
    QVERIFY(!report.rebuilt);
    QCOMPARE(report.handled, 1);
    const int added = xsdOf(QStringLiteral("D"), QStringLiteral("G"));
    QVERIFY2(added >= 500 && added < 1000, qPrintable(QString::number(added)));
    // The six earlier pairs and D|G make seven.
    QCOMPARE(pairs().size(), 7);
}

void TestDupScan::changedAndDeleted()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    addQuestion(QStringLiteral("A"), StemA + OptionsA);
    addQuestion(QStringLiteral("B"), StemA + OptionsReordered);
    addQuestion(QStringLiteral("D"), Unrelated);
    DupScanner scanner(ExeDir());
    QCOMPARE(pass(scanner), DupScanner::Result::Ok);
    // D has no partner yet.
    QCOMPARE(pairs(), QStringList{QStringLiteral("A|B=1000")});

    // B is rewritten into a copy of D: its old pair goes, the new one comes.
    changeQuestion(QStringLiteral("B"), Unrelated);
    QCOMPARE(pass(scanner), DupScanner::Result::Ok);
    // A|B is gone because B no longer resembles A.
    QCOMPARE(pairs(), QStringList{QStringLiteral("B|D=1000")});
    QCOMPARE(flagged(), 0);

    // D is deleted outside the engine (its pairs stay, as the query module leaves them); it leaves
    // the index, so a new copy pairs only with B.
    MainData().exec(QStringLiteral("delete from kx_question where gid='D'"));
    addQuestion(QStringLiteral("E"), Unrelated);
    DupScanner::Report report;
    QCOMPARE(pass(scanner, &report), DupScanner::Result::Ok);
    // E pairs with B, now a copy of the same text; D, deleted, no longer takes part.
    QVERIFY(pairs().contains(QStringLiteral("B|E=1000")));
    QVERIFY(!pairs().contains(QStringLiteral("D|E=1000")));
    // A, B and E remain live; D has left.
    QCOMPARE(qsizetype(scanner.index()->liveCount()), qsizetype(3));

    // A question imported as already compared enters the index without pairs of its own.
    addQuestion(QStringLiteral("H"), StemA + OptionsA, 0);
    QCOMPARE(pass(scanner, &report), DupScanner::Result::Ok);
    QVERIFY(report.swept);
    // H, flagged 0, was not compared, so it has no pair with A.
    QVERIFY(!pairs().contains(QStringLiteral("A|H=1000")));
    addQuestion(QStringLiteral("I"), StemA + OptionsA);
    QCOMPARE(pass(scanner, &report), DupScanner::Result::Ok);
    QVERIFY(pairs().contains(QStringLiteral("A|I=1000")));
    // I, compared normally, finds both A and H, so H did enter the index.
    QVERIFY(pairs().contains(QStringLiteral("H|I=1000")));
}

void TestDupScan::incrementalMatchesFull()
{
    QFETCH(QString, engine);
    // Seventy families give the bank for the full run and for the step-by-step run alike.
    const QList<std::pair<QString, QString>> questions = familyBank(70);
    QStringList full;
    {
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        for (const auto &[gid, text] : questions)
            addQuestion(gid, text);
        DupScanner scanner(ExeDir());
        DupScanner::Report report;
        QCOMPARE(pass(scanner, &report), DupScanner::Result::Ok);
        QVERIFY(report.rebuilt);
        full = pairs();
    }
    // More than 60 pairs shows the bank holds enough duplicates for the comparison to mean
    // something.
    QVERIFY2(full.size() > 60, qPrintable(QString::number(full.size())));

    // The same bank entered bit by bit: a first run over a third of it, then passes of engines
    // started afresh on the kept index and its log, each writing in several transactions.
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    // The first third of the entry order, rounded down, goes into the first run.
    const qsizetype first = questions.size() / 3;
    for (qsizetype i = 0; i < first; ++i)
        addQuestion(questions.at(i).first, questions.at(i).second);
    {
        DupScanner scanner(ExeDir());
        QCOMPARE(pass(scanner), DupScanner::Result::Ok);
    }
    // The rest goes in steps of 37 questions, each step followed by a new scanner on the kept
    // index.
    for (qsizetype i = first; i < questions.size(); i += 37) {
        for (qsizetype k = i; k < std::min(questions.size(), i + 37); ++k)
            addQuestion(questions.at(k).first, questions.at(k).second);
        DupScanner scanner(ExeDir());
        scanner.setBatchSize(10);
        DupScanner::Report report;
        QCOMPARE(pass(scanner, &report), DupScanner::Result::Ok);
        QVERIFY(!report.rebuilt);
    }
    QCOMPARE(flagged(), 0);
    // The step-by-step passes must store exactly the pairs of the single full pass.
    QCOMPARE(pairs(), full);
}

void TestDupScan::savedMeanwhileKeepsFlag_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("laterBy"); // seconds between the engine's read and the save
    for (const char *engine : {"sqlite", "postgres"}) {
        // Row names read like "sqlite later second" and "postgres same second".
        QTest::newRow(QByteArray(engine).append(" later second").constData()) << QString::fromLatin1(engine) << 5;
        // The bank keeps whole seconds: the save time is the one read.
        QTest::newRow(QByteArray(engine).append(" same second").constData()) << QString::fromLatin1(engine) << 0;
    }
}

void TestDupScan::savedMeanwhileKeepsFlag()
{
    QFETCH(QString, engine);
    QFETCH(int, laterBy);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    // A fixed clock makes the same-second case exact.
    Clock::setFixed(QDateTime(QDate(2024, 3, 1), QTime(8, 0)));
    // The guard resets the clock on every exit from the test, failed checks included.
    const auto resetClock = qScopeGuard([] { Clock::reset(); });
    const auto flagOf = [](const QString &gid) {
        return MainData().scalar(QStringLiteral("select iscompare from kx_question where gid=:g"), {{QStringLiteral("g"), gid}}).toInt();
    };
    addQuestion(QStringLiteral("A"), StemA + OptionsA);
    addQuestion(QStringLiteral("B"), StemA + OptionsReordered);
    addQuestion(QStringLiteral("C"), Unrelated);
    // B is saved again, as a copy of C, after the first run read it and before it writes: its
    // flag stays, and the pass goes on to compare the text B holds now.
    DupScanner scanner(ExeDir());
    bool saved = false;
    // The hook runs before the pass writes; saved makes it save B only once.
    scanner.setBeforeWrite([&] {
        if (!saved)
            saved = saveElsewhere(QStringLiteral("B"), Unrelated, laterBy);
    });
    DupScanner::Report report;
    QCOMPARE(pass(scanner, &report), DupScanner::Result::Ok);
    QVERIFY(saved);
    QVERIFY(report.rebuilt);
    // A, B and C, then B again with the text it holds now: four.
    QCOMPARE(report.handled, 4);
    QCOMPARE(flagged(), 0);
    // B's new text, a copy of C, pairs with C; A|B is not kept.
    QCOMPARE(pairs(), QStringList{QStringLiteral("B|C=1000")});

    // The same in a pass over the kept index: E keeps its flag for the next pass.
    addQuestion(QStringLiteral("D"), StemA + OptionsA);
    addQuestion(QStringLiteral("E"), StemA + OptionsA);
    saved = false;
    scanner.setBeforeWrite([&] {
        if (!saved)
            saved = saveElsewhere(QStringLiteral("E"), Unrelated, laterBy);
    });
    QCOMPARE(pass(scanner, &report), DupScanner::Result::Ok);
    QVERIFY(saved);
    QVERIFY(!report.rebuilt);
    // D, compared in this pass, is cleared; E, saved during it, keeps flag 1.
    QCOMPARE(flagOf(QStringLiteral("D")), 0);
    QCOMPARE(flagOf(QStringLiteral("E")), 1);
    // An empty function removes the hook.
    scanner.setBeforeWrite({});
    QCOMPARE(pass(scanner), DupScanner::Result::Ok);
    QCOMPARE(flagged(), 0);
    // E, now a copy of C, pairs with B and C; D pairs only with A.
    QCOMPARE(pairs(), (QStringList{QStringLiteral("A|D=1000"), QStringLiteral("B|C=1000"), QStringLiteral("B|E=1000"),
                                   QStringLiteral("C|E=1000")}));
}

void TestDupScan::threadsGiveSamePairs()
{
    QFETCH(QString, engine);
    // Families of near-duplicates, and a crowd of copies of one text: each copy has more equal
    // partners than are kept, so which ones are kept must depend neither on the order pairs are
    // found in nor on the order the bank returns its rows in (the second bank is filled backwards).
    QList<std::pair<QString, QString>> questions = familyBank(40);
    // At least 100 copies, and always 12 more than MaxPartners, so every copy has more equal
    // partners than it may keep.
    const int crowd = std::max(DupScanner::MaxPartners + 12, 100);
    for (int i = 0; i < crowd; ++i)
        questions.append({QStringLiteral("Z%1").arg(i, 3, 10, QLatin1Char('0')), StemA + OptionsA});
    QStringList single;
    // One thread runs over rows entered forwards, then five threads over rows entered backwards;
    // both must give the same list.
    for (const unsigned threads : {1u, 5u}) {
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        {
            WriteTransaction tx(MainData());
            if (threads == 1) {
                for (const auto &[gid, text] : questions)
                    addQuestion(gid, text);
            } else {
                for (auto it = questions.crbegin(); it != questions.crend(); ++it)
                    addQuestion(it->first, it->second);
            }
            tx.commit();
        }
        DupScanner scanner(ExeDir());
        scanner.setThreads(threads);
        // setThreads must be taken as given.
        QCOMPARE(scanner.threads(), threads);
        DupScanner::Report report;
        QCOMPARE(pass(scanner, &report), DupScanner::Result::Ok);
        QVERIFY(report.rebuilt);
        QCOMPARE(flagged(), 0);
        const QStringList found = pairs();
        // Each pair once, never a question with itself, at most MaxPartners a question.
        QMap<QString, int> partners;
        for (qsizetype i = 0; i < found.size(); ++i) {
            const QStringList ab = found.at(i).section(u'=', 0, 0).split(u'|');
            QVERIFY2(ab.at(0) != ab.at(1), qPrintable(found.at(i)));
            // The list is sorted, so a repeated pair would sit next to its twin.
            QVERIFY2(i == 0 || found.at(i).section(u'=', 0, 0) != found.at(i - 1).section(u'=', 0, 0), qPrintable(found.at(i)));
            ++partners[ab.at(0)];
            ++partners[ab.at(1)];
        }
        for (auto it = partners.cbegin(); it != partners.cend(); ++it)
            QVERIFY2(it.value() <= DupScanner::MaxPartners, qPrintable(it.key()));
        // Every copy keeps a share of partners, most of them a full list: ties are not settled
        // the same way for all, which would leave the same few partners to everyone.
        int full = 0;
        for (int i = 0; i < crowd; ++i) {
            const QString z = QStringLiteral("Z%1").arg(i, 3, 10, QLatin1Char('0'));
            QVERIFY2(partners.value(z) >= DupScanner::MaxPartners / 3, qPrintable(z + u' ' + QString::number(partners.value(z))));
            full += partners.value(z) == DupScanner::MaxPartners;
        }
        QVERIFY2(full >= crowd / 3, qPrintable(QString::number(full)));
        if (threads == 1)
            single = found;
        else
            QCOMPARE(found, single);
    }
    QVERIFY2(single.size() >= crowd * DupScanner::MaxPartners / 2, qPrintable(QString::number(single.size())));
}

void TestDupScan::damagedIndex()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    addQuestion(QStringLiteral("A"), StemA + OptionsA);
    addQuestion(QStringLiteral("B"), StemA + OptionsReordered);
    {
        DupScanner scanner(ExeDir());
        QCOMPARE(pass(scanner), DupScanner::Result::Ok);
    }
    const QString idx = SimilarityIndex::basePath(ExeDir());
    QFile f(idx);
    QVERIFY(f.open(QIODevice::ReadWrite));
    // The middle byte of the base file is read, then rewritten XORed with 0x5A, which always
    // changes it.
    f.seek(f.size() / 2);
    const char byte = f.read(1).at(0);
    f.seek(f.size() / 2);
    f.write(QByteArray(1, char(byte ^ 0x5A)));
    f.close();

    addQuestion(QStringLiteral("C"), StemA + OptionsA);
    DupScanner scanner(ExeDir());
    DupScanner::Report report;
    QCOMPARE(pass(scanner, &report), DupScanner::Result::Ok);
    // The damaged index is not used: the pass rebuilds and finds all three pairs of the identical
    // texts.
    QVERIFY(report.rebuilt);
    QCOMPARE(pairs(), (QStringList{QStringLiteral("A|B=1000"), QStringLiteral("A|C=1000"), QStringLiteral("B|C=1000")}));

    // A log cut short by a crash loses only its last record.
    addQuestion(QStringLiteral("D"), StemA + OptionsA);
    QCOMPARE(pass(scanner), DupScanner::Result::Ok);
    QFile log(SimilarityIndex::logPath(ExeDir()));
    QVERIFY(log.open(QIODevice::ReadWrite));
    QVERIFY(log.resize(log.size() - 3));
    log.close();
    DupScanner again(ExeDir());
    QCOMPARE(pass(again, &report), DupScanner::Result::Ok);
    QVERIFY(!report.rebuilt);
    QVERIFY(report.swept); // D, compared already, is read back into the index
    // A, B, C and D are all live again.
    QCOMPARE(qsizetype(again.index()->liveCount()), qsizetype(4));

    // An index of other word lists is not used.
    QFile lexicon(ExeDir() + QStringLiteral("lexicon.txt"));
    QVERIFY(lexicon.open(QIODevice::WriteOnly));
    lexicon.write(toGbk(QStringLiteral("衬衫\r\n")));
    lexicon.close();
    DupScanner other(ExeDir());
    QCOMPARE(pass(other, &report), DupScanner::Result::Ok);
    // A lexicon.txt in the program directory changes the word lists, so the pass rebuilds.
    QVERIFY(report.rebuilt);
}

void TestDupScan::stopBeforeWriting()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    addQuestion(QStringLiteral("A"), StemA + OptionsA);
    addQuestion(QStringLiteral("B"), StemA + OptionsA);
    DupScanner scanner(ExeDir());
    // The stop is requested before the pass starts, so it ends Stopped, both flags stay and no
    // pair is written.
    DupScanner::requestStop();
    QCOMPARE(pass(scanner), DupScanner::Result::Stopped);
    QCOMPARE(flagged(), 2);
    QVERIFY(pairs().isEmpty());
    DupScanner::clearStop();
    // Once the stop is cleared, the same scanner completes the pass.
    QCOMPARE(pass(scanner), DupScanner::Result::Ok);
    QCOMPARE(pairs(), QStringList{QStringLiteral("A|B=1000")});
}

void TestDupScan::program()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The settings go to a.txt in ExeDir and the database name goes into env.
    writeEngineSettings(bank, &env);
    addQuestion(QStringLiteral("甲"), StemA + OptionsA);
    addQuestion(QStringLiteral("乙"), fullWidthDigits(StemA + OptionsReordered));
    QProcess p;
    p.setProcessEnvironment(env);
    // With --once the program must exit after its pass, here within 60 seconds.
    p.start(enginePath(), {QStringLiteral("--once"), ExeDir()});
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    // 乙 sorts before 甲 because QString compares code units, so the pair reads 乙|甲.
    QCOMPARE(pairs(), QStringList{QStringLiteral("乙|甲=1000")});
    QCOMPARE(flagged(), 0);
    // No b.txt after success, and the index base file stays for the next run.
    QVERIFY(!QFile::exists(ExeDir() + QStringLiteral("b.txt")));
    QVERIFY(QFile::exists(SimilarityIndex::basePath(ExeDir())));
}

void TestDupScan::failureLeavesFlagFile()
{
    TempProgramDir dir;
    QVERIFY(dir.isValid());
    // No a.txt: the engine cannot know its bank.
    QProcess p;
    p.start(enginePath(), {QStringLiteral("--once"), ExeDir()});
    QVERIFY(p.waitForFinished(30000));
    // A nonzero exit code and a b.txt are expected together.
    QVERIFY(p.exitCode() != 0);
    QVERIFY(QFile::exists(ExeDir() + QStringLiteral("b.txt")));
    // Removed so the second case shows its own b.txt.
    QFile::remove(ExeDir() + QStringLiteral("b.txt"));

    // A damaged bank file.
    QString error;
    // Default Settings describe a local bank; dir.bankPath() is then overwritten with 4096 x
    // bytes.
    QVERIFY(CompareEngine::writeSettingsFile(ExeDir(), CompareEngine::Settings(), &error));
    QFile bankFile(dir.bankPath());
    QVERIFY(bankFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    bankFile.write(QByteArray(4096, 'x'));
    bankFile.close();
    p.start(enginePath(), {QStringLiteral("--once"), ExeDir()});
    QVERIFY(p.waitForFinished(30000));
    QVERIFY(p.exitCode() != 0);
    QVERIFY(QFile::exists(ExeDir() + QStringLiteral("b.txt")));
}

void TestDupScan::stopsOnTerminate()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    writeEngineSettings(bank, &env);
    // A 100 ms poll lets the running engine see new questions quickly.
    env.insert(QStringLiteral("DUPSCAN_POLL_MS"), QStringLiteral("100"));
    QProcess p;
    p.setProcessEnvironment(env);
    // Without --once the program keeps running until it is terminated.
    p.start(enginePath(), {ExeDir()});
    QVERIFY(p.waitForStarted());
    addQuestion(QStringLiteral("A"), StemA + OptionsA);
    addQuestion(QStringLiteral("B"), StemA + OptionsA);
    // QTRY_COMPARE_WITH_TIMEOUT polls until no flag remains, for at most 20 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(flagged(), 0, 20000);
    QCOMPARE(pairs(), QStringList{QStringLiteral("A|B=1000")});
    // It keeps running and picks up the next question.
    addQuestion(QStringLiteral("C"), StemA + OptionsA);
    QTRY_COMPARE_WITH_TIMEOUT(flagged(), 0, 20000);
    // A, B and C are copies of one text, giving A|B, A|C and B|C.
    QCOMPARE(pairs().size(), 3);
    // terminate asks the process to end; it must exit normally with code 0 within 5 seconds and
    // leave no b.txt.
    p.terminate();
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(!QFile::exists(ExeDir() + QStringLiteral("b.txt")));
}

// A bank of drills: each question keeps its best partners only, whatever way the pass runs, and
// the count reported is the count stored.
void TestDupScan::templatedDrills()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    addDrills(1500);
    DupScanner scanner(ExeDir());
    // Batches of 200 make the pass write in several transactions.
    scanner.setBatchSize(200);
    DupScanner::Report report;
    QCOMPARE(pass(scanner, &report), DupScanner::Result::Ok);
    QVERIFY(report.rebuilt);
    QCOMPARE(flagged(), 0);
    // The count in the report must equal the rows in kx_qcm.
    QCOMPARE(report.pairs, storedPairs());
    // More than a third of 1500 times MaxPartners shows that most drills keep many partners.
    QVERIFY2(report.pairs > 1500 * DupScanner::MaxPartners / 3, qPrintable(QString::number(report.pairs)));
    QVERIFY(mostPartners() <= DupScanner::MaxPartners);

    // Every drill saved again: the incremental passes replace the pairs batch by batch.
    Clock::advance(5);
    // Every existing drill is flagged again with a later uptime, and 300 new ones follow.
    MainData().exec(QStringLiteral("update kx_question set iscompare=1, uptime=:u"), {{QStringLiteral("u"), Clock::nowSeconds()}});
    addDrills(300, 1500);
    QCOMPARE(pass(scanner, &report), DupScanner::Result::Ok);
    QVERIFY(!report.rebuilt);
    // The 1500 drills saved again plus the 300 new ones: 1800.
    QCOMPARE(report.handled, 1800);
    QCOMPARE(flagged(), 0);
    QCOMPARE(report.pairs, storedPairs());
}

// The engine stopped (or killed) after writing a new index but before storing its pairs: the
// next pass does not trust that index, and ends with the pairs of an uninterrupted run.
void TestDupScan::killedAfterIndexWritten()
{
    QFETCH(QString, engine);
    QStringList uninterrupted;
    int uninterruptedCount = 0;
    // Each round uses a fresh bank. The first round records the pairs of an uninterrupted run; the
    // second stops and then recovers.
    for (const bool stop : {false, true}) {
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        addDrills(600);
        for (const auto &[gid, text] : familyBank(30))
            addQuestion(gid, text);
        {
            DupScanner scanner(ExeDir());
            scanner.setBatchSize(100);
            // In the stopping round the hook asks for a stop just before the pairs would be
            // written, after the new index.
            scanner.setBeforeWrite([stop] {
                if (stop)
                    DupScanner::requestStop();
            });
            DupScanner::Report report;
            QCOMPARE(pass(scanner, &report), stop ? DupScanner::Result::Stopped : DupScanner::Result::Ok);
            if (!stop) {
                uninterrupted = pairs();
                uninterruptedCount = report.pairs;
                // There is nothing more to check in the first round.
                continue;
            }
        }
        DupScanner::clearStop();
        QVERIFY(QFile::exists(SimilarityIndex::basePath(ExeDir())));
        // The index file exists and questions are still flagged: the state the next pass must
        // recover from.
        QVERIFY(flagged() > 0);
        DupScanner scanner(ExeDir());
        scanner.setBatchSize(100);
        DupScanner::Report report;
        QCOMPARE(pass(scanner, &report), DupScanner::Result::Ok);
        QVERIFY(report.rebuilt);
        // The note states why the index was rebuilt.
        QCOMPARE(report.indexNote, QStringLiteral("上次建立索引后比对未完成"));
        QCOMPARE(flagged(), 0);
        QCOMPARE(report.pairs, storedPairs());
        // Same count and same pairs as the uninterrupted round.
        QCOMPARE(report.pairs, uninterruptedCount);
        QCOMPARE(pairs(), uninterrupted);
        // Trusted from now on.
        DupScanner again(ExeDir());
        QCOMPARE(pass(again, &report), DupScanner::Result::Ok);
        QVERIFY(!report.rebuilt);
    }
}

// a.txt replaced by a named pipe (or another file that is not a regular one) is refused at once
// instead of blocking the engine.
void TestDupScan::settingsFileNotRegular()
{
    TempProgramDir dir(false);
    QVERIFY(dir.isValid());
    const QByteArray path = QFile::encodeName(ExeDir() + QStringLiteral("a.txt"));
    // mkfifo makes a named pipe with read and write for the owner only.
    QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    CompareEngine::Settings settings;
    QString error;
    QVERIFY(!CompareEngine::readSettingsFile(ExeDir(), &settings, &error));
    QCOMPARE(error, QStringLiteral("a.txt 不是普通文件"));
    QFile::remove(ExeDir() + QStringLiteral("a.txt"));
    // A directory under the same name meets the same error.
    QVERIFY(QDir().mkdir(ExeDir() + QStringLiteral("a.txt")));
    QVERIFY(!CompareEngine::readSettingsFile(ExeDir(), &settings, &error));
    QCOMPARE(error, QStringLiteral("a.txt 不是普通文件"));
}

// No GUI is needed, so a QCoreApplication runs the tests.
QTEST_GUILESS_MAIN(TestDupScan)
#include "tst_dupscan.moc"
