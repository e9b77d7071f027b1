/*
 * Checks ForeignBank::open against bank files copied from one template and then damaged on
 * purpose, in the file header, in a table's page bytes or in the schema. Each case tries the
 * access levels and expects either success or a message naming the fault, no connection left under
 * the name fb, and the file unchanged byte for byte. initTestCase builds the template once with
 * BankSetup::createLocalBank plus 200 question rows in a temporary directory that lives until
 * cleanupTestCase, and every test copies it. The helpers reach the file through their own
 * short-lived SQLite connections and leave no write-ahead log behind, so raw byte patches land on
 * the real pages.
 */
#include "Fixtures.h"
#include "ScriptedPrompter.h"

#include "core/BankSetup.h"
#include "core/ForeignBank.h"
#include "core/MainData.h"
#include "core/SchemaVersion.h"
#include "core/SearchIndex.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace lv;

namespace {

// Returns an empty array when the file cannot be opened, so it serves as the before and after
// snapshot even for a missing file.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs statements on a bank file through a plain connection, as another program would.
bool alter(const QString &path, const QStringList &statements)
{
    // After the first failing statement the rest are skipped, yet the checkpoint and close still
    // run; the handle lives in an inner block because the named connection can only be removed
    // once no QSqlDatabase copy of it is alive.
    const QString conn = QStringLiteral("alter-bank");
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        db.setDatabaseName(path);
        ok = db.open();
        for (const QString &sql : statements) {
            QSqlQuery q(db);
            // The ok guard skips later statements once one fails, and each failure is logged with
            // its SQL.
            if (ok && !q.exec(sql)) {
                qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
                ok = false;
            }
        }
        // Leaves everything in the main file, so byte patches below hit the real pages.
        QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        // Going back to the rollback journal removes the -wal file, so the main file alone holds
        // the bank.
        QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
        db.close();
    }
    QSqlDatabase::removeDatabase(conn);
    return ok;
}

bool patch(const QString &path, qint64 offset, const QByteArray &bytes)
{
    QFile f(path);
    // QFile creates a missing file when opened for read-write, so after a remove this writes a new
    // file holding only bytes; an empty array writes 0 of 0 bytes and counts as success, which is
    // how Damage::Empty gets an empty file.
    return f.open(QIODevice::ReadWrite) && f.seek(offset) && f.write(bytes) == bytes.size();
}

// Gives 0 when the file does not open or the table is not in sqlite_master, which makeBank treats
// as failure.
int rootPage(const QString &path, const QString &table)
{
    const QString conn = QStringLiteral("root-page");
    int page = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("select rootpage from sqlite_master where name=?"));
            q.addBindValue(table);
            if (q.exec() && q.next())
                page = q.value(0).toInt();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(conn);
    return page;
}

// Each value names one way makeBank spoils a copy of the template.
enum class Damage { None, Missing, NotSqlite, Empty, NoWrite, NoRead, BadPage, RecursiveView, MissingTable, MissingColumn, VirtualTable, GeneratedColumn };

// Created in initTestCase and deleted in cleanupTestCase; templateBank is only usable between the
// two.
QTemporaryDir *g_templateDir = nullptr;

QString templateBank()
{
    return g_templateDir->filePath(QStringLiteral("template.sqlite"));
}

