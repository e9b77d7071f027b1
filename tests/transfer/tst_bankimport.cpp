/*
 * Exercises BankImport with a bank file from another school, built by makeFile. openFile checks
 * and opens the file, and preview lists the questions that can be merged. fullImport, mergeImport
 * and importPackage copy questions into the bank MainData has open, and each reports progress
 * through a callback whose false return stops the work. snapshot and gids read the live bank so a
 * test can compare it before and after an import. addTarget adds the catalog a merge puts
 * questions into. A killed full import runs in a child program, so a real process dies in the
 * middle of its transaction.
 */
#include "Fixtures.h"

#include "core/BankSetup.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"
#include "core/SearchIndex.h"
#include "transfer/BankImport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <algorithm>

using namespace lv;

namespace {

// A bank file of another school: catalogs 外校数学 > 外校代数, `count` single-choice questions
// (F0000, F0001, ...) alternating between them, and one question whose kind the file lacks.
QString makeFile(const QString &dir, int count, const QString &extraSql = {})
{
    OtherBankFile file(dir + QStringLiteral("other.sqlite"));
    // All rows, and any extraSql, are written in one transaction and committed once.
    file.exec(QStringLiteral("BEGIN"));
    file.exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel,isselect) values('C1','','外校数学','0001','0',' ')"));
    file.exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel,isselect) values('C2','C1','外校代数','00010001','1',' ')"));
    // This approval row for F0000 exists only in the file. After a full import kx_approve must be
    // empty anyway.
    file.exec(QStringLiteral("insert into kx_approve(id,gid,approveid,kind) values('A1','F0000','U',1)"));
    const QString single = file.kindId(QStringLiteral("单选题"));
    // Gids are F plus i padded to four digits, so i=7 gives F0007. Odd i go to C2 and even i to
    // C1, so four questions put F0000 and F0002 in C1 and F0001 and F0003 in C2.
    for (int i = 0; i < count; ++i)
        file.exec(QStringLiteral("insert into kx_question(gid,catalogid,kind,qlevel,writer,title,question,adx,sta,count1,lrsj,lrr,iscompare,approvenum) "
                                 "values(?,?,?,'2','',?,?,'B','0',3,'2024-01-31 14:05:09','OTHER',1,'0')"),
                  {QStringLiteral("F%1").arg(i, 4, 10, QLatin1Char('0')), i % 2 ? QStringLiteral("C2") : QStringLiteral("C1"), single,
                   QStringLiteral("外校题%1").arg(i), QByteArray("<p>\x01\xff picture</p>")});
    // ORPHAN's kind is missing from the file's kind table. preview leaves it out, while fullImport
    // and importPackage still copy it.
    file.exec(QStringLiteral("insert into kx_question(gid,catalogid,kind,title) values('ORPHAN','C1','NOKIND','无题型')"));
    // extraSql runs after the rows and inside the same transaction, so it can change or drop
    // anything written above.
    for (const QString &s : extraSql.split(u'|', Qt::SkipEmptyParts))
        file.exec(s);
    file.exec(QStringLiteral("COMMIT"));
    return file.path();
}

void addOwnQuestion(const QString &gid)
{
    MainData().exec(QStringLiteral("insert into kx_question(gid,catalogid,kind,title,sta,count1) values(:g,'OWN',:k,'本校题','0',0)"),
                    {{QStringLiteral("g"), gid}, {QStringLiteral("k"), MainData().KindIds.value(0)}});
}

// Every row of the tables an import touches, as text, to see that a bank is exactly as it was.
QString snapshot()
{
    QString out;
    // Covers every table an import deletes or replaces, plus kx_user. Rows are joined by tabs and
    // sorted, so storage order does not matter.
    for (const QString &t : BankImport::deleteOnlyTables() + BankImport::replacedTables() + QStringList{QStringLiteral("kx_user")}) {
        QSqlQuery q = MainData().query(QStringLiteral("select * from ") + t);
        QStringList rows;
        while (q.next()) {
            QStringList values;
            for (int i = 0; i < q.record().count(); ++i)
                values << q.value(i).toString();
            rows << values.join(u'\t');
        }
        rows.sort();
        out += t + u'\n' + rows.join(u'\n') + u'\n';
    }
    return out;
}

QStringList gids()
{
    QStringList out;
    QSqlQuery q = MainData().query(QStringLiteral("select gid from kx_question order by gid"));
    while (q.next())
        out << q.value(0).toString();
    return out;
}

