/*
 * Counts the rows of a question list on a worker thread with a database connection of its own.
 * QuestionCounter and its worker share one atomic serial. Every start or cancel raises it, the
 * worker skips or stops reporting a request that is no longer the latest, and receive ignores late
 * results. The worker keeps its connection between requests while the bank settings stay equal. On
 * SQLite it opens the bank read-only and keeps the raw handle, so cancel on the interface thread
 * can interrupt the running statement. g_handleLock keeps interrupt from reaching a handle that
 * shutdown is closing.
 */
#include "bank/QuestionCounter.h"

#include "core/SearchIndex.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <sqlite3.h>

#include <mutex>

namespace lv {
namespace {

// interrupt runs on the calling thread while shutdown and openFor run on the worker's, so both
// sides touch m_handle and the close only under this lock.
std::mutex g_handleLock; // guards interrupting against closing

bool sameBank(const ConnectionSettings &a, const ConnectionSettings &b)
{
    // Any differing field, including the password, makes openFor drop the connection and open a
    // new one.
    return a.server == b.server && a.host == b.host && a.port == b.port && a.login == b.login && a.password == b.password
        && a.database == b.database && a.sqlitePath == b.sqlitePath;
}

} // namespace

QuestionCounter::QuestionCounter(QObject *parent)
    : QObject(parent)
{
    // The worker reads m_serial through this pointer, so it sees a newer request at once instead
    // of after the queued calls ahead of it. It has no parent because it moves to another thread
    // and the destructor deletes it.
    m_worker = new QuestionCountWorker(&m_serial);
    m_worker->moveToThread(&m_thread);
    connect(m_worker, &QuestionCountWorker::done, this, &QuestionCounter::receive);
    m_thread.setObjectName(QStringLiteral("question count"));
    m_thread.start();
}

QuestionCounter::~QuestionCounter()
{
    // Interrupting first keeps the blocking shutdown below from waiting behind a running count.
    // The connection is closed on the worker's own thread, which owns it, before the thread stops
    // and the worker is deleted.
    cancel();
    QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->shutdown(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

void QuestionCounter::start(const QuestionQuerySql &count)
{
    cancel();
    // cancel has already raised the serial once, so from 4 the cancel makes 5 and this request
    // runs as 6. A result tagged 4 or 5 is then ignored.
    const quint64 serial = ++m_serial;
    m_waiting = true;
    // The settings are read here on the interface thread and travel by value with the queued call.
    const ConnectionSettings settings = MainData().settings();
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker, serial, settings, count] { w->count(serial, settings, count.sql, count.params); },
        Qt::QueuedConnection);
}

void QuestionCounter::cancel()
{
    ++m_serial;
    m_waiting = false;
    m_worker->interrupt();
}

void QuestionCounter::receive(quint64 serial, int total, const QString &error)
{
    // Only the latest serial is answered; anything older is dropped without touching m_waiting.
    if (serial != m_serial.load())
        return;
    m_waiting = false;
    if (error.isEmpty())
        emit counted(total);
    else
        emit failed(error);
}

void QuestionCountWorker::count(quint64 serial, const ConnectionSettings &settings, const QString &sql, const QVariantMap &params)
{
    if (serial != m_latest->load())
        return; // a later request is queued behind this one
    QString error;
    int total = 0;
    // At most two attempts. The second runs only after a failed statement while this serial is
    // still the latest, which covers an interrupt that was meant for the previous count.
    for (int attempt = 0; attempt < 2; ++attempt) {
        error.clear();
        if (!openFor(settings, &error))
            break;
        QSqlQuery q(QSqlDatabase::database(m_connName, false));
        q.setForwardOnly(true);
        if (!q.prepare(sql)) {
            error = q.lastError().text();
            break;
        }
        for (auto it = params.cbegin(); it != params.cend(); ++it) {
            QVariant v = it.value();
            // Date and time parameters are converted by bindTime, the same way the data module
            // binds them.
            if (v.metaType().id() == QMetaType::QDateTime)
                v = TMainData::bindTime(v.toDateTime());
            q.bindValue(u':' + it.key(), v);
        }
        // The total is the first column of the first row; a statement that returns no row falls
        // through as an error.
        if (q.exec() && q.next()) {
            total = q.value(0).toInt();
            break;
        }
        error = q.lastError().text();
        // An interrupt meant for the count before may reach this one: ask once more.
        if (serial != m_latest->load())
            return;
    }
    // Checked again so that an answer cancelled during the query is never emitted, even as an
    // error.
    if (serial == m_latest->load())
        emit done(serial, total, error);
}

bool QuestionCountWorker::openFor(const ConnectionSettings &settings, QString *error)
{
    // An open connection to the same bank is reused, so consecutive counts pay for opening only
    // once.
    if (!m_connName.isEmpty() && sameBank(settings, m_settings) && QSqlDatabase::database(m_connName, false).isOpen())
        return true;
    shutdown();
    m_settings = settings;
    // The worker's address in the name keeps this connection apart from the data module's and from
    // any other worker's.
    m_connName = QStringLiteral("lvcount-%1").arg(quintptr(this), 0, 16);
    QSqlDatabase db;
    if (settings.server) {
        db = settings.serverConnection(m_connName, settings.database, QStringLiteral("connect_timeout=5"));
    } else {
        SearchIndex::install();
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connName);
        // mode=ro in the URI takes effect only because QSQLITE_OPEN_URI is set. The busy timeout
        // lets a count wait up to 5000 ms for a writer instead of failing at once.
        db.setDatabaseName(QUrl::fromLocalFile(settings.sqlitePath).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=ro"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
    }
    if (!db.open()) {
        *error = db.lastError().text();
        return false;
    }
    if (!settings.server) {
        // The LIKE compares as on the data module's connection; this one only reads.
        for (const char *pragma : {"PRAGMA case_sensitive_like=ON", "PRAGMA trusted_schema=OFF", "PRAGMA query_only=ON"}) {
            QSqlQuery q(db);
            if (!q.exec(QString::fromLatin1(pragma))) {
                *error = q.lastError().text();
                return false;
            }
        }
        // The handle is kept only when the driver reports a sqlite3 pointer; otherwise m_handle
        // stays null and interrupt does nothing.
        const QVariant h = db.driver()->handle();
        if (h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0) {
            std::lock_guard lock(g_handleLock);
            m_handle = *static_cast<sqlite3 *const *>(h.constData());
        }
    }
    return true;
}

void QuestionCountWorker::shutdown()
{
    if (m_connName.isEmpty())
        return;
    {
        std::lock_guard lock(g_handleLock);
        // The handle is cleared before the close under the same lock, so an interrupt arriving now
        // finds null instead of a closing connection.
        m_handle = nullptr;
        QSqlDatabase::database(m_connName, false).close();
    }
    QSqlDatabase::removeDatabase(m_connName);
    // With the name cleared, the next openFor always opens a fresh connection.
    m_connName.clear();
}

void QuestionCountWorker::interrupt()
{
    std::lock_guard lock(g_handleLock);
    // Server connections never set a handle, so a server count is not stopped; its result is only
    // dropped by the serial check.
    if (sqlite3 *h = m_handle.load())
        sqlite3_interrupt(h);
}

} // namespace lv
