#pragma once
#include "core/DbError.h"
#include "core/ForeignBank.h"
#include "core/Outcome.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace lv {

enum class Engine { SQLite, Postgres };

// How long a statement may wait for a row or file that another workstation holds, and how long
// it may run: short for the saves of a window, so a teacher hears "记录正被另一工作站使用" within
// seconds; longer for imports, packages and backups (LongWork).
enum class WorkKind { Interactive, Long };
struct TimeLimits
{
    int lockMs;      // PostgreSQL lock_timeout; SQLite busy_timeout
    int statementMs; // PostgreSQL statement_timeout (0: none)
};
TimeLimits timeLimitsOf(WorkKind kind);

// Where the bank lives: [db] of sys.ini, or what a test fixture gives.
struct ConnectionSettings
{
    bool server = false;
    QString host;
    int port = 5432;
    QString login;
    QString password;
    QString database = QStringLiteral("lorvane");
    QString sqlitePath;
    // A local bank is read page by page when it opens, unless a program that opens it again and
    // again leaves that to the main program (the compare engine).
    bool checkPages = true;

    // [db] ip (host or host:port), id and pwd; a non-empty address means server mode. The
    // environment variable LORVANE_DBNAME names another server database (used by test set-ups).
    static ConnectionSettings fromIni();
    static ConnectionSettings local(const QString &path);
    // A server bank at an address "host" or "host:port" (an IPv6 address in brackets keeps its
    // colons), in the database LORVANE_DBNAME names or the default one.
    static ConnectionSettings atServer(const QString &address, const QString &login, const QString &password);
    // The PostgreSQL server the test command starts on loopback (LV_PG_HOST, LV_PG_PORT,
    // LV_PG_USER, LV_PG_PASSWORD), for test fixtures and benchmarks.
    static ConnectionSettings testServer(const QString &database);

    // A connection of the given name to a database of this server, added but not opened, with
    // libpq options such as connect_timeout. The caller removes it.
    QSqlDatabase serverConnection(const QString &name, const QString &database, const QString &options = {}) const;
};

// One column of a table as the server reports it, under the type names the bank's code uses:
// nvarchar, ntext, image, smallint, int, decimal, datetime.
struct ColumnInfo
{
    QString name;
    QString type;
};

// One row of the catalog list: the caption is already indented by the node's depth.
struct CatalogListRow
{
    QString id;
    QString caption; // indented by the node's depth
    QString bh;
    QString ilevel;
    QString pid;
    QString storedCaption;
};

// The one database object of the process: the connection and its mode, the shared lists and the
// shared query. Every module reaches the bank through it.
class TMainData
{
public:
    static TMainData &instance();
    // Drops the connection and every shared value (tests start each case afresh with it).
    static void reset();

    // Connects with the settings of sys.ini and loads the shared lists. On failure the message is
    // "数据库连接出错:" with the error (the window shows it with the help dialog); the next
    // database access tries again.
    // With PagesLater a local bank is opened without its page-by-page check (BankPageCheck runs
    // it beside the program); pagesDamaged() then closes the bank when a page is damaged.
    enum class Pages { Now, Later };
    Outcome DataModuleCreate(Pages pages = Pages::Now);
    // A damaged page was found after the bank was opened: closes it; every later access checks
    // the pages again, and so fails with the reason.
    void pagesDamaged();
    // Connects and loads; throws DbError.
    void open(const ConnectionSettings &settings);
    // Throws DbError when the connection cannot be made again.
    void ensureOpen();
    bool isOpen() const;
    void close();
    // Server mode: whether the server accepts this login and password (a short connection of its
    // own, closed again), and connecting the data module as that login from now on. A failed
    // switch keeps the previous connection. Throws DbError.
    bool serverAccepts(const QString &login, const QString &password) const;
    void switchLogin(const QString &login, const QString &password);
    // The connection's own login has a new password (the logged-in account changed it): a
    // connection made again, or a switch back to this login, uses it.
    void loginPasswordChanged(const QString &password) { m_settings.password = password; }

    QSqlDatabase db() const;
    Engine engine() const { return m_engine; }
    bool ServerMode = false;
    // Why this bank must not be written (made by a newer program); empty when it may.
    const QString &writeRefusal() const { return m_writeRefusal; }
    // The bank has the title-fragment index (older banks get it from the installation tool's
    // upgrade); the question lists use it when it is there.
    bool hasTitleIndex() const { return m_titleIndex; }
    const ConnectionSettings &settings() const { return m_settings; }

    int SysApproveNum = 0;
    QStringList KindIds, KindNames, KindTypes;
    QStringList TeacherNames;
    QStringList AnswerFields;

    void LoadSettings();
    void LoadKinds();
    void LoadTeacherNames();