QString addTarget()
{
    // NewId gives a fresh catalog id, so the target never clashes with the file's C1 or C2.
    const QString id = NewId();
    MainData().exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel,isselect) values(:id,'','本校目录','0001','0',' ')"),
                    {{QStringLiteral("id"), id}});
    return id;
}

} // namespace

// addEngineRows supplies the engine column that the matching tests read with QFETCH.
class TestBankImport : public QObject
{
    Q_OBJECT

private slots:
    void refused_data();
    void refused();
    void preview();
    void fullImport_data() { addEngineRows(); }
    void fullImport();
    void killedFullImport_data() { addEngineRows(); }
    void killedFullImport();
    void merge_data() { addEngineRows(); }
    void merge();
    void mergeRefusedQuestion_data() { addEngineRows(); }
    void mergeRefusedQuestion();
    void mergeUnknownKindAndStop();
    void package_data() { addEngineRows(); }
    void package();
    void controlCharactersInTitles_data();
    void controlCharactersInTitles();
    void longWorkLimits_data();
    void longWorkLimits();
};

void TestBankImport::refused_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("flipByte");
    QTest::addColumn<QString>("expected");
    // Writing 'X' at byte 0 breaks the SQLite header string at its very start.
    QTest::newRow("flipped header byte") << QString() << 0 << QStringLiteral("不是有效的题库文件");
    QTest::newRow("missing table") << QStringLiteral("drop table kx_qcm") << -1 << QStringLiteral("缺少数据表 kx_qcm");
    QTest::newRow("missing column") << QStringLiteral("drop trigger kx_question_ft_ins|drop trigger kx_question_ft_del|drop trigger kx_question_ft_upd|"
                                                       "drop table kx_question_ft|drop index ix_question_title|drop index ix_question_list|alter table kx_question drop column title")
                                    << -1 << QStringLiteral("缺少列 title");
    // The message must name the object that was refused, here evil.
    QTest::newRow("hostile trigger") << QStringLiteral("create trigger evil after delete on kx_question begin delete from kx_user; end")
                                     << -1 << QStringLiteral("触发器或视图 evil");
    // The view yields id, teachername, phonenumber and memo, so only a check of the object's type
    // refuses it.
    QTest::newRow("view for a table") << QStringLiteral("drop table kx_teacher|create view kx_teacher as select id, name as teachername, '' as phonenumber, '' as memo from kx_user")
                                      << -1 << QStringLiteral("不是普通数据表");
}

void TestBankImport::refused()
{
    QFETCH(QString, sql);
    QFETCH(int, flipByte);
    QFETCH(QString, expected);
    TestBank bank;
    BANK_OR_SKIP(bank);
    const QString path = makeFile(bank.dir().path(), 3, sql);
    if (flipByte >= 0) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.seek(flipByte);
        f.putChar('X');
    }
    // The file's bytes are read before opening, and after the refusal they must be identical, so
    // openFile leaves the file unchanged.
    const QByteArray before = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    try {
        BankImport::openFile(path);
        QFAIL("the file was opened");
    } catch (const DbError &e) {
        QVERIFY2(e.text().contains(expected), qPrintable(e.text()));
    }
    // After a refusal the file's connection must not stay open.
    QVERIFY(!MainData().localcon().isOpen());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

void TestBankImport::preview()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    BankImport::openFile(makeFile(bank.dir().path(), 4));
    const QList<ImportPreviewRow> rows = BankImport::preview();
    QStringList shown;
    for (const ImportPreviewRow &r : rows)
        shown << r.gid + u'/' + r.caption + u'/' + r.kindName;
    // By the catalog's code; the question whose kind the file lacks is not there.
    QCOMPARE(shown, (QStringList{QStringLiteral("F0000/外校数学/单选题"), QStringLiteral("F0002/外校数学/单选题"),
                                 QStringLiteral("F0001/外校代数/单选题"), QStringLiteral("F0003/外校代数/单选题")}));
}

