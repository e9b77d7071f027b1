/*
 * Runs the program's single data module: it reads the connection settings, opens a SQLite file or
 * a PostgreSQL server under a fresh connection name, checks the bank's schema version and sets
 * time limits per kind of work. Every statement goes through query() or the shared Q() query, both
 * of which reopen a dropped connection through ensureOpen() and turn errors into DbError. A bank
 * written by a newer program stays open read-only: m_writeRefusal holds the message that
 * beginWrite() and failure() report. Helpers fill lookup lists, copy server rows into the local
 * file and convert times and LIKE patterns.
 */
#include "core/MainData.h"

#include "core/Base64.h"
#include "core/BankStatistics.h"
#include "core/Clock.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/ForeignBank.h"
#include "core/SchemaVersion.h"
#include "core/SealedValues.h"
#include "core/SearchIndex.h"
#include "core/Settings.h"

#include <QSqlError>
#include <QSqlRecord>

namespace lv {
namespace {

// Created on first use by TMainData::instance() and destroyed by TMainData::reset().
std::unique_ptr<TMainData> g_data;
// Numbers both the adoCon and the logincheck connections, so each connection name used in the
// process is new.
int g_connectionSerial = 0;

// Maps declared column types onto the names the rest of the program compares against:
// "VARCHAR(50)" gives "nvarchar", "bigint" gives "int", "numeric(10,2)" gives "decimal". Any other
// type comes back trimmed and lowercased.
QString engineType(const QString &declared)
{
    const QString t = declared.trimmed().toLower();
    if (t.startsWith(QStringLiteral("varchar")) || t.startsWith(QStringLiteral("character varying"))
        || t.startsWith(QStringLiteral("nvarchar")))
        return QStringLiteral("nvarchar");
    if (t == QStringLiteral("text") || t == QStringLiteral("ntext"))
        return QStringLiteral("ntext");
    if (t == QStringLiteral("blob") || t == QStringLiteral("bytea") || t == QStringLiteral("image"))
        return QStringLiteral("image");
    if (t == QStringLiteral("smallint"))
        return QStringLiteral("smallint");
    if (t == QStringLiteral("integer") || t == QStringLiteral("int") || t == QStringLiteral("bigint"))
        return QStringLiteral("int");
    if (t.startsWith(QStringLiteral("numeric")) || t.startsWith(QStringLiteral("decimal")))
        return QStringLiteral("decimal");
    if (t.startsWith(QStringLiteral("timestamp")) || t == QStringLiteral("datetime"))
        return QStringLiteral("datetime");
    return t;
}

// The bank's connection closes after SQLite has kept what the statistics of its work show.
void closeConnection(const QString &name)
{
    // The handle is fetched without opening, so closing an already closed connection does not open
    // it again first.
    QSqlDatabase db = QSqlDatabase::database(name, false);
    BankStatistics::optimize(db);
    db.close();
}

} // namespace

TimeLimits timeLimitsOf(WorkKind kind)
{
    // Interactive work waits 5 s for a lock and 30 s for a statement; other work waits 30 s and 30
    // minutes.
    return kind == WorkKind::Interactive ? TimeLimits{5000, 30000} : TimeLimits{30000, 30 * 60 * 1000};
}

namespace {

// The server settings last read from sys.ini whose sealed password did not open.
struct BrokenSeal
{
    // An empty host means that no seal failed.
    QString host;
    int port = 0;
    QString login;
};

BrokenSeal &brokenSeal()
{
    static BrokenSeal seal;
    return seal;
}

} // namespace

// An empty [db] ip means a local bank at db/db.sqlite in the program directory; otherwise the
// server address, login and sealed password are read from the ini file.
ConnectionSettings ConnectionSettings::fromIni()
{
    const QString address = DecodeBase64(ReadIni(QStringLiteral("db"), QStringLiteral("ip"))).trimmed();
    if (address.isEmpty())
        return local(ExeDir() + QStringLiteral("db/db.sqlite"));
    bool broken = false;
    const QString password = unprotectText(ReadIni(QStringLiteral("db"), QStringLiteral("pwd")), ProtectScope::Machine, &broken);
    ConnectionSettings s = atServer(address, DecodeBase64(ReadIni(QStringLiteral("db"), QStringLiteral("id"))), password);
    // Recorded so that connectDb() can recognise these same host, port and login later; a seal
    // that opened clears the record.
    brokenSeal() = broken ? BrokenSeal{s.host, s.port, s.login} : BrokenSeal{};
    return s;
}

ConnectionSettings ConnectionSettings::testServer(const QString &database)
{
    ConnectionSettings s;
    s.server = true;
    s.host = qEnvironmentVariable("LV_PG_HOST", QStringLiteral("127.0.0.1"));
    // Reads 0 when LV_PG_PORT is unset or not a number.
    s.port = qEnvironmentVariableIntValue("LV_PG_PORT");
    s.login = qEnvironmentVariable("LV_PG_USER", QStringLiteral("postgres"));
    s.password = qEnvironmentVariable("LV_PG_PASSWORD");
    s.database = database;
    return s;
}

QSqlDatabase ConnectionSettings::serverConnection(const QString &name, const QString &database, const QString &options) const
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(host);
    db.setPort(port);
    db.setUserName(login);
    db.setPassword(password);
    db.setDatabaseName(database);
    // The server's notices ("already exists, skipping") are not for the user's terminal.
    QString all = QStringLiteral("options=-cclient_min_messages=warning");
    // Extra options are appended after a ";", keeping the notice level first.
    if (!options.isEmpty())
        all += u';' + options;
    db.setConnectOptions(all);
    return db;
}

