#pragma once
#include "bank/QuestionQuery.h"
#include "core/MainData.h"

#include <QObject>
#include <QThread>

#include <atomic>

struct sqlite3;

namespace lv {

class QuestionCountWorker;

// Counts the rows of a question list off the interface thread, on a connection of its own to
// the same bank, so a list shows its first page at once and its "共 N 条" when counted. Only the
// latest request is answered: starting another one, or cancel(), drops the one running (on
// SQLite it is interrupted).
class QuestionCounter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuestionCounter)
public:
    explicit QuestionCounter(QObject *parent = nullptr);
    ~QuestionCounter() override;

    // Counts with the statement of QuestionQuery::countSql() on the data module's bank.
    void start(const QuestionQuerySql &count);
    void cancel();
    bool busy() const { return m_waiting; }

signals:
    void counted(int total);
    void failed(const QString &message);

private:
    void receive(quint64 serial, int total, const QString &error);

    QThread m_thread;
    QuestionCountWorker *m_worker = nullptr;
    std::atomic<quint64> m_serial{0};
    bool m_waiting = false;
};

// The counting side, living on the counter's thread.
class QuestionCountWorker final : public QObject
{
    Q_OBJECT
public:
    QuestionCountWorker(std::atomic<quint64> *latest, QObject *parent = nullptr)
        : QObject(parent)
        , m_latest(latest)
    {
    }
    void count(quint64 serial, const lv::ConnectionSettings &settings, const QString &sql, const QVariantMap &params);
    void shutdown();
    void interrupt();

signals:
    void done(quint64 serial, int total, const QString &error);

private:
    bool openFor(const ConnectionSettings &settings, QString *error);

    std::atomic<quint64> *m_latest;
    QString m_connName;
    ConnectionSettings m_settings;
    std::atomic<sqlite3 *> m_handle{nullptr};
};

} // namespace lv