void TestBankImport::fullImport()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    addOwnQuestion(QStringLiteral("OWN1"));
    // A data right for catalog OWN must be gone after a full import, while accounts stay.
    MainData().exec(QStringLiteral("insert into kx_userdataright(id,fid,did) values('R','U','OWN')"));
    // admin's id is read now, to show that the same account row survives.
    const QString adminId = MainData().scalar(QStringLiteral("select id from kx_user where name='admin'")).toString();
    BankImport::openFile(makeFile(bank.dir().path(), 5));
    int calls = 0;
    // The callback returns done <= total. A report beyond the total would stop the import, and
    // r.ok would then fail.
    const Outcome r = BankImport::fullImport([&](int done, int total) {
        ++calls;
        return done <= total;
    });
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(r.message, QStringLiteral("导入成功"));
    QVERIFY(calls >= 1);
    // Every question is copied, ORPHAN included, whatever its kind.
    QCOMPARE(gids(), (QStringList{QStringLiteral("F0000"), QStringLiteral("F0001"), QStringLiteral("F0002"), QStringLiteral("F0003"),
                                  QStringLiteral("F0004"), QStringLiteral("ORPHAN")}));
    QCOMPARE(MainData().scalar(QStringLiteral("select question from kx_question where gid='F0001'")).toByteArray(),
             QByteArray("<p>\x01\xff picture</p>"));
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_approve")).toInt(), 0);
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_userdataright")).toInt(), 0);
    // Only the file's two catalogs remain.
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_catalog")).toInt(), 2);
    // Accounts stay; the kinds are the file's, and the shared lists know them.
    QCOMPARE(MainData().scalar(QStringLiteral("select id from kx_user where name='admin'")).toString(), adminId);
    // KindIds now lists the file's kinds, and there are five of them.
    QCOMPARE(MainData().KindIds.size(), 5);
    // The five F questions all carry the first kind, so it is the file's single-choice kind.
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_question where kind=:k"), {{QStringLiteral("k"), MainData().KindIds.at(0)}}).toInt(), 5);
    if (!bank.isServer()) {
        // The title index, made again at the end, holds exactly the imported titles and is kept
        // again by its triggers, as the bank had them.
        QSqlQuery check(MainData().db());
        // The full-text 'integrity-check' command fails if the index and its content table
        // disagree.
        QVERIFY2(check.exec(QStringLiteral("insert into kx_question_ft(kx_question_ft) values('integrity-check')")),
                 qPrintable(check.lastError().text()));
        // The fragment is wrapped in double quotes, so it is matched as a phrase and not read as
        // query syntax.
        const auto matches = [](const char *fragment) {
            return MainData().scalar(QStringLiteral("select count(*) from kx_question_ft where kx_question_ft match :m"),
                                     {{QStringLiteral("m"), u'"' + QString::fromUtf8(fragment) + u'"'}}).toInt();
        };
        QCOMPARE(matches("外校"), 5);
        // OWN1's title went with the bank's old questions.
        QCOMPARE(matches("本校"), 0);
        QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from sqlite_master where type='trigger' and name glob 'kx_question_ft_*'")).toInt(), 3);
        QVERIFY(SearchIndex::trustOwnSchema(MainData().db())); // as a later start sees it
        // A question added after the import appears in the index, which shows the triggers were
        // made again.
        addOwnQuestion(QStringLiteral("OWN2"));
        QCOMPARE(matches("本校"), 1);
    }
}

void TestBankImport::killedFullImport()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    addOwnQuestion(QStringLiteral("OWN1"));
    const QString before = snapshot();
    // 400 questions make the import long enough to kill it between its first progress line and its
    // commit.
    const QString file = makeFile(bank.dir().path(), 400);
    const QString target = bank.isServer() ? MainData().settings().database : bank.dir().bankPath();
    // The local bank is closed before the child writes to it, and reopened once the child has
    // ended.
    if (!bank.isServer())
        TMainData::reset();
    QProcess child;
    // The child takes the engine, the target and the file. Its first standard-output line must
    // start with "progress".
    child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/lv_fullimport_child"), {engine, target, file});
    QVERIFY(child.waitForStarted());
    // Killed once it has written rows, before it could commit.
    QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() == QProcess::NotRunning, 15000);
    const QString line = QString::fromUtf8(child.readLine());
    QVERIFY2(line.startsWith(QStringLiteral("progress")), qPrintable(line + QString::fromUtf8(child.readAllStandardError())));
    // kill ends the child at once, with no commit and no rollback. The bank must undo the open
    // transaction by itself.
    child.kill();
    QVERIFY(child.waitForFinished());
    if (!bank.isServer())
        MainData().open(ConnectionSettings::local(bank.dir().bankPath()));
    // The server ends the killed client's session on its own; wait until its locks are gone.
    QTRY_COMPARE_WITH_TIMEOUT(snapshot(), before, 10000);
}

