#pragma once
#include "core/MainData.h"

#include <QString>
#include <QVariantList>
#include <QTemporaryDir>

#include <memory>

// A temporary program directory (LORVANE_HOME) with the files of a fresh installation, a fresh
// SQLite bank whose admin password is "123456", [conf] initpwd "123456" and a private user
// configuration folder.
class TempProgramDir
{
public:
    explicit TempProgramDir(bool withBank = true);
    ~TempProgramDir();
    QString path() const { return m_dir.path() + QLatin1Char('/'); }
    QString bankPath() const { return path() + QStringLiteral("db/db.sqlite"); }
    bool isValid() const { return m_ok; }

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_config;
    bool m_ok = false;
};

// A fresh bank database on the PostgreSQL server that the test command started on loopback
// (LV_PG_HOST, LV_PG_PORT, LV_PG_USER, LV_PG_PASSWORD). Dropped again at the end.
class PgBank
{
public:
    static bool available();
    PgBank();
    ~PgBank();
    bool isValid() const { return m_ok; }
    lv::ConnectionSettings settings() const { return m_settings; }
    QString error() const { return m_error; }

private:
    lv::ConnectionSettings m_settings;
    bool m_ok = false;
    QString m_error;
};

// One bank for a test: a program directory always, and the bank on the engine asked for. The
// data module is opened on it. Use with QFETCH(QString, engine) and BANK_OR_SKIP.
class TestBank
{
public:
    explicit TestBank(const QString &engine = QStringLiteral("sqlite"));
    ~TestBank();
    bool ok() const { return m_ok; }
    QString skipReason() const { return m_skip; }
    bool isServer() const { return m_pg != nullptr; }
    TempProgramDir &dir() { return m_dir; }

private:
    TempProgramDir m_dir;
    std::unique_ptr<PgBank> m_pg;
    bool m_ok = false;
    QString m_skip;
};

// A bank file of another school for import tests: a fresh SQLite bank of the program's own schema
// (admin password "x") at path, open while the object lives. A statement that fails stops the
// suite with the database's message.
class OtherBankFile
{
public:
    explicit OtherBankFile(const QString &path);
    ~OtherBankFile();
    Q_DISABLE_COPY_MOVE(OtherBankFile)
    QString path() const { return m_path; }
    // The id of the question kind of that name; empty when the bank has none.
    QString kindId(const QString &name);
    void exec(const QString &sql, const QVariantList &values = {});

private:
    QString m_path;
    QString m_connection;
};

// Adds the rows "sqlite" and "postgres" to a _data function with an "engine" column.
void addEngineRows();
// Logs in through the real login rules; returns false when the login fails.
bool loginAs(const QString &name, const QString &password);

#define BANK_OR_SKIP(bank)                                                                                              \
    do {                                                                                                               \
        if (!(bank).ok()) {                                                                                            \
            if (!(bank).skipReason().isEmpty())                                                                        \
                QSKIP(qPrintable((bank).skipReason()));                                                                \
            QFAIL("could not open the test bank");                                                                     \
        }                                                                                                              \
    } while (0)