ConnectionSettings ConnectionSettings::atServer(const QString &address, const QString &login, const QString &password)
{
    ConnectionSettings s;
    s.server = true;
    s.host = address;
    const qsizetype colon = address.lastIndexOf(u':');
    if (colon > 0 && !address.contains(u']')) {
        bool ok = false;
        const int port = address.mid(colon + 1).toInt(&ok);
        if (ok) {
            s.host = address.left(colon);
            s.port = port;
        }
    }
    s.login = login;
    s.password = password;
    // LORVANE_DBNAME, when set, replaces the default database name.
    const QString name = qEnvironmentVariable("LORVANE_DBNAME");
    if (!name.isEmpty())
        s.database = name;
    return s;
}

ConnectionSettings ConnectionSettings::local(const QString &path)
{
    ConnectionSettings s;
    s.sqlitePath = path;
    return s;
}

TMainData &TMainData::instance()
{
    if (!g_data)
        g_data.reset(new TMainData);
    return *g_data;
}

void TMainData::reset()
{
    // The connection is closed before the object is destroyed, while its members are still alive.
    if (g_data)
        g_data->close();
    g_data.reset();
}

Outcome TMainData::DataModuleCreate(Pages pages)
{
    try {
        ConnectionSettings settings = ConnectionSettings::fromIni();
        // Without the page check connectDb() opens the file with ReadWriteOwn access instead of
        // ReadWrite; pagesDamaged() turns the check back on.
        if (pages == Pages::Later)
            settings.checkPages = false;
        // Any DbError from connecting or from the loaders becomes a failed Outcome; a newer bank
        // still succeeds, carrying m_writeRefusal as its message.
        open(settings);
        // A bank made by a newer program is opened read-only; the window says so.
        return Outcome::done(m_writeRefusal);
    } catch (const DbError &e) {
        return Outcome::failed(e.describe(QStringLiteral("数据库连接出错:")));
    }
}

void TMainData::open(const ConnectionSettings &settings)
{
    // The previous connection goes before the new settings take effect; the three loaders then run
    // through query(), so they need the connection that connectDb() has just made.
    close();
    m_settings = settings;
    m_configured = true;
    ServerMode = settings.server;
    m_engine = settings.server ? Engine::Postgres : Engine::SQLite;
    connectDb();
    LoadSettings();
    LoadKinds();
    LoadTeacherNames();
}