void TestBankImport::merge()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    CurrentUser.Id = QStringLiteral("ME");
    MainData().SysApproveNum = 2;
    const QString target = addTarget();
    // Date-times other programs wrote are stored as this bank stores them.
    BankImport::openFile(makeFile(bank.dir().path(), 4,
                                  QStringLiteral("update kx_question set lrsj='2024-02-29T08:30:00' where gid='F0002'|"
                                                 "update kx_question set lrsj='昨天' where gid='F0003'")));
    // The merge is given the same preview rows that the repeat merge reuses below.
    const QList<ImportPreviewRow> rows = BankImport::preview();
    QList<int> steps;
    QStringList errors;
    // The progress callback records each done value, and the error callback collects per-question
    // errors.
    const OutcomeWith<MergeCounts> r = BankImport::mergeImport(rows, target, [&](int done, int) { steps << done; return true; },
                                                               [&](const QString &e) { errors << e; });
    QVERIFY2(r.ok, qPrintable(r.message));
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
    // The message counts the questions and says how they stand to this bank's approval.
    QCOMPARE(r.message, QStringLiteral("导入完成：新增 4 道题。")
                            + (bank.isServer() ? QStringLiteral("新增的题目须经审批后才能使用。")
                                               : QStringLiteral("新增的题目保留原题库中的审批状态，没有经过本题库的审批。")));
    QCOMPARE(r.merged, 4);
    // The bar moves from the first question on and ends at the last.
    QCOMPARE(steps.value(0), 1);
    QCOMPARE(steps.constLast(), 4);
    QVERIFY(std::is_sorted(steps.begin(), steps.end()));
    QCOMPARE(TMainData::readTime(MainData().scalar(QStringLiteral("select lrsj from kx_question where gid='F0001'"))),
             QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9)));
    // left(19) and replacing T with a blank let the stored value be compared in whatever form the
    // engine keeps it.
    QCOMPARE(MainData().scalar(QStringLiteral("select lrsj from kx_question where gid='F0002'")).toString().left(19).replace(u'T', u' '),
             QStringLiteral("2024-02-29 08:30:00"));
    // The file's lrsj for F0003 is not a date-time, so it is stored as NULL, while the body keeps
    // its bytes.
    QVERIFY(MainData().scalar(QStringLiteral("select lrsj from kx_question where gid='F0003'")).isNull());
    QCOMPARE(MainData().scalar(QStringLiteral("select question from kx_question where gid='F0003'")).toByteArray(),
             QByteArray("<p>\x01\xff picture</p>"));
    // Columns 0 to 10, in the order selected: the checks below go by position.
    QSqlQuery q = MainData().query(QStringLiteral("select catalogid, kind, lrr, importid, title, qlevel, adx, writer, iscompare, sta, count1 "
                                                  "from kx_question where gid='F0001'"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), target);
    QCOMPARE(q.value(1).toString(), MainData().KindIds.at(0));
    // lrr and importid both become the current user, although the file's lrr is OTHER.
    QCOMPARE(q.value(2).toString(), QStringLiteral("ME"));
    QCOMPARE(q.value(3).toString(), QStringLiteral("ME"));
    QCOMPARE(q.value(4).toString(), QStringLiteral("外校题1"));
    QCOMPARE(q.value(5).toString(), QStringLiteral("2"));
    QCOMPARE(q.value(6).toString(), QStringLiteral("B"));
    QCOMPARE(q.value(10).toInt(), 3);
    if (bank.isServer()) {
        // The server form: empty texts as one blank, not compared yet, waiting for approval.
        QCOMPARE(q.value(7).toString(), QStringLiteral(" "));
        QCOMPARE(q.value(8).toInt(), 0);
        QCOMPARE(q.value(9).toString(), QStringLiteral("1"));
    } else {
        QCOMPARE(q.value(7).toString(), QString());
        QCOMPARE(q.value(8).toInt(), 1);
        QCOMPARE(q.value(9).toString(), QStringLiteral("0"));
    }
    // The same file again adds nothing.
    const OutcomeWith<MergeCounts> again = BankImport::mergeImport(rows, target);
    QCOMPARE(again.message, QStringLiteral("导入完成：新增 0 道题，4 道题库中已有，未导入。"));
    QCOMPARE(again.merged, 0);
    QCOMPARE(again.skipped, 4);
    QCOMPARE(gids().size(), 4);
}

