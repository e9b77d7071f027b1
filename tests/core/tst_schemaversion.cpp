/*
 * Tests SchemaVersion and the setup tool on banks at the previous release's version, the current
 * version and a newer one, on each engine that addEngineRows offers. The helpers rebuild a bank
 * from the previous release's fixture script with a few rows, read a SQLite file's version through
 * a short-lived connection, and list the indexes whose names start with ix. Each test then runs
 * lvsetup through runSetup, or calls SchemaVersion::upgrade, and compares the result with a fresh
 * bank. TMainData::reset closes the shared data module between steps, so the next open sees the
 * bank as it was last written.
 */
#include "Fixtures.h"
#include "ScriptedPrompter.h"

#include "core/BankSetup.h"
#include "bank/QuestionQuery.h"
#include "core/MainData.h"
#include "core/SchemaVersion.h"
#include "setup/SetupTool.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using namespace lv;

namespace {

// The creation script of the previous release, kept as it shipped.
QStringList previousReleaseScript(Engine engine)
{
    // The path comes from LV_SOURCE_DIR. If the file cannot be opened the list is empty, and the
    // size check in runPreviousReleaseScript then fails.
    QFile f(qEnvironmentVariable("LV_SOURCE_DIR") + QStringLiteral("/tests/support/fixtures/bank-1.0-")
            + (engine == Engine::SQLite ? QStringLiteral("sqlite.sql") : QStringLiteral("postgres.sql")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // splitSqlScript turns the file into separate statements, one per exec.
    return BankSetup::splitSqlScript(QString::fromUtf8(f.readAll()));
}

// On PostgreSQL the public schema is dropped with cascade and created again, so the old script
// runs on an empty schema. The rows inserted afterwards are what the upgrade must keep: one user,
// one teacher, and two questions whose titles both contain the text searched later, one with sta
// '0' and one with sta '1'.
void runPreviousReleaseScript(QSqlDatabase db, Engine engine)
{
    QSqlQuery q(db);
    if (engine == Engine::Postgres) {
        QVERIFY2(q.exec(QStringLiteral("drop schema public cascade")), qPrintable(q.lastError().text()));
        QVERIFY2(q.exec(QStringLiteral("create schema public")), qPrintable(q.lastError().text()));
    }
    const QStringList script = previousReleaseScript(engine);
    // Requires more than 20 statements, which also catches a missing or empty fixture.
    QVERIFY(script.size() > 20);
    for (const QString &sql : script)
        QVERIFY2(q.exec(sql), qPrintable(sql + q.lastError().text()));
    QVERIFY(q.exec(QStringLiteral("insert into kx_user(id,name) values('U','admin')")));
    QVERIFY(q.exec(QStringLiteral("insert into kx_teacher(id,teachername) values('T','kept')")));
    QVERIFY(q.exec(QStringLiteral("insert into kx_question(gid,title,sta) values('Q1','解方程','0')")));
    QVERIFY(q.exec(QStringLiteral("insert into kx_question(gid,title,sta) values('Q2','方程组','1')")));
}

// Replaces the test bank by one as the previous release created it, holding one teacher. The
// data module is closed afterwards.
void makePreviousReleaseBank(ConnectionSettings settings)
{
    // On the server the script runs on the test bank's own open connection, and reset then closes
    // the data module.
    if (settings.server) {
        runPreviousReleaseScript(MainData().db(), Engine::Postgres);
        TMainData::reset();
        return;
    }
    // The data module is closed before the file is deleted. The -wal and -shm files are removed
    // with it so that nothing of the current bank stays beside the new file.
    TMainData::reset();
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(settings.sqlitePath + QString::fromLatin1(suffix));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
        db.setDatabaseName(settings.sqlitePath);
        QVERIFY(db.open());
        runPreviousReleaseScript(db, Engine::SQLite);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old"));
}

// Returns -1 when the file cannot be opened. The "peek" connection is removed only after its
// handle has gone out of scope.
int versionOf(const QString &sqlitePath)
{
    int v = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(sqlitePath);
        if (db.open())
            v = SchemaVersion::read(db, Engine::SQLite);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    return v;
}

// Lists only indexes whose names start with ix, sorted by name, so two lists can be compared
// element by element.
QStringList indexNames(QSqlDatabase db, Engine engine)
{
    QSqlQuery q(db);
    q.exec(engine == Engine::SQLite
               ? QStringLiteral("select name from sqlite_master where type='index' and name like 'ix%' order by name")
               : QStringLiteral("select indexname from pg_indexes where schemaname=current_schema() and indexname like 'ix%' "
                                "order by indexname"));
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

// Arguments that point lvsetup at the test server, taken from the LV_PG_* environment variables.
// Host and port are joined as "host:port".
QStringList serverArgs()
{
    return {QStringLiteral("lvsetup"), QStringLiteral("--server"),
            qEnvironmentVariable("LV_PG_HOST") + u':' + qEnvironmentVariable("LV_PG_PORT"), QStringLiteral("--login"),
            qEnvironmentVariable("LV_PG_USER"), QStringLiteral("--password"), qEnvironmentVariable("LV_PG_PASSWORD")};
}

} // namespace

class TestSchemaVersion : public QObject
{
    Q_OBJECT

private slots:
    void freshBankIsCurrent_data() { addEngineRows(); }
    void freshBankIsCurrent();
    void upgradeFromPreviousRelease_data() { addEngineRows(); }
    void upgradeFromPreviousRelease();
    void failedUpgradeChangesNothing();
    void titleIndexRemadeWithPositions();
    void newerBankIsNotWritten_data() { addEngineRows(); }
    void newerBankIsNotWritten();
    void columnsStepRunsAgain_data() { addEngineRows(); }
    void columnsStepRunsAgain();
};

// A fresh bank must be at the current version, have the pick and history-item indexes but not
// ix_question_draw, accept writes, and return no steps from upgrade.
void TestSchemaVersion::freshBankIsCurrent()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    const Engine e = MainData().engine();
    QCOMPARE(SchemaVersion::read(MainData().db(), e), SchemaVersion::current());
    QVERIFY(indexNames(MainData().db(), e).contains(QStringLiteral("ix_question_pick")));
    QVERIFY(indexNames(MainData().db(), e).contains(QStringLiteral("ix_question_his_item")));
    QVERIFY(!indexNames(MainData().db(), e).contains(QStringLiteral("ix_question_draw")));
    QVERIFY(MainData().writeRefusal().isEmpty());
    QVERIFY(SchemaVersion::upgrade(MainData().db(), e).isEmpty());
}

void TestSchemaVersion::upgradeFromPreviousRelease()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    const Engine e = MainData().engine();
    const ConnectionSettings settings = MainData().settings();
    const QStringList freshIndexes = indexNames(MainData().db(), e);
    // A QVERIFY failure inside a helper only returns from that helper, so currentTestFailed stops
    // the test here.
    makePreviousReleaseBank(settings);
    if (QTest::currentTestFailed())
        return;
    if (e == Engine::SQLite)
        QCOMPARE(versionOf(settings.sqlitePath), 0);

    // The program refuses the old bank and says what to do.
    try {
        MainData().open(settings);
        QFAIL("an old bank was opened");
    } catch (const DbError &err) {
        QVERIFY2(err.text().contains(QStringLiteral("lvsetup")), qPrintable(err.text()));
    }
    TMainData::reset();

    QStringList args = {QStringLiteral("lvsetup")};
    if (e == Engine::Postgres) {
        // For the server run the database name is placed in LORVANE_DBNAME, while serverArgs
        // carries host, login and password. The variable is unset at the end of the test.
        qputenv("LORVANE_DBNAME", settings.database.toUtf8());
        args = serverArgs();
    }
    QCOMPARE(runSetup(args), 0);
    MainData().open(settings);
    QCOMPARE(SchemaVersion::read(MainData().db(), e), SchemaVersion::current());
    // After the upgrade the ix indexes must equal, in name and order, those of the fresh bank
    // recorded before the old bank replaced it.
    QCOMPARE(indexNames(MainData().db(), e), freshIndexes);
    QCOMPARE(MainData().scalar(QStringLiteral("select teachername from kx_teacher")).toString(), QStringLiteral("kept"));
    // The questions already there are counted through the title index made for them.
    QVERIFY(MainData().hasTitleIndex());
    QuestionQueryFilter word;
    word.title = QStringLiteral("方程");
    // With the default status only the sta '0' question is counted. Status::All counts both, which
    // shows the title index built during the upgrade covers rows that existed before it.
    QCOMPARE(QuestionQuery(word).count(), 1);
    word.status = QuestionQueryFilter::Status::All;
    QCOMPARE(QuestionQuery(word).count(), 2);
    TMainData::reset();

    // Running it again changes nothing.
    QCOMPARE(runSetup(args), 0);
    MainData().open(settings);
    QCOMPARE(SchemaVersion::read(MainData().db(), e), SchemaVersion::current());
    QCOMPARE(indexNames(MainData().db(), e), freshIndexes);
    qunsetenv("LORVANE_DBNAME");
}

// Runs on SQLite only, since TestBank is built without an engine argument. The old bank is changed
// so the upgrade cannot finish: ix_question_lrsj is dropped and a table takes the name
// ix_question_draw. The upgrade must then report an error with no steps done, lvsetup must exit
// non-zero, the version must stay 0, and ix_question_lrsj must still be absent, so nothing the
// upgrade ran before the failure is left behind.
void TestSchemaVersion::failedUpgradeChangesNothing()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    makePreviousReleaseBank(MainData().settings());
    if (QTest::currentTestFailed())
        return;
    {
        // Something in the way of the drawing index: the upgrade fails after its first statement.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("spoil"));
        db.setDatabaseName(bank.dir().bankPath());
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("drop index ix_question_lrsj")));
        QVERIFY(q.exec(QStringLiteral("create table ix_question_draw(x integer)")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("spoil"));
    QStringList done;
    QString error;
    // done receives the steps that completed, and it must stay empty here.
    QVERIFY(!BankSetup::upgradeLocalBank(bank.dir().bankPath(), &done, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(done.isEmpty());
    QVERIFY(runSetup({QStringLiteral("lvsetup")}) != 0);
    QCOMPARE(versionOf(bank.dir().bankPath()), 0);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(bank.dir().bankPath());
        QVERIFY(db.open());
        QVERIFY(!indexNames(db, Engine::SQLite).contains(QStringLiteral("ix_question_lrsj")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
}

// A local bank of version 5 kept its title index without the bigrams' positions, and its teacher
// index without the list's order. The upgrade makes both again in the present form: titles are
// found exactly by the index alone, and later saves keep it in step through the remade triggers.
void TestSchemaVersion::titleIndexRemadeWithPositions()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    // Inserts one question through MainData with bound values. The catalog and timestamp are
    // fixed, and only gid and title vary.
    const auto save = [](const QString &gid, const QString &title) {
        MainData().exec(QStringLiteral("insert into kx_question(gid,catalogid,sta,title,lrsj) values(:g,'C','0',:t,:s)"),
                        {{QStringLiteral("g"), gid}, {QStringLiteral("t"), title}, {QStringLiteral("s"), QStringLiteral("2024-01-01 08:00:00")}});
    };
    save(QStringLiteral("G1"), QStringLiteral("解二次方程"));
    save(QStringLiteral("G2"), QStringLiteral("方程与二次根式")); // every bigram but 次方, apart
    save(QStringLiteral("G3"), QStringLiteral("次方程二次"));   // all three bigrams, in another order
    const QString path = bank.dir().bankPath();
    const ConnectionSettings settings = MainData().settings();
    // The data module is closed so that the file can be rewritten over its own connection.
    TMainData::reset();
    {
        // The index as version 5 made it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // Recreates the version-5 form: an FTS5 table with detail='none' fed only by an insert
        // trigger and rebuilt from kx_question, a writer index ending at sta, and user_version set
        // to 5.
        for (const char *sql :
             {"drop trigger kx_question_ft_ins", "drop trigger kx_question_ft_del", "drop trigger kx_question_ft_upd",
              "drop table kx_question_ft",
              "CREATE VIRTUAL TABLE kx_question_ft using fts5(title, content='kx_question', content_rowid='rowid', "
              "tokenize='lvbigram', detail='none')",
              "CREATE TRIGGER kx_question_ft_ins after insert on kx_question begin "
              "insert into kx_question_ft(rowid,title) values(new.rowid,new.title); end",
              "insert into kx_question_ft(kx_question_ft) values('rebuild')", "drop index ix_question_writer",
              "create index ix_question_writer on kx_question(writer, kind, qlevel, sta)", "PRAGMA user_version=5"})
            QVERIFY2(q.exec(QString::fromLatin1(sql)), qPrintable(q.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old"));

    QCOMPARE(runSetup({QStringLiteral("lvsetup")}), 0);
    QCOMPARE(versionOf(path), SchemaVersion::current());
    MainData().open(settings);
    QVERIFY(MainData().writeRefusal().isEmpty());
    // detail='full' makes FTS5 store token positions, which a phrase match needs.
    QVERIFY(MainData().scalar(QStringLiteral("select sql from sqlite_master where name='kx_question_ft'"))
                .toString()
                .contains(QStringLiteral("detail='full'")));
    // One trigger each for insert, delete and update.
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from sqlite_master where type='trigger' and name like 'kx_question_ft%'")).toInt(), 3);
    // The writer index now ends with lrsj and gid after sta.
    QVERIFY(MainData().scalar(QStringLiteral("select sql from sqlite_master where name='ix_question_writer'")).toString().contains(
        QStringLiteral("sta, lrsj, gid)")));
    // Titles saved, changed and deleted after the upgrade are found as they now are.
    save(QStringLiteral("G4"), QStringLiteral("二次方程组"));
    MainData().exec(QStringLiteral("update kx_question set title='二次方程的根' where gid='G2'"));
    MainData().exec(QStringLiteral("delete from kx_question where gid='G1'"));
    // FTS5's integrity-check command fails when the index and its content table disagree, so this
    // checks that the triggers kept them in step.
    MainData().exec(QStringLiteral("insert into kx_question_ft(kx_question_ft) values('integrity-check')"));
    QuestionQueryFilter f;
    f.title = QStringLiteral("二次方程");
    QuestionQuery query(f);
    // count() and run() must agree on the same two questions.
    QCOMPARE(query.count(), 2);
    QStringList gids;
    for (const QuestionQueryRow &r : QuestionQuery::run(f))
        gids << r.gid;
    gids.sort();
    QCOMPARE(gids, (QStringList{QStringLiteral("G2"), QStringLiteral("G4")}));
}

// A bank whose version is one above current() must open for reading and refuse every write with
// one text.
void TestSchemaVersion::newerBankIsNotWritten()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    const ConnectionSettings settings = MainData().settings();
    // The version is raised through the engine's own place for it: user_version on SQLite, and the
    // kx_schemaversion row on PostgreSQL.
    const int newer = SchemaVersion::current() + 1;
    if (MainData().engine() == Engine::SQLite)
        MainData().exec(QStringLiteral("PRAGMA user_version=%1").arg(newer));
    else
        MainData().exec(QStringLiteral("update kx_schemaversion set version=%1").arg(newer));
    TMainData::reset();

    MainData().open(settings);
    // The refusal text names the bank's version.
    QVERIFY(MainData().writeRefusal().contains(QString::number(newer)));
    // Reading still works: the five kind names are loaded.
    QCOMPARE(MainData().KindNames.size(), 5); // reading goes on
    for (const QString &sql : {QStringLiteral("insert into kx_teacher(id,teachername) values('T','x')"),
                               QStringLiteral("update kx_user set truename='x'")}) {
        // Each write must throw a DbError whose text equals writeRefusal() exactly.
        try {
            MainData().exec(sql);
            QFAIL(qPrintable(QStringLiteral("written: ") + sql));
        } catch (const DbError &err) {
            QCOMPARE(err.text(), MainData().writeRefusal());
        }
    }
    // beginWrite and upgrade must throw as well, and the refused insert must have left no teacher
    // row.
    QVERIFY_THROWS_EXCEPTION(DbError, MainData().beginWrite());
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_teacher")).toInt(), 0);
    QVERIFY_THROWS_EXCEPTION(DbError, SchemaVersion::upgrade(MainData().db(), MainData().engine()));
}

// A bank marked older than it is (an upgrade cut off after its columns were made) takes the step
// again: the columns that are there already stay, and the bank is current.
void TestSchemaVersion::columnsStepRunsAgain()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    const Engine e = MainData().engine();
    // This update matches no row, but it fails if sjsx is missing, so it shows the column exists
    // before the bank is marked as version 9.
    MainData().exec(QStringLiteral("update kx_testset set sjsx=1 where 1=0"));
    MainData().exec(e == Engine::SQLite ? QStringLiteral("PRAGMA user_version=9") : QStringLiteral("update kx_schemaversion set version=9"));
    const QList<SchemaVersion::Step> done = SchemaVersion::upgrade(MainData().db(), e);
    // One step runs for each version after 9, which is current() - 9 steps.
    QCOMPARE(done.size(), SchemaVersion::current() - 9);
    QCOMPARE(SchemaVersion::read(MainData().db(), e), SchemaVersion::current());
    // Each count() would fail if its column were missing. The count is 0 because none of these
    // columns holds a value.
    QCOMPARE(MainData().scalar(QStringLiteral("select count(pjyj) from kx_question_his")).toInt(), 0);
    QCOMPARE(MainData().scalar(QStringLiteral("select count(sjsx) from kx_testset")).toInt(), 0);
    QCOMPARE(MainData().scalar(QStringLiteral("select count(xxsx) from kx_question_his")).toInt(), 0);
}

QTEST_GUILESS_MAIN(TestSchemaVersion)
#include "tst_schemaversion.moc"