    // Statements with named parameters (":gid"). All throw DbError on failure.
    QSqlQuery query(const QString &sql, const QVariantMap &params = {});
    void exec(const QString &sql, const QVariantMap &params = {});
    // An update or delete of one existing row: throws DbError "记录不存在或已被删除" when the row
    // is gone (another workstation deleted it), so the caller never reports a lost change as saved.
    void execOnRow(const QString &sql, const QVariantMap &params = {});
    // The shared query: ExecSql and OpenSql replace its statement.
    QSqlQuery &Q();
    void ExecSql(const QString &sql, const QVariantMap &params = {});
    QSqlQuery &OpenSql(const QString &sql, const QVariantMap &params = {});
    QVariant scalar(const QString &sql, const QVariantMap &params = {});

    // Write transactions. On SQLite they begin IMMEDIATE so that a second program holding the
    // file makes us wait, not fail half-way.
    void beginWrite();
    void commit();
    void rollback();

    // The time limits of the connection (kept across reconnects). A timed-out statement throws
    // DbError with DbError::inUseText(); the write transaction around it is rolled back.
    void setWorkKind(WorkKind kind);
    WorkKind workKind() const { return m_workKind; }


    // Deletes a question and its similarity pairs in one transaction; on failure the message is
    // "删除出错出错:" with the error.
    Outcome DeleteQuestion(const QString &gid);
    void DeleteSimilarRows(const QString &gid);
    QList<ColumnInfo> ListServerColumns(const QString &table);
    QList<ColumnInfo> listColumns(const QSqlDatabase &db, const QString &table) const;
    void KindTypeOf(const QString &kindId, int &baseKind);
    int KindTypeOf(const QString &kindId);
    QString KindName(const QString &kindId) const;
    QList<CatalogListRow> FillCatalogList();

    // Another bank file (import, offline packages) as the connection localcon, checked first
    // (ForeignBank); expected tables default to every table of the bank. Throws DbError with the
    // reason when the file is not a sound bank.
    void OpenLocalFile(const QString &path, ForeignBank::Access access = ForeignBank::Access::ReadWrite,
                       const QStringList &expectedTables = {});
    QSqlDatabase localcon() const;
    void CopyToLocal(const QString &table, const QString &select, const QVariantMap &params = {});

    // True when the server's clock and ours differ by at most 9 seconds (always in local mode).
    bool ClockMatchesServer();

    // Date-times go to both engines as text "yyyy-MM-dd HH:mm:ss", so stored and bound values
    // always compare alike.
    static QVariant bindTime(const QDateTime &t);
    static QDateTime readTime(const QVariant &v);
    // "%text%" for LIKE ... ESCAPE '\', with the wildcards of the text escaped.
    static QString containsPattern(const QString &text);
    static QString prefixPattern(const QString &text);

private:
    TMainData() = default;
    void connectDb();
    void applyTimeLimits();
    // An older bank is refused with the advice to run lvsetup; a newer one is opened read-only.
    void checkVersion();
    DbError failure(const QSqlError &error, const QString &sql) const;
    void bindAll(QSqlQuery &q, const QVariantMap &params) const;

    ConnectionSettings m_settings;
    bool m_configured = false;
    Engine m_engine = Engine::SQLite;
    WorkKind m_workKind = WorkKind::Interactive;
    QString m_connName;
    std::unique_ptr<QSqlQuery> m_q;
    QString m_writeRefusal;
    bool m_titleIndex = false;
};

// RAII write transaction: rolls back unless committed.
class WriteTransaction
{
public:
    explicit WriteTransaction(TMainData &data)
        : m_data(data)
    {
        m_data.beginWrite();
    }
    ~WriteTransaction()
    {
        if (!m_done) {
            try {
                m_data.rollback();
            } catch (...) {
            }
        }
    }
    void commit()
    {
        m_data.commit();
        m_done = true;
    }
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;

private:
    TMainData &m_data;
    bool m_done = false;
};

// The longer time limits for the life of a piece of long work (import, offline package, backup,
// restore); the limits before it come back at its end.
class LongWork
{
public:
    explicit LongWork(TMainData &data)
        : m_data(data)
        , m_before(data.workKind())
    {
        m_data.setWorkKind(WorkKind::Long);
    }
    ~LongWork()
    {
        try {
            m_data.setWorkKind(m_before);
        } catch (...) {
        }
    }
    LongWork(const LongWork &) = delete;
    LongWork &operator=(const LongWork &) = delete;

private:
    TMainData &m_data;
    WorkKind m_before;
};

inline TMainData &MainData()
{
    return TMainData::instance();
}

// The true name of an account; empty when there is none with that id.
QString UserTrueName(const QString &userId);

} // namespace lv
