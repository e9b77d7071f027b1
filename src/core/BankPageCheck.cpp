/*
 * Runs ForeignBank::checkPages on a worker thread over its own read-only SQLite connection and
 * reports back on the object's thread. The mutex guards the worker's raw sqlite3 handle so the
 * destructor can interrupt a running check. Once m_stopping is set, it keeps the worker from
 * starting the check or emitting finished.
 */
#include "core/BankPageCheck.h"

#include "core/Common.h"
#include "core/ForeignBank.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QThread>
#include <QVariant>

#include <sqlite3.h>

namespace lv {

BankPageCheck::BankPageCheck(QString path, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
{
}

BankPageCheck::~BankPageCheck()
{
    if (!m_thread)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Interrupting makes the running statement fail early, so the wait below need not last the
        // whole check.
        if (m_handle)
            sqlite3_interrupt(m_handle);
    }
    m_thread->wait();
    delete m_thread;
}

void BankPageCheck::start()
{
    if (m_thread)
        return;
    m_thread = QThread::create([this] { run(); });
    m_thread->start(QThread::LowPriority);
}

void BankPageCheck::run()
{
    const QString conn = QStringLiteral("lv-pagecheck-%1").arg(NewId());
    QString damage;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        db.setDatabaseName(m_path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            {
                std::lock_guard lock(m_mutex);
                // The handle is published under the lock, so the destructor either interrupts it
                // or the worker sees m_stopping and skips the check.
                if (!m_stopping)
                    m_handle = *static_cast<sqlite3 *const *>(db.driver()->handle().constData());
            }
            if (!m_stopping)
                damage = ForeignBank::checkPages(db, m_path);
            std::lock_guard lock(m_mutex);
            // The handle is cleared before close, so no interrupt reaches a closed connection.
            m_handle = nullptr;
        }
        // A file that cannot even be opened here was opened by the program a moment ago: what
        // went wrong is the program's own connection's to report.
        db.close();
    }
    QSqlDatabase::removeDatabase(conn);
    if (m_stopping)
        return;
    // The result is queued to the object's thread, where m_finished is set just before the signal.
    QMetaObject::invokeMethod(
        this,
        [this, damage] {
            m_finished = true;
            emit finished(damage);
        },
        Qt::QueuedConnection);
}

} // namespace lv