void TestBankImport::mergeRefusedQuestion()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    CurrentUser.Id = QStringLiteral("ME");
    const QString target = addTarget();
    // A title longer than the bank's column: the server refuses it, and a trigger makes SQLite do
    // the same.
    if (!bank.isServer())
        MainData().exec(QStringLiteral("create trigger test_title before insert on kx_question when length(new.title)>50 "
                                       "begin select raise(abort, 'title too long'); end"));
    BankImport::openFile(makeFile(bank.dir().path(), 40,
                                  QStringLiteral("update kx_question set title='%1' where gid='F0021'").arg(QString(60, QChar(0x957f)))));
    QStringList errors;
    QList<int> steps;
    const OutcomeWith<MergeCounts> r = BankImport::mergeImport(BankImport::preview(), target, [&](int done, int) { steps << done; return true; },
                                                               [&](const QString &e) { errors << e; });
    QVERIFY(r.ok);
    // Only that question is left out, with its message; the merge goes on.
    QCOMPARE(r.merged, 39);
    QCOMPARE(r.failures, 1);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.at(0).startsWith(bank.isServer() ? QStringLiteral("导入出错:") : QStringLiteral("导入出错，请点击合并导入重新尝试:")),
             qPrintable(errors.at(0)));
    QCOMPARE(steps.constLast(), 40);
    QCOMPARE(gids().size(), 39);
    QVERIFY(!gids().contains(QStringLiteral("F0021")));
}

void TestBankImport::mergeUnknownKindAndStop()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    const QString target = addTarget();
    // Renaming the file's single-choice kind leaves its questions with a kind name this bank
    // lacks. The merge refuses at once and adds nothing.
    BankImport::openFile(makeFile(bank.dir().path(), 10, QStringLiteral("update kx_questionkind set name='奇怪题' where name='单选题'")));
    const OutcomeWith<MergeCounts> refused = BankImport::mergeImport(BankImport::preview(), target);
    QVERIFY(!refused.ok);
    QCOMPARE(refused.message, QStringLiteral("奇怪题：该题型不存在，请到题型管理里面添加"));
    QCOMPARE(gids(), QStringList());

    BankImport::openFile(makeFile(bank.dir().path(), 10));
    // 停止 after the third question keeps those three.
    const OutcomeWith<MergeCounts> stopped = BankImport::mergeImport(BankImport::preview(), target, [](int done, int) { return done < 3; });
    QVERIFY(stopped.stopped);
    QCOMPARE(stopped.merged, 3);
    QCOMPARE(gids().size(), 3);
}

void TestBankImport::package()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    CurrentUser.Id = QStringLiteral("ME");
    BankImport::openFile(makeFile(bank.dir().path(), 3));
    QStringList progress;
    QString failed;
    const Outcome r = BankImport::importPackage(
        [&](int done, int total) {
            progress << QStringLiteral("%1/%2").arg(done).arg(total);
            return true;
        },
        &failed);
    QVERIFY2(r.ok, qPrintable(r.message));
    // The total of 4 counts ORPHAN along with the three F rows. Only the F rows match lrr OTHER,
    // because ORPHAN's lrr is empty.
    QCOMPARE(progress, (QStringList{QStringLiteral("1/4"), QStringLiteral("2/4"), QStringLiteral("3/4"), QStringLiteral("4/4")}));
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_question where iscompare=0 and importid='ME' and lrr='OTHER'")).toInt(), 3);
    // Twice: the first question already here ends the import, and nothing of it stays.
    const Outcome again = BankImport::importPackage({}, &failed);
    QVERIFY(!again.ok);
    QVERIFY2(again.message.startsWith(QStringLiteral("导入出错:")), qPrintable(again.message));
    QCOMPARE(failed, QStringLiteral("F0000"));
    QCOMPARE(gids().size(), 4);
}

void TestBankImport::controlCharactersInTitles_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("full");
    for (const char *engine : {"sqlite", "postgres"})
        for (const bool full : {false, true})
            QTest::newRow(QByteArray(engine).append(full ? " 清空导入" : " merge").constData()) << QString::fromLatin1(engine) << full;
}

