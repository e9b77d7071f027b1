/*
 * Tests the offline package maker: how a teacher's name is turned into a folder name, how a
 * package is made from the bank's temple template into exp, and how making fails when the template
 * database is missing. Each making test builds a bank with TestBank and skips when its engine is
 * unavailable. It then lays a template database in temple/db with BankSetup and calls
 * OfflinePackage::make. The make test fixes the clock so the folder name is predictable, then
 * opens the made database through ForeignBank to check which rows were carried over.
 */
#include "Fixtures.h"

#include "core/BankSetup.h"
#include "core/Clock.h"
#include "core/Common.h"
#include "core/ForeignBank.h"
#include "core/MainData.h"
#include "transfer/OfflinePackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTest>

using namespace lv;

namespace {

// The template folder as the installation tool lays it out.
void makeTemplate(TestBank &bank)
{
    // If createLocalBank fails, it fills error, and QVERIFY2 shows it. The failure returns only
    // from this helper, so the calling test is marked failed but keeps running.
    QString error;
    QVERIFY2(BankSetup::createLocalBank(bank.dir().path() + QStringLiteral("temple/db/db.sqlite"), QStringLiteral("x"), &error),
             qPrintable(error));
}

} // namespace

class TestOfflinePackage : public QObject
{
    Q_OBJECT

private slots:
    void folderNames_data();
    void folderNames();
    void hostileNamesStayInExp();
    void make_data() { addEngineRows(); }
    void make();
    void brokenTemplate();
};

// The rows cover path separators, climbing with dots, characters Windows forbids, control
// characters, a leading dot, a blank name, an over-long name and surrogate pairs near the 200-byte
// cut.
void TestOfflinePackage::folderNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QStringLiteral("王老师");
    QTest::newRow("slash") << QStringLiteral("王/老师");
    QTest::newRow("dot dot") << QStringLiteral("..");
    QTest::newRow("climbing") << QStringLiteral("../../etc/passwd");
    QTest::newRow("backslash") << QStringLiteral("..\\..\\x");
    QTest::newRow("windows forbidden") << QStringLiteral("a:b*c?d\"e<f>g|h");
    QTest::newRow("control") << QStringLiteral("tab\there\nnew");
    QTest::newRow("hidden") << QStringLiteral(".hidden");
    QTest::newRow("empty") << QStringLiteral("   ");
    // Each U+8001 takes 3 UTF-8 bytes, so 300 of them make 900 bytes, far over the 200-byte limit.
    QTest::newRow("very long") << QString(300, QChar(0x8001));
    // 199 ASCII bytes plus a 4-byte emoji make 203 bytes, so the cut must drop the emoji whole
    // instead of keeping a lone high surrogate.
    QTest::newRow("emoji at the cut") << QString(199, u'a') + QStringLiteral("😀");
    // 198 bytes plus the first emoji already reach 202, so both emoji must go, leaving the 198
    // letters.
    QTest::newRow("emoji across the cut") << QString(198, u'a') + QStringLiteral("😀😀");
}

void TestOfflinePackage::folderNames()
{
    QFETCH(QString, name);
    const QString safe = OfflinePackage::safeFolderName(name);
    // Even a name of only spaces must give a usable folder name.
    QVERIFY(!safe.isEmpty());
    QVERIFY(!safe.startsWith(u'.'));
    QVERIFY(!safe.contains(QStringLiteral("..")));
    for (const QChar c : QStringLiteral("/\\:*?\"<>|\t\n"))
        QVERIFY2(!safe.contains(c), qPrintable(safe));
    // The limit is counted in UTF-8 bytes, not in QChars.
    QVERIFY(safe.toUtf8().size() <= 200);
    // Cut between characters: no half of a surrogate pair is left.
    for (qsizetype i = 0; i < safe.size(); ++i) {
        // The ++i inside the check steps past the low surrogate just verified, so it is not seen
        // again as a lone surrogate.
        if (safe.at(i).isHighSurrogate())
            QVERIFY2(i + 1 < safe.size() && safe.at(++i).isLowSurrogate(), qPrintable(name));
        else
            QVERIFY2(!safe.at(i).isSurrogate(), qPrintable(name));
    }
    // Only the two emoji rows start with "aaa". Their result must be a prefix of the input, so the
    // cut removes only the tail and keeps at least 198 letters.
    if (name.startsWith(QStringLiteral("aaa")))
        QVERIFY2(name.startsWith(safe) && safe.size() >= 198, qPrintable(safe));
    // A name that needs no cleaning passes through unchanged.
    if (name == QStringLiteral("王老师"))
        QCOMPARE(safe, name);
}