// Makes a bank at path and damages it.
bool makeBank(const QString &path, Damage damage)
{
    // Nothing is made, so the path stays free of any file.
    if (damage == Damage::Missing)
        return true;
    if (!QFile::copy(templateBank(), path))
        return false;
    switch (damage) {
    case Damage::None:
    case Damage::Missing:
        return true;
    case Damage::NotSqlite:
        // The file is replaced by repeated plain text, with no SQLite header at all.
        return QFile::remove(path) && patch(path, 0, QByteArray("题库 not a bank ").repeated(50));
    case Damage::Empty:
        return QFile::remove(path) && patch(path, 0, QByteArray());
    case Damage::NoWrite:
        // In the SQLite file header the byte at offset 18 is the write version and the one at 19
        // the read version; a write version of 3 is unknown, so SQLite will only read the file.
        return patch(path, 18, QByteArray(1, char(3)));
    case Damage::NoRead:
        // Setting both bytes to 3 makes the read version unknown as well, so the file cannot be
        // read at all.
        return patch(path, 18, QByteArray(2, char(3)));
    case Damage::BadPage: {
        const int page = rootPage(path, QStringLiteral("kx_question"));
        // Keep the page header's first byte sane-looking, scramble the cell pointers.
        return page > 0 && patch(path, qint64(page - 1) * 4096 + 3, QByteArray(60, char(0x7f)));
    }
    case Damage::RecursiveView:
        // The view recurses with no limit, so any query that reads it never finishes.
        return alter(path, {QStringLiteral("drop table kx_teacher"),
                            QStringLiteral("create view kx_teacher as with recursive r(n) as (select 1 union all "
                                           "select n+1 from r) select n as id, 'x' as teachername, '' as phonenumber, "
                                           "'' as memo from r")});
    case Damage::MissingTable:
        return alter(path, {QStringLiteral("drop table kx_sysset")});
    case Damage::MissingColumn:
        // The rename keeps the old rows aside while the new kx_user has only id and name.
        return alter(path, {QStringLiteral("alter table kx_user rename to kx_user_old"),
                            QStringLiteral("create table kx_user(id varchar(50) primary key, name varchar(50))")});
    case Damage::VirtualTable:
        // A virtual table with the same name and columns replaces the plain one.
        return alter(path, {QStringLiteral("drop table kx_catalog"),
                            QStringLiteral("create virtual table kx_catalog using fts5(id,pid,caption,bh,ilevel,isselect)")});
    case Damage::GeneratedColumn:
        // Adds a generated column computed from title.
        return alter(path, {QStringLiteral("alter table kx_question add column shown text as (upper(title))")});
    }
    // Every enum value returns inside the switch; this return only covers values outside the enum.
    return false;
}

} // namespace

class TestForeignBank : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void schemaOfTheBank();
    void soundBank();
    void damagedBank_data();
    void damagedBank();
    void ownBankSkipsOnlyThePageCheck_data();
    void ownBankSkipsOnlyThePageCheck();
    void readOnlyFile();
    void startRefusesDamagedBank_data();
    void startRefusesDamagedBank();
    void olderBankWithNamedColumns();
    void knowsTheBankAsMade();
    void newerBankOpens();
};

void TestForeignBank::initTestCase()
{
    // Kept for the whole run so every test can copy the same template.
    g_templateDir = new QTemporaryDir;
    QString error;
    // The template is made the way the program makes a new bank, with 123456 as the given
    // password.
    QVERIFY2(BankSetup::createLocalBank(templateBank(), QStringLiteral("123456"), &error), qPrintable(error));
    // Enough rows to give the question table pages of its own.
    QStringList rows{QStringLiteral("BEGIN")};
    for (int i = 0; i < 200; ++i)
        rows << QStringLiteral("insert into kx_question(gid,title,questionsm) values('G%1','题%1','%2')")
                    .arg(i)
                    .arg(QString(300, u'x'));
    rows << QStringLiteral("COMMIT");
    QVERIFY(alter(templateBank(), rows));
}

void TestForeignBank::cleanupTestCase()
{
    delete g_templateDir;
    g_templateDir = nullptr;
}

void TestForeignBank::schemaOfTheBank()
{
    const QStringList tables = ForeignBank::bankTables();
    // The known list has 19 tables and begins with kx_catalog.
    QCOMPARE(tables.size(), 19);
    QCOMPARE(tables.first(), QStringLiteral("kx_catalog"));
    QVERIFY(ForeignBank::bankColumns(QStringLiteral("kx_question")).contains(QStringLiteral("analyse")));
    // Table names match without regard to case and the columns come in table order; an unknown
    // table gives an empty list.
    QCOMPARE(ForeignBank::bankColumns(QStringLiteral("KX_TEACHER")),
             QStringList({QStringLiteral("id"), QStringLiteral("teachername"), QStringLiteral("phonenumber"),
                          QStringLiteral("memo")}));
    QVERIFY(ForeignBank::bankColumns(QStringLiteral("no_such")).isEmpty());
}

