/*
 * Sets up and tears down the places tests run in: a temporary program directory, a throwaway
 * PostgreSQL bank, a per-test bank on either engine, and a second SQLite bank file for imports.
 * TestBank builds on TempProgramDir and, for PostgreSQL, on PgBank, and opens the shared data
 * module on the result. Each fixture resets the global data module, clock and current user when it
 * ends, so every test starts from the same state.
 */
#include "Fixtures.h"

#include "core/BankSetup.h"
#include "core/Clock.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/Login.h"
#include "core/Settings.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using namespace lv;

// The environment is pointed at the temporary folders and the globals are cleared before any setup
// step, so every later step reads only this directory's settings.
TempProgramDir::TempProgramDir(bool withBank)
{
    qputenv("LORVANE_HOME", m_dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    qunsetenv("LORVANE_DBNAME");
    Clock::reset();
    CurrentUser = CurrentUserInfo();
    PickedCatalogId.clear();
    PickedCatalogCaption.clear();
    QString error;
    // Each step runs only when the one before it succeeded, and error holds the message of the
    // step that failed.
    m_ok = BankSetup::layoutProgramDir(m_dir.path(), &error) && ensureKeyFile(ProtectScope::Machine, &error);
    if (m_ok)
        WriteProtectedIni(QStringLiteral("conf"), QStringLiteral("initpwd"), QStringLiteral("123456"), ProtectScope::Machine);
    // With withBank false the directory is laid out but no bank file exists at bankPath().
    if (m_ok && withBank)
        m_ok = BankSetup::createLocalBank(bankPath(), QStringLiteral("123456"), &error);
    if (!m_ok)
        qWarning("test program directory: %s", qPrintable(error));
}

// The environment variables set by the constructor are left as they are.
TempProgramDir::~TempProgramDir()
{
    TMainData::reset();
    CurrentUser = CurrentUserInfo();
    Clock::reset();
}

bool PgBank::available()
{
    // Only the port variable decides availability.
    return !qEnvironmentVariable("LV_PG_PORT").isEmpty();
}

namespace {

// Connects to the server's own "postgres" database, because PostgreSQL cannot create or drop the
// database a session is connected to.
QSqlDatabase maintenance(const QString &name)
{
    QSqlDatabase db = ConnectionSettings::testServer(QStringLiteral("postgres")).serverConnection(name, QStringLiteral("postgres"));
    return db;
}

} // namespace

PgBank::PgBank()
{
    if (!available()) {
        m_error = QStringLiteral("no PostgreSQL test server (run the test command)");
        return;
    }
    // A fresh random name keeps runs apart; it is lowercased because PostgreSQL folds unquoted
    // identifiers to lower case.
    m_settings = ConnectionSettings::testServer(QStringLiteral("lvt_") + NewId().toLower());
    const QString conn = QStringLiteral("pgbank-") + m_settings.database;
    {
        QSqlDatabase m = maintenance(conn);
        if (!m.open()) {
            m_error = m.lastError().text();
        } else {
            QSqlQuery q(m);
            // template0 is used so the UTF8 encoding may differ from template1's.
            if (!q.exec(QStringLiteral("create database %1 encoding 'UTF8' template template0").arg(m_settings.database)))
                m_error = q.lastError().text();
            m.close();
        }
    }
    QSqlDatabase::removeDatabase(conn);
    // m_ok stays false here, but the database name is already set, so the destructor still tries
    // to drop it.
    if (!m_error.isEmpty())
        return;
    const QString bankConn = conn + QStringLiteral("-bank");
    {
        QSqlDatabase db = m_settings.serverConnection(bankConn, m_settings.database);
        if (!db.open()) {
            m_error = db.lastError().text();
        } else {
            try {
                // createBank reports failure by throwing DbError, so m_ok is set only once it
                // returns.
                BankSetup::createBank(db, Engine::Postgres, QStringLiteral("123456"));
                m_ok = true;
            } catch (const DbError &e) {
                m_error = e.text();
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(bankConn);
}

PgBank::~PgBank()
{
    // An empty name means the constructor stopped before choosing one, so there is nothing to
    // drop.
    if (m_settings.database.isEmpty() || !available())
        return;
    // The data module is closed first so it does not keep a session on the database being dropped.
    TMainData::reset();
    const QString conn = QStringLiteral("pgdrop-") + m_settings.database;
    {
        QSqlDatabase m = maintenance(conn);
        if (m.open()) {
            QSqlQuery(m).exec(QStringLiteral("drop database if exists %1 with (force)").arg(m_settings.database));
            m.close();
        }
    }
    QSqlDatabase::removeDatabase(conn);
}

// m_dir is built before this body runs, so both engines get a program directory; an invalid one
// leaves m_ok false with no skip reason, and BANK_OR_SKIP then fails the test.
TestBank::TestBank(const QString &engine)
{
    if (!m_dir.isValid())
        return;
    try {
        if (engine == QStringLiteral("postgres")) {
            // Only this path sets a skip reason, which BANK_OR_SKIP turns into QSKIP.
            if (!PgBank::available()) {
                m_skip = QStringLiteral("no PostgreSQL test server (run the test command)");
                return;
            }
            m_pg = std::make_unique<PgBank>();
            if (!m_pg->isValid()) {
                qWarning("PostgreSQL test bank: %s", qPrintable(m_pg->error()));
                return;
            }
            MainData().open(m_pg->settings());
        } else {
            MainData().open(ConnectionSettings::local(m_dir.bankPath()));
        }
        m_ok = true;
    } catch (const DbError &e) {
        qWarning("test bank: %s", qPrintable(e.text()));
    }
}

TestBank::~TestBank()
{
    // After this, members are destroyed in reverse order: m_pg drops the server database before
    // m_dir removes the folder.
    TMainData::reset();
}

// The row names equal the engine strings that TestBank compares against.
void addEngineRows()
{
    QTest::addColumn<QString>("engine");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("postgres") << QStringLiteral("postgres");
}

bool loginAs(const QString &name, const QString &password)
{
    // Only the outcome's ok flag is returned.
    const auto outcome = LoginService::authenticate(name, password);
    return outcome.ok;
}

// The path is part of the connection name, so several files can be open at once.
OtherBankFile::OtherBankFile(const QString &path)
    : m_path(path)
    , m_connection(QStringLiteral("otherbank-") + path)
{
    // Any file left at path is removed first so the bank is always freshly created.
    QFile::remove(path);
    QString error;
    if (!lv::BankSetup::createLocalBank(path, QStringLiteral("x"), &error))
        qFatal("%s", qPrintable(error));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(path);
    if (!db.open())
        qFatal("%s", qPrintable(db.lastError().text()));
}

OtherBankFile::~OtherBankFile()
{
    // Passing false looks the connection up without opening it again.
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
}

QString OtherBankFile::kindId(const QString &name)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("select id from kx_questionkind where name=?"));
    q.addBindValue(name);
    q.exec();
    return q.next() ? q.value(0).toString() : QString();
}

void OtherBankFile::exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // Without values the statement runs directly; with values it is prepared and the values are
    // bound positionally in list order.
    bool ok = values.isEmpty() ? q.exec(sql) : q.prepare(sql);
    if (ok && !values.isEmpty()) {
        for (const QVariant &v : values)
            q.addBindValue(v);
        ok = q.exec();
    }
    if (!ok)
        qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
}