void TestOfflinePackage::hostileNamesStayInExp()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    makeTemplate(bank);
    // The package is made for a user id already present in the bank.
    const QString admin = MainData().scalar(QStringLiteral("select id from kx_user")).toString();
    int n = 0;
    for (const QString &name : {QStringLiteral("../../etc/passwd"), QStringLiteral(".."), QStringLiteral("a:b*c?d\"e<f>g|h"),
                                QString(300, QChar(0x8001))}) {
        // A counting id keeps each hostile name in its own teacher row.
        MainData().exec(QStringLiteral("insert into kx_teacher(id,teachername) values(:id,:n)"),
                        {{QStringLiteral("id"), QString::number(++n)}, {QStringLiteral("n"), name}});
        const OutcomeWith<MadeFile> r = OfflinePackage::make(name, admin, {QStringLiteral("none")});
        QVERIFY2(r.ok, qPrintable(r.message));
        // The paths are compared in absolute form, so a name that climbed out with .. would give a
        // different parent than exp.
        QCOMPARE(QFileInfo(r.path).absoluteDir().absolutePath(), QDir(bank.dir().path() + QStringLiteral("exp")).absolutePath());
        QVERIFY(QFileInfo::exists(r.path + QStringLiteral("/db/db.sqlite")));
    }
}