void TMainData::connectDb()
{
    // The shared query is dropped before its connection is closed and removed, since a connection
    // that still has queries cannot be removed cleanly.
    m_q.reset();
    if (!m_connName.isEmpty()) {
        closeConnection(m_connName);
        QSqlDatabase::removeDatabase(m_connName);
    }
    // A new name each time, such as adoCon1 then adoCon2.
    m_connName = QStringLiteral("adoCon%1").arg(++g_connectionSerial);
    // A password that did not open is not sent to the server as whatever its bytes spell.
    const BrokenSeal &broken = brokenSeal();
    // Only refuses when the password is empty and host, port and login are the very ones whose
    // seal failed in fromIni().
    if (m_settings.server && m_settings.password.isEmpty() && !broken.host.isEmpty() && broken.host == m_settings.host
        && broken.port == m_settings.port && broken.login == m_settings.login)
        throw DbError(brokenSealText(QStringLiteral("sys.ini 的 [db] pwd ")), QStringLiteral("EDatabaseConnectionError"));
    if (m_engine == Engine::Postgres) {
        // Keepalives let a connection to a vanished server fail instead of waiting for ever.
        QSqlDatabase db = m_settings.serverConnection(m_connName, m_settings.database,
                                                      QStringLiteral("connect_timeout=5;keepalives=1;keepalives_idle=30;"
                                                                     "keepalives_interval=10;keepalives_count=3"));
        if (!db.open())
            throw DbError::from(db.lastError());
        // A workstation that dies inside a transaction must not hold its rows for ever: the
        // server ends such a session once it has sat idle in its transaction this long.
        QSqlQuery idle(db);
        // 120000 ms is two minutes.
        if (!idle.exec(QStringLiteral("SET idle_in_transaction_session_timeout = 120000")))
            throw DbError::from(idle.lastError());
    } else {
        // The bank file is checked before anything is written to it: a damaged or foreign file
        // is reported now, in one message, instead of failing later in somebody's work.
        const OutcomeWith<ForeignBank::Opened> opened = ForeignBank::open(
            m_settings.sqlitePath, m_connName,
            m_settings.checkPages ? ForeignBank::Access::ReadWrite : ForeignBank::Access::ReadWriteOwn,
            ForeignBank::bankTables());
        if (!opened.ok)
            throw DbError(opened.message, QStringLiteral("EDatabaseConnectionError"));
        // Saving a title updates the title index through the bank's triggers, which need the
        // index's tokenizer on this connection.
        if (!SearchIndex::registered(opened.db))
            throw DbError(QStringLiteral("标题索引的分词器未能注册"), QStringLiteral("EDatabaseConnectionError"));
    }
    // The order matters: the version check may close and throw before anything else runs, and
    // applyTimeLimits() needs the connection already in place.
    checkVersion();
    BankStatistics::prepare(QSqlDatabase::database(m_connName, false), m_engine);
    m_q = std::make_unique<QSqlQuery>(QSqlDatabase::database(m_connName, false));
    m_titleIndex = SearchIndex::exists(db(), m_engine);
    applyTimeLimits();
}