void TestForeignBank::soundBank()
{
    QTemporaryDir dir;
    // The name holds a non-ASCII character and a space, to check the path is passed through
    // unchanged.
    const QString path = dir.filePath(QStringLiteral("包 1.sqlite"));
    QVERIFY(makeBank(path, Damage::None));

    // open gives back a flag, a message and the database handle together.
    OutcomeWith<ForeignBank::Opened> ro = ForeignBank::open(path, QStringLiteral("fb"), ForeignBank::Access::ReadOnly,
                                                            ForeignBank::bankTables());
    QVERIFY2(ro.ok, qPrintable(ro.message));
    {
        QSqlQuery q(ro.db);
        QVERIFY(q.exec(QStringLiteral("select count(*) from kx_question")) && q.next());
        QCOMPARE(q.value(0).toInt(), 200);
        // A read-only connection refuses a delete.
        QVERIFY(!q.exec(QStringLiteral("delete from kx_question"))); // reading is the job
        // trusted_schema is off, so SQL functions not marked innocuous are refused inside the
        // bank's own views and triggers.
        QVERIFY(q.exec(QStringLiteral("PRAGMA trusted_schema")) && q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }
    // The handle is let go before the same connection name is opened again.
    ro.db = QSqlDatabase();
    OutcomeWith<ForeignBank::Opened> rw = ForeignBank::open(path, QStringLiteral("fb"), ForeignBank::Access::ReadWrite,
                                                            {QStringLiteral("kx_question")});
    QVERIFY2(rw.ok, qPrintable(rw.message));
    QVERIFY(QSqlQuery(rw.db).exec(QStringLiteral("delete from kx_question where gid='G1'")));
    QSqlQuery q(rw.db);
    QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
    // A read-write open turns on write-ahead logging.
    QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
    // Both the query and the handle are dropped before close so the connection can be removed,
    // which the last check confirms.
    q = QSqlQuery();
    rw.db = QSqlDatabase();
    ForeignBank::close(QStringLiteral("fb"));
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("fb")));
}

void TestForeignBank::damagedBank_data()
{
    QTest::addColumn<int>("damage");
    // readOnlyOk marks the one damage a read-only open accepts, the header that forbids only
    // writing.
    QTest::addColumn<bool>("readOnlyOk");
    QTest::addColumn<QString>("says");
    QTest::newRow("missing") << int(Damage::Missing) << false << QStringLiteral("找不到题库文件");
    QTest::newRow("not sqlite") << int(Damage::NotSqlite) << false << QStringLiteral("不是有效的题库文件");
    QTest::newRow("empty file") << int(Damage::Empty) << false << QStringLiteral("不是有效的题库文件");
    QTest::newRow("header says no writing") << int(Damage::NoWrite) << true << QStringLiteral("不可写入");
    QTest::newRow("header says no reading") << int(Damage::NoRead) << false << QStringLiteral("格式版本无法识别");
    QTest::newRow("damaged page") << int(Damage::BadPage) << false << QStringLiteral("已损坏");
    QTest::newRow("recursive view") << int(Damage::RecursiveView) << false << QStringLiteral("kx_teacher 不是普通数据表");
    QTest::newRow("missing table") << int(Damage::MissingTable) << false << QStringLiteral("缺少数据表 kx_sysset");
    QTest::newRow("missing columns") << int(Damage::MissingColumn) << false << QStringLiteral("kx_user 缺少列 truename,pwd");
    QTest::newRow("virtual table") << int(Damage::VirtualTable) << false << QStringLiteral("kx_catalog 不是普通数据表");
    QTest::newRow("generated column") << int(Damage::GeneratedColumn) << false << QStringLiteral("kx_question 含有计算列");
}

void TestForeignBank::damagedBank()
{
    QFETCH(int, damage);
    QFETCH(bool, readOnlyOk);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bank.sqlite"));
    QVERIFY(makeBank(path, Damage(damage)));
    // Snapshot to prove that no open, failed or not, changes the file.
    const QByteArray before = readAll(path);

    QElapsedTimer timer;
    timer.start();
    // Read-write goes first, so a failed read-write open must leave nothing that spoils the
    // read-only attempt after it.
    for (ForeignBank::Access access : {ForeignBank::Access::ReadWrite, ForeignBank::Access::ReadOnly}) {
        const OutcomeWith<ForeignBank::Opened> out = ForeignBank::open(path, QStringLiteral("fb"), access, ForeignBank::bankTables());
        // Only the NoWrite damage with read-only access should open.
        const bool expectOk = access == ForeignBank::Access::ReadOnly && readOnlyOk;
        QVERIFY2(out.ok == expectOk, qPrintable(out.message));
        if (!expectOk) {
            QVERIFY2(out.message.contains(says), qPrintable(out.message));
            // A refused open gives an invalid handle and keeps no connection registered.
            QVERIFY(!out.db.isValid());
            QVERIFY(!QSqlDatabase::contains(QStringLiteral("fb")));
        }
    }
    ForeignBank::close(QStringLiteral("fb"));
    QVERIFY(timer.elapsed() < 20000); // a recursive view is never run
    QCOMPARE(readAll(path), before);
    // A missing bank must not be created by the attempt.
    QCOMPARE(QFileInfo::exists(path), damage != int(Damage::Missing));
}