void TestOfflinePackage::make()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    makeTemplate(bank);
    // A template with a file of its own and an empty folder.
    QDir().mkpath(bank.dir().path() + QStringLiteral("temple/empty"));
    QFile extra(bank.dir().path() + QStringLiteral("temple/readme.txt"));
    QVERIFY(extra.open(QIODevice::WriteOnly));
    extra.write("offline");
    extra.close();
    // Of the two teachers, only the one named in the call should reach the package.
    MainData().exec(QStringLiteral("insert into kx_teacher(id,teachername) values('T1','王老师'),('T2','李老师')"));
    // C3 is not requested, so only C1 and C2 should be carried over.
    MainData().exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel) values('C1','','数学','0001','0'),"
                                   "('C2','C1','代数','00010001','1'),('C3','','语文','0002','0')"));
    MainData().exec(QStringLiteral("insert into kx_role(id,rolename) values('R2','老师')"));
    MainData().exec(QStringLiteral("insert into kx_rolemenu(id,roleid,controlname) values('M1','R2','Tfrmquestioninput')"));
    MainData().exec(QStringLiteral("insert into kx_user(id,name,truename,pwd,roleid,approvenum,isalldata,attr) "
                                   "values('U1','wang','王老师','x','R2',1,1,'')"));
    // The fixed time gives the 20240131140509 suffix expected in the folder name below.
    Clock::setFixed(QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9)));
    QStringList log;
    // The package is made with the limits of long work, which end with it.
    const QString limitSql = bank.isServer() ? QStringLiteral("select current_setting('statement_timeout')")
                                             : QStringLiteral("PRAGMA busy_timeout");
    QStringList limits;
    const OutcomeWith<MadeFile> r = OfflinePackage::make(QStringLiteral("王老师"), QStringLiteral("U1"), {QStringLiteral("C1"), QStringLiteral("C2")},
                                                         [&](const QString &line) {
                                                             log << line;
                                                             // The limit is read at each progress step, so it
                                                             // shows the setting in force while the package is
                                                             // being made.
                                                             limits << MainData().scalar(limitSql).toString();
                                                         });
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(log, (QStringList{QStringLiteral("创建新目录"), QStringLiteral("复制文件"), QStringLiteral("初始化数据"), QStringLiteral("制作成功")}));
    // After removing duplicates, a single value means every step ran under the same limit.
    limits.removeDuplicates();
    QCOMPARE(limits, QStringList{bank.isServer() ? QStringLiteral("30min") : QStringLiteral("30000")});
    // Once making ends, the normal limits of 30s on a server or 5000 on SQLite are back.
    QCOMPARE(MainData().scalar(limitSql).toString(), bank.isServer() ? QStringLiteral("30s") : QStringLiteral("5000"));
    QCOMPARE(r.path, bank.dir().path() + QStringLiteral("exp/王老师20240131140509"));
    QVERIFY(QFileInfo(r.path + QStringLiteral("/empty")).isDir());
    QVERIFY(QFileInfo::exists(r.path + QStringLiteral("/readme.txt")));
    const int allMenus = MainData().scalar(QStringLiteral("select count(*) from kx_rolemenu")).toInt();
    const int allRoles = MainData().scalar(QStringLiteral("select count(*) from kx_role")).toInt();
    const int allKinds = MainData().scalar(QStringLiteral("select count(*) from kx_questionkind")).toInt();
    const OutcomeWith<ForeignBank::Opened> package = ForeignBank::open(r.path + QStringLiteral("/db/db.sqlite"), QStringLiteral("pkg"),
                                                                       ForeignBank::Access::ReadOnly, ForeignBank::bankTables());
    QVERIFY2(package.ok, qPrintable(package.message));
    // When the query gives no row, the lambda returns "?", so the comparison fails visibly instead
    // of reading an empty result.
    const auto count = [&](const QString &sql) {
        QSqlQuery q(package.db);
        q.exec(sql);
        return q.next() ? q.value(0).toString() : QStringLiteral("?");
    };
    QCOMPARE(count(QStringLiteral("select group_concat(teachername) from kx_teacher")), QStringLiteral("王老师"));
    QCOMPARE(count(QStringLiteral("select group_concat(id) from kx_user")), QStringLiteral("U1"));
    // The account comes whole: its approval level and data limit too.
    QCOMPARE(count(QStringLiteral("select approvenum || '/' || isalldata from kx_user")), QStringLiteral("1/1"));
    QCOMPARE(count(QStringLiteral("select group_concat(id) from (select id from kx_catalog order by id)")), QStringLiteral("C1,C2"));
    // Roles and question kinds are copied whole.
    QCOMPARE(count(QStringLiteral("select count(*) from kx_role")).toInt(), allRoles);
    QCOMPARE(count(QStringLiteral("select count(*) from kx_questionkind")).toInt(), allKinds);
    // On a server bank, one menu row is expected in the package; on SQLite, the package holds as
    // many menu rows as the bank.
    QCOMPARE(count(QStringLiteral("select count(*) from kx_rolemenu")).toInt(), bank.isServer() ? 1 : allMenus);
    ForeignBank::close(QStringLiteral("pkg"));
}

// makeTemplate is skipped here and the template database removed, so make must fail and report it
// as its last progress line.
void TestOfflinePackage::brokenTemplate()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    QFile::remove(bank.dir().path() + QStringLiteral("temple/db/db.sqlite"));
    QStringList log;
    const OutcomeWith<MadeFile> r = OfflinePackage::make(QStringLiteral("王老师"), QStringLiteral("U1"), {QStringLiteral("C1")},
                                                         [&](const QString &line) { log << line; });
    QVERIFY(!r.ok);
    QVERIFY2(log.last().contains(QStringLiteral("找不到题库文件")), qPrintable(log.join(u'|')));
}

QTEST_GUILESS_MAIN(TestOfflinePackage)
#include "tst_offlinepackage.moc"