// Tries the password on a separate, briefly opened connection to the same server and database, so
// the module's own connection and settings stay untouched. The inner block lets the handle go
// before removeDatabase().
bool TMainData::serverAccepts(const QString &login, const QString &password) const
{
    const QString name = QStringLiteral("logincheck%1").arg(++g_connectionSerial);
    bool ok = false;
    {
        ConnectionSettings s = m_settings;
        s.login = login;
        s.password = password;
        QSqlDatabase db = s.serverConnection(name, s.database, QStringLiteral("connect_timeout=5"));
        ok = db.open();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// On failure the previous login is restored and reconnected before the original error is rethrown;
// if that reconnection fails too, its error is the one that escapes.
void TMainData::switchLogin(const QString &login, const QString &password)
{
    const ConnectionSettings previous = m_settings;
    m_settings.login = login;
    m_settings.password = password;
    try {
        connectDb();
    } catch (const DbError &) {
        m_settings = previous;
        connectDb();
        throw;
    }
}

void TMainData::applyTimeLimits()
{
    const TimeLimits limits = timeLimitsOf(m_workKind);
    QStringList statements;
    // SQLite has no statement timeout, so only the lock wait is set there.
    if (m_engine == Engine::Postgres)
        statements << QStringLiteral("SET lock_timeout = %1").arg(limits.lockMs)
                   << QStringLiteral("SET statement_timeout = %1").arg(limits.statementMs);
    else
        statements << QStringLiteral("PRAGMA busy_timeout = %1").arg(limits.lockMs);
    for (const QString &sql : statements) {
        QSqlQuery q(db());
        if (!q.exec(sql))
            throw DbError::from(q.lastError(), sql);
    }
}

void TMainData::setWorkKind(WorkKind kind)
{
    m_workKind = kind;
    // A closed module gets its limits from connectDb() when it next connects.
    if (isOpen())
        applyTimeLimits();
}

// A bank older than the program is refused outright. A newer one opens, with m_writeRefusal set
// and the session itself made read-only.
void TMainData::checkVersion()
{
    QSqlDatabase database = QSqlDatabase::database(m_connName, false);
    m_writeRefusal.clear();
    const int found = SchemaVersion::read(database, m_engine);
    const QString older = SchemaVersion::olderBankMessage(found);
    if (!older.isEmpty()) {
        database.close();
        throw DbError(older, QStringLiteral("EDatabaseVersionError"));
    }
    m_writeRefusal = SchemaVersion::newerBankMessage(found);
    if (m_writeRefusal.isEmpty())
        return;
    // A newer program may have changed what the columns mean: the engine itself refuses writes.
    QSqlQuery q(database);
    if (!q.exec(m_engine == Engine::SQLite ? QStringLiteral("PRAGMA query_only=ON")
                                           : QStringLiteral("set session characteristics as transaction read only"))) {
        database.close();
        throw DbError::from(q.lastError());
    }
}

// The ini file is read only when nothing has been opened yet; after a lost connection the kept
// settings are used again.
void TMainData::ensureOpen()
{
    if (isOpen())
        return;
    if (!m_configured) {
        m_settings = ConnectionSettings::fromIni();
        m_configured = true;
        ServerMode = m_settings.server;
        m_engine = m_settings.server ? Engine::Postgres : Engine::SQLite;
    }
    connectDb();
}

// The next ensureOpen() reconnects with the page check on.
void TMainData::pagesDamaged()
{
    m_settings.checkPages = true;
    close();
}

bool TMainData::isOpen() const
{
    // Needs a connection name, the shared query and a connection that is still open.
    return !m_connName.isEmpty() && m_q && QSqlDatabase::database(m_connName, false).isOpen();
}

void TMainData::close()
{
    m_q.reset();
    if (!m_connName.isEmpty()) {
        closeConnection(m_connName);
        QSqlDatabase::removeDatabase(m_connName);
        m_connName.clear();
    }
    // The local file opened by OpenLocalFile() is closed along with the bank.
    const QString local = QStringLiteral("localcon");
    if (QSqlDatabase::contains(local)) {
        {
            QSqlDatabase db = QSqlDatabase::database(local, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(local);
    }
}

QSqlDatabase TMainData::db() const
{
    return QSqlDatabase::database(m_connName, false);
}

void TMainData::bindAll(QSqlQuery &q, const QVariantMap &params) const
{
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        // Keys may leave out the colon: "gid" binds ":gid".
        const QString name = it.key().startsWith(u':') ? it.key() : u':' + it.key();
        QVariant v = it.value();
        if (v.metaType().id() == QMetaType::QDateTime)
            v = bindTime(v.toDateTime());
        q.bindValue(name, v);
    }
}

QSqlQuery TMainData::query(const QString &sql, const QVariantMap &params)
{
    ensureOpen();
    QSqlQuery q(db());
    // Forward-only PostgreSQL results stream row by row and are lost when another statement runs
    // on the connection before they are read to the end, so only SQLite gets that mode.
    q.setForwardOnly(m_engine == Engine::SQLite);
    if (!q.prepare(sql))
        throw DbError::from(q.lastError(), sql);
    bindAll(q, params);
    // failure() turns a refused write on a newer bank into the version message.
    if (!q.exec())
        throw failure(q.lastError(), sql);
    return q;
}

DbError TMainData::failure(const QSqlError &error, const QString &sql) const
{
    // SQLITE_READONLY, or PostgreSQL's read_only_sql_transaction.
    const QString code = error.nativeErrorCode();
    // Only while the bank is read-only; any other error keeps its own message.
    if (!m_writeRefusal.isEmpty() && (code == QStringLiteral("8") || code == QStringLiteral("25006")))
        return DbError(m_writeRefusal, QStringLiteral("EDatabaseVersionError"));
    return DbError::from(error, sql);
}

void TMainData::exec(const QString &sql, const QVariantMap &params)
{
    query(sql, params);
}

void TMainData::execOnRow(const QString &sql, const QVariantMap &params)
{
    // Zero affected rows counts as an error, for updates that must hit an existing row.
    if (query(sql, params).numRowsAffected() == 0)
        throw DbError(QStringLiteral("记录不存在或已被删除"));
}

QVariant TMainData::scalar(const QString &sql, const QVariantMap &params)
{
    QSqlQuery q = query(sql, params);
    // An invalid QVariant means no row at all; KindTypeOf() tells that apart from a row with a
    // null value.
    return q.next() ? q.value(0) : QVariant();
}

// One query shared by OpenSql() and ExecSql(): each call finishes the previous result, so a result
// is only valid until the next such call.
QSqlQuery &TMainData::Q()
{
    ensureOpen();
    return *m_q;
}

void TMainData::ExecSql(const QString &sql, const QVariantMap &params)
{
    OpenSql(sql, params);
}

QSqlQuery &TMainData::OpenSql(const QString &sql, const QVariantMap &params)
{
    QSqlQuery &q = Q();
    q.finish();
    if (!q.prepare(sql))
        throw DbError::from(q.lastError(), sql);
    bindAll(q, params);
    if (!q.exec())
        throw failure(q.lastError(), sql);
    return q;
}

void TMainData::beginWrite()
{
    ensureOpen();
    // Refused before any SQL, with the same message the engine's own refusal would give.
    if (!m_writeRefusal.isEmpty())
        throw DbError(m_writeRefusal, QStringLiteral("EDatabaseVersionError"));
    if (m_engine == Engine::SQLite) {
        QSqlQuery q(db());
        // IMMEDIATE takes SQLite's write lock at the start, so a competing writer waits its
        // busy_timeout here and not in the middle of the work.
        if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
            throw DbError::from(q.lastError(), QStringLiteral("BEGIN IMMEDIATE"));
    } else if (!db().transaction()) {
        throw DbError::from(db().lastError());
    }
}

void TMainData::commit()
{
    if (m_engine == Engine::SQLite) {
        QSqlQuery q(db());
        if (!q.exec(QStringLiteral("COMMIT")))
            throw DbError::from(q.lastError(), QStringLiteral("COMMIT"));
    } else if (!db().commit()) {
        throw DbError::from(db().lastError());
    }
}

void TMainData::rollback()
{
    // Rolling back on a closed connection does nothing, and errors are ignored, so it can run
    // while another error is being handled.
    if (!isOpen())
        return;
    if (m_engine == Engine::SQLite) {
        QSqlQuery q(db());
        q.exec(QStringLiteral("ROLLBACK"));
    } else {
        db().rollback();
    }
}

void TMainData::LoadSettings()
{
    QSqlQuery q = query(QStringLiteral("select value1 from kx_sysset where ename='approvenum'"));
    // With several rows the last one read wins.
    while (q.next())
        SysApproveNum = ToIntDef0(q.value(0).toString());
    // Index 0 is empty, so the other field names sit at indexes 1 to 5.
    AnswerFields = {QString(), QStringLiteral("adx"), QStringLiteral("adxt"), QStringLiteral("apd"),
                    QStringLiteral("awbjq"), QStringLiteral("awb")};
}

void TMainData::LoadKinds()
{
    // The three lists run in parallel, one index per kind, ordered by sort; KindName() relies on
    // that.
    KindIds.clear();
    KindNames.clear();
    KindTypes.clear();
    QSqlQuery q = query(QStringLiteral("select id,name,kind from kx_questionkind order by sort asc"));
    while (q.next()) {
        KindIds << q.value(0).toString();
        KindNames << q.value(1).toString();
        KindTypes << q.value(2).toString();
    }
}

void TMainData::LoadTeacherNames()
{
    TeacherNames.clear();
    QSqlQuery q = query(QStringLiteral("select teachername from kx_teacher"));
    while (q.next())
        TeacherNames << q.value(0).toString();
}

Outcome TMainData::DeleteQuestion(const QString &gid)
{
    try {
        // Both deletes run in one write transaction, and commit is reached only when both have
        // succeeded.
        WriteTransaction tx(*this);
        ExecSql(QStringLiteral("delete from kx_question where gid=:gid"), {{QStringLiteral("gid"), gid}});
        ExecSql(QStringLiteral("delete from kx_qcm where gida=:gida or gidb=:gidb"),
                {{QStringLiteral("gida"), gid}, {QStringLiteral("gidb"), gid}});
        tx.commit();
        return Outcome::done();
    } catch (const DbError &e) {
        return Outcome::failed(e.describe(QStringLiteral("删除出错出错:")));
    }
}

void TMainData::DeleteSimilarRows(const QString &gid)
{
    ExecSql(QStringLiteral("delete from kx_qcm where gida=:gida or gidb=:gidb"),
            {{QStringLiteral("gida"), gid}, {QStringLiteral("gidb"), gid}});
}

QList<ColumnInfo> TMainData::listColumns(const QSqlDatabase &database, const QString &table) const
{
    QList<ColumnInfo> result;
    QSqlQuery q(database);
    if (database.driverName() == QStringLiteral("QPSQL")) {
        q.prepare(QStringLiteral("select column_name, data_type from information_schema.columns "
                                 "where table_schema=current_schema() and table_name=:t order by ordinal_position"));
        // PostgreSQL keeps unquoted names in lower case, so the name is lowercased to match.
        q.bindValue(QStringLiteral(":t"), table.toLower());
        if (!q.exec())
            throw DbError::from(q.lastError(), q.lastQuery());
    } else {
        // PRAGMA takes no parameters; the name is quoted as an identifier.
        QString quoted = table;
        // Doubling quotes keeps the name one identifier: a"b becomes "a""b".
        quoted.replace(u'"', QStringLiteral("\"\""));
        if (!q.exec(QStringLiteral("select name, type from pragma_table_info(\"%1\")").arg(quoted)))
            throw DbError::from(q.lastError(), q.lastQuery());
    }
    while (q.next())
        result.append({q.value(0).toString(), engineType(q.value(1).toString())});
    return result;
}

QList<ColumnInfo> TMainData::ListServerColumns(const QString &table)
{
    ensureOpen();
    return listColumns(db(), table);
}

// Leaves baseKind unchanged for an empty id or a missing kind; the int overload starts it at 0.
void TMainData::KindTypeOf(const QString &kindId, int &baseKind)
{
    if (kindId.isEmpty())
        return;
    const QVariant v = scalar(QStringLiteral("select kind from kx_questionkind where id=:id"), {{QStringLiteral("id"), kindId}});
    if (v.isValid())
        baseKind = ToIntDef0(v.toString());
}

int TMainData::KindTypeOf(const QString &kindId)
{
    int b = 0;
    KindTypeOf(kindId, b);
    return b;
}

QString TMainData::KindName(const QString &kindId) const
{
    const qsizetype i = KindIds.indexOf(kindId);
    return i < 0 ? QString() : KindNames.at(i);
}

QList<CatalogListRow> TMainData::FillCatalogList()
{
    QString sql = QStringLiteral("select id,caption,bh,ilevel,pid from kx_catalog ");
    // An empty condition means the user sees every catalog.
    const QString cond = CurrentUser.catalogCondition(QStringLiteral("id"));
    if (!cond.isEmpty())
        sql += QStringLiteral(" where ") + cond;
    sql += QStringLiteral(" order by bh asc, id asc");
    QList<CatalogListRow> rows;
    QSqlQuery q = query(sql);
    while (q.next()) {
        CatalogListRow r{q.value(0).toString(), QString(), q.value(2).toString(), q.value(3).toString(),
                         q.value(4).toString(), q.value(1).toString()};
        // Indented by twice the level: ilevel "3" gives 6.
        r.caption = IndentCaption(ToIntDef0(r.ilevel) * 2, r.storedCaption);
        rows.append(r);
    }
    return rows;
}

void TMainData::OpenLocalFile(const QString &path, ForeignBank::Access access, const QStringList &expectedTables)
{
    const OutcomeWith<ForeignBank::Opened> opened = ForeignBank::open(path, QStringLiteral("localcon"), access,
                                                                      expectedTables.isEmpty() ? ForeignBank::bankTables() : expectedTables);
    if (!opened.ok)
        throw DbError(opened.message);
}

QSqlDatabase TMainData::localcon() const
{
    return QSqlDatabase::database(QStringLiteral("localcon"), false);
}

void TMainData::CopyToLocal(const QString &table, const QString &select, const QVariantMap &params)
{
    QSqlDatabase local = localcon();
    if (!local.isOpen() && !local.open())
        throw DbError::from(local.lastError());
    // Only columns the server reports as nvarchar are copied; a table without any copies nothing.
    QStringList textColumns;
    for (const ColumnInfo &c : ListServerColumns(table))
        if (c.type == QStringLiteral("nvarchar"))
            textColumns << c.name;
    if (textColumns.isEmpty())
        return;
    QStringList marks;
    for (qsizetype i = 0; i < textColumns.size(); ++i)
        marks << QStringLiteral("?");
    QSqlQuery insert(local);
    // The table name is one of the program's own constants, never user input.
    if (!insert.prepare(QStringLiteral("insert into %1(%2) values(%3)")
                            .arg(table, textColumns.join(u','), marks.join(u','))))
        throw DbError::from(insert.lastError());
    QSqlQuery source = query(select, params);
    while (source.next()) {
        const QSqlRecord rec = source.record();
        for (qsizetype i = 0; i < textColumns.size(); ++i) {
            const int idx = rec.indexOf(textColumns.at(i));
            // Positional marks are bound in the same order as the column list; a column the select
            // does not return is bound as null.
            insert.bindValue(int(i), idx < 0 ? QVariant() : QVariant(source.value(idx).toString()));
        }
        if (!insert.exec())
            throw DbError::from(insert.lastError());
    }
}

bool TMainData::ClockMatchesServer()
{
    // A local bank has no other clock, so it always matches.
    if (!ServerMode)
        return true;
    // The server subtracts its own time from the local time it is sent, in whole seconds: local
    // 12:00:05 against server 12:00:00 gives 5, inside the ±9 s allowed; 12:00:15 gives 15 and
    // fails. With no row the value reads as 0 and counts as a match.
    const QVariant v = OpenSql(QStringLiteral("select cast(extract(epoch from (cast(:t as timestamp) - localtimestamp(0))) as integer) as c"),
                               {{QStringLiteral("t"), bindTime(Clock::now())}})
                           .next()
        ? Q().value(0)
        : QVariant();
    const int c = v.toInt();
    return c >= -9 && c <= 9;
}

QVariant TMainData::bindTime(const QDateTime &t)
{
    // An invalid time binds as a null string value, not as empty text.
    if (!t.isValid())
        return QVariant(QMetaType::fromType<QString>());
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QDateTime TMainData::readTime(const QVariant &v)
{
    if (v.isNull())
        return {};
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime();
    const QString s = v.toString().trimmed();
    // Only the first 19 characters are read, so trailing fractional seconds or a zone are dropped;
    // when that fails, ISO form is tried on the whole text.
    QDateTime t = QDateTime::fromString(s.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!t.isValid())
        t = QDateTime::fromString(s, Qt::ISODate);
    return t;
}

QString TMainData::containsPattern(const QString &text)
{
    return u'%' + prefixPattern(text);
}

QString TMainData::prefixPattern(const QString &text)
{
    QString escaped = text;
    // Backslashes are escaped first, so the escapes added next are not doubled. "50%_a" becomes
    // "50\%\_a%", for use with escape '\'.
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'%', QStringLiteral("\\%"));
    escaped.replace(u'_', QStringLiteral("\\_"));
    return escaped + u'%';
}

QString UserTrueName(const QString &userId)
{
    // A missing user reads as an empty string.
    return MainData().scalar(QStringLiteral("select truename from kx_user where id=:id"), {{QStringLiteral("id"), userId}}).toString();
}

} // namespace lv