void TestForeignBank::ownBankSkipsOnlyThePageCheck_data()
{
    QTest::addColumn<int>("damage");
    QTest::addColumn<bool>("opens");
    // ReadWriteOwn accepts a damaged page but still refuses the header, schema and file faults
    // below.
    QTest::newRow("damaged page") << int(Damage::BadPage) << true;
    QTest::newRow("not writable") << int(Damage::NoWrite) << false;
    QTest::newRow("missing table") << int(Damage::MissingTable) << false;
    QTest::newRow("missing column") << int(Damage::MissingColumn) << false;
    QTest::newRow("not a bank") << int(Damage::NotSqlite) << false;
}

// The compare engine opens the program's own bank for every pass: everything but the reading of
// every page is checked.
void TestForeignBank::ownBankSkipsOnlyThePageCheck()
{
    QFETCH(int, damage);
    QFETCH(bool, opens);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bank.sqlite"));
    QVERIFY(makeBank(path, Damage(damage)));
    const OutcomeWith<ForeignBank::Opened> out =
        ForeignBank::open(path, QStringLiteral("fb"), ForeignBank::Access::ReadWriteOwn, ForeignBank::bankTables());
    QVERIFY2(out.ok == opens, qPrintable(out.message));
    ForeignBank::close(QStringLiteral("fb"));
}

void TestForeignBank::readOnlyFile()
{
    // root is not held back by permission bits, so the read-only case could not be seen.
    if (geteuid() == 0)
        QSKIP("file permissions do not bind root");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bank.sqlite"));
    QVERIFY(makeBank(path, Damage::None));
    // Only the owner may read, and nobody may write.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
    // An empty table list leaves only the file checks in play.
    const OutcomeWith<ForeignBank::Opened> rw = ForeignBank::open(path, QStringLiteral("fb"), ForeignBank::Access::ReadWrite, QStringList());
    QVERIFY(!rw.ok);
    QVERIFY2(rw.message.contains(QStringLiteral("只读")), qPrintable(rw.message));
    const OutcomeWith<ForeignBank::Opened> ro = ForeignBank::open(path, QStringLiteral("fb"), ForeignBank::Access::ReadOnly, QStringList());
    QVERIFY2(ro.ok, qPrintable(ro.message));
    ForeignBank::close(QStringLiteral("fb"));
}

void TestForeignBank::startRefusesDamagedBank_data()
{
    QTest::addColumn<int>("damage");
    QTest::addColumn<QString>("says");
    QTest::newRow("damaged page") << int(Damage::BadPage) << QStringLiteral("已损坏");
    QTest::newRow("header says no writing") << int(Damage::NoWrite) << QStringLiteral("不可写入");
    QTest::newRow("recursive teacher view") << int(Damage::RecursiveView) << QStringLiteral("kx_teacher");
}

// The program's own bank gets the same checks at start: one message before the login form, and
// the file left as it was.
void TestForeignBank::startRefusesDamagedBank()
{
    QFETCH(int, damage);
    QFETCH(QString, says);
    TempProgramDir dir(false);
    QVERIFY(makeBank(dir.bankPath(), Damage(damage)));
    const QByteArray before = readAll(dir.bankPath());
    ScriptedPrompter prompter;
    // The rule says why; the program shows it with the help card before the login form.
    const Outcome opened = MainData().DataModuleCreate();
    QVERIFY(!opened);
    QVERIFY2(opened.message.startsWith(QStringLiteral("数据库连接出错:")), qPrintable(opened.message));
    QVERIFY2(opened.message.contains(says), qPrintable(opened.message));
    // No message reaches the prompter; the caller shows the outcome.
    QVERIFY(prompter.messages.isEmpty());
    // After the refused start, any query through MainData throws DbError.
    QVERIFY_THROWS_EXCEPTION(DbError, MainData().query(QStringLiteral("select 1")));
    TMainData::reset();
    QCOMPARE(readAll(dir.bankPath()), before);
}