// Titles of another program's file holding NUL and other control characters come in with blanks
// in their place: the title index stays whole and finds them.
void TestBankImport::controlCharactersInTitles()
{
    QFETCH(QString, engine);
    QFETCH(bool, full);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    // 外校 NUL 题 TAB LF 甲, and 外校 NUL 乙 stored as bytes.
    BankImport::openFile(makeFile(bank.dir().path(), 3,
                                  QStringLiteral("update kx_question set title=char(22806,26657,0,39064,9,10,30002) where gid='F0001'|"
                                                 "update kx_question set title=cast(char(22806,26657,0,20057) as blob) where gid='F0002'")));
    if (full) {
        const Outcome r = BankImport::fullImport({});
        QVERIFY2(r.ok, qPrintable(r.message));
    } else {
        QStringList errors;
        const OutcomeWith<MergeCounts> r = BankImport::mergeImport(BankImport::preview(), addTarget(), {}, [&](const QString &e) { errors << e; });
        QVERIFY2(r.ok && errors.isEmpty(), qPrintable(r.message + errors.join(u'\n')));
        QCOMPARE(r.message, QStringLiteral("导入完成：新增 3 道题。"));
    }
    const auto titleOf = [](const char *gid) {
        return MainData().scalar(QStringLiteral("select title from kx_question where gid=:g"), {{QStringLiteral("g"), QString::fromLatin1(gid)}}).toString();
    };
    // NUL, TAB and LF each become one blank. That gives one blank after 外校, and two between 题 and
    // 甲.
    QCOMPARE(titleOf("F0001"), QStringLiteral("外校 题  甲"));
    // The title stored as a blob is read as text, and its NUL is replaced in the same way.
    QCOMPARE(titleOf("F0002"), QStringLiteral("外校 乙"));
    QCOMPARE(titleOf("F0000"), QStringLiteral("外校题0"));
    if (!bank.isServer()) {
        QSqlQuery check(MainData().db());
        QVERIFY2(check.exec(QStringLiteral("insert into kx_question_ft(kx_question_ft) values('integrity-check')")),
                 qPrintable(check.lastError().text()));
        QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_question_ft where kx_question_ft match '\"外校\"'")).toInt(), 3);
    }
}

void TestBankImport::longWorkLimits_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("job");
    for (const char *engine : {"sqlite", "postgres"})
        for (const char *job : {"full", "merge", "package"})
            QTest::newRow(QByteArray(engine).append(' ').append(job).constData()) << QString::fromLatin1(engine) << QString::fromLatin1(job);
}

// Imports run with the limits of long work (a statement may run for half an hour, a lock be
// waited for half a minute) and give the window's limits back at their end.
void TestBankImport::longWorkLimits()
{
    QFETCH(QString, engine);
    QFETCH(QString, job);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    // statement_timeout is read on the server and busy_timeout on SQLite, both through the bank's
    // own connection.
    const QString limitSql = bank.isServer() ? QStringLiteral("select current_setting('statement_timeout')")
                                             : QStringLiteral("PRAGMA busy_timeout");
    const auto limit = [&] { return MainData().scalar(limitSql).toString(); };
    const QString windowLimit = limit();
    // The window's limits are 30s on the server and 5000 ms on SQLite.
    QCOMPARE(windowLimit, bank.isServer() ? QStringLiteral("30s") : QStringLiteral("5000"));
    BankImport::openFile(makeFile(bank.dir().path(), 3));
    QStringList during;
    // The callback samples the limit in the middle of the job, each time progress is reported.
    const auto progress = [&](int, int) {
        during << limit();
        return true;
    };
    bool ok = false;
    if (job == QStringLiteral("full"))
        ok = BankImport::fullImport(progress).ok;
    else if (job == QStringLiteral("merge"))
        ok = BankImport::mergeImport(BankImport::preview(), addTarget(), progress).ok;
    else
        ok = BankImport::importPackage(progress).ok;
    QVERIFY(ok);
    QVERIFY(!during.isEmpty());
    // Every sample must equal the long-work value: 30min on the server, 30000 ms on SQLite.
    during.removeDuplicates();
    QCOMPARE(during, QStringList{bank.isServer() ? QStringLiteral("30min") : QStringLiteral("30000")});
    // Once the job ends, the window's limit is back.
    QCOMPARE(limit(), windowLimit);
}

QTEST_GUILESS_MAIN(TestBankImport)
#include "tst_bankimport.moc"
