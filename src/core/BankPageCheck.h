#pragma once
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

struct sqlite3;
class QThread;

namespace lv {

// The page-by-page check of a local bank file, run beside the program on a read-only connection
// of its own. It reads the whole file, seconds on a school's bank, so the program opens its bank
// with the quicker checks, shows the login window, and learns here whether a page is damaged.
// Deleting the object stops the check.
class BankPageCheck : public QObject
{
    Q_OBJECT
public:
    explicit BankPageCheck(QString path, QObject *parent = nullptr);
    ~BankPageCheck() override;

    void start();
    bool isFinished() const { return m_finished; }

signals:
    // The check is over: the message when a page is damaged, else empty. Not sent when stopped.
    void finished(const QString &damage);

private:
    void run();

    QString m_path;
    QThread *m_thread = nullptr;
    std::mutex m_mutex;
    sqlite3 *m_handle = nullptr; // the worker's connection while the check runs
    std::atomic_bool m_stopping = false;
    bool m_finished = false;
};

} // namespace lv