void TestForeignBank::olderBankWithNamedColumns()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.sqlite"));
    QVERIFY(makeBank(path, Damage::MissingColumn));
    {
        // The explicit list asks only for id and name of kx_user and no particular columns of
        // kx_question, so the older shape made by MissingColumn opens.
        const OutcomeWith<ForeignBank::Opened> out = ForeignBank::open(
            path, QStringLiteral("fb"), ForeignBank::Access::ReadOnly,
            QList<ForeignBank::ExpectedTable>{{QStringLiteral("kx_user"), {QStringLiteral("id"), QStringLiteral("name")}},
                                              {QStringLiteral("kx_question"), {}}});
        QVERIFY2(out.ok, qPrintable(out.message));
    }
    ForeignBank::close(QStringLiteral("fb"));
}

// What the program knows of its bank is what it makes: the creation script and every later step
// of the schema, tables and columns alike.
void TestForeignBank::knowsTheBankAsMade()
{
    const QString conn = QStringLiteral("made");
    QStringList tables;
    QHash<QString, QStringList> columns;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        db.setDatabaseName(templateBank());
        QVERIFY(db.open());
        QSqlQuery q(db);
        // The template's user_version must equal the program's current schema version.
        QVERIFY(q.exec(QStringLiteral("PRAGMA user_version")) && q.next());
        QCOMPARE(q.value(0).toInt(), SchemaVersion::current());
        // Tables prefixed kx_ in rowid order of sqlite_master, that is creation order; the
        // underscore is escaped because _ is a LIKE wildcard.
        QVERIFY(q.exec(QStringLiteral("select name from sqlite_master where type='table' and name like 'kx\\_%' escape '\\' "
                                      "order by rowid")));
        while (q.next())
            tables << q.value(0).toString();
        for (const QString &t : std::as_const(tables)) {
            QSqlQuery c(db);
            // Column names in cid order, the order they stand in the table.
            QVERIFY(c.exec(QStringLiteral("select name from pragma_table_info('%1') order by cid").arg(t)));
            while (c.next())
                columns[t] << c.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(conn);
    // The title index's tables are the index's own: present in a new bank, never required of a file.
    for (const QString &t : SearchIndex::tables()) {
        QVERIFY2(tables.contains(t), qPrintable(t));
        tables.removeAll(t);
    }
    QVERIFY(SearchIndex::tables().contains(QStringLiteral("kx_question_ft_data")));
    QStringList known = ForeignBank::bankTables();
    for (const QString &t : std::as_const(tables)) {
        QVERIFY2(known.contains(t, Qt::CaseInsensitive), qPrintable(t));
        // Each made table must be known, with the same columns in the same order.
        QCOMPARE(ForeignBank::bankColumns(t), columns.value(t));
    }
    // Equal counts mean the known list holds no table the template lacks.
    QCOMPARE(known.size(), tables.size());
    // A bank older than every step is held to the creation script's columns.
    QCOMPARE(ForeignBank::bankColumns(QStringLiteral("kx_teacher"), 0), ForeignBank::bankColumns(QStringLiteral("kx_teacher")));
}

// A bank a newer program has upgraded may have more tables and columns: it opens, for reading
// and for writing (the program itself then refuses to write by its version).
void TestForeignBank::newerBankOpens()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("newer.sqlite"));
    QVERIFY(makeBank(path, Damage::None));
    // One extra column, one extra table and a version one past the current one stand for a bank
    // from a newer program.
    QVERIFY(alter(path, {QStringLiteral("alter table kx_question add column later varchar(20)"),
                         QStringLiteral("create table kx_later(id varchar(50) primary key, x integer)"),
                         QStringLiteral("PRAGMA user_version=%1").arg(SchemaVersion::current() + 1)}));
    for (ForeignBank::Access access : {ForeignBank::Access::ReadOnly, ForeignBank::Access::ReadWrite}) {
        {
            const OutcomeWith<ForeignBank::Opened> out = ForeignBank::open(path, QStringLiteral("fb"), access, ForeignBank::bankTables());
            QVERIFY2(out.ok, qPrintable(out.message));
        }
        ForeignBank::close(QStringLiteral("fb"));
    }
    // Still missing a column the program's own version has: refused.
    QVERIFY(alter(path, {QStringLiteral("alter table kx_teacher drop column memo")}));
    const OutcomeWith<ForeignBank::Opened> out = ForeignBank::open(path, QStringLiteral("fb"), ForeignBank::Access::ReadOnly, ForeignBank::bankTables());
    QVERIFY(!out.ok);
    // The message names both the table and the missing column.
    QVERIFY2(out.message.contains(QStringLiteral("kx_teacher 缺少列 memo")), qPrintable(out.message));
}

QTEST_GUILESS_MAIN(TestForeignBank)
#include "tst_foreignbank.moc"
