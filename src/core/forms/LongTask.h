#pragma once
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

class QAbstractButton;
class QLabel;
class QProgressBar;
class QProgressDialog;
class QThread;
class QWidget;

namespace lv {

class LongTask;

// What long work reports while it runs, and where it learns that it is to stop. Every call
// returns false once the window asked to stop (its stop button, or the window being closed); the
// work then stops where that loses nothing. Work that cannot stop half-way just goes on.
class WorkProgress
{
public:
    // done of total steps (total 0: unknown).
    bool step(qint64 done, qint64 total);
    // What the work is doing now (the window's status line, or the progress dialog's text).
    bool say(const QString &text);
    // Only asks, and lets the window breathe.
    bool goOn();

private:
    friend class LongTask;
    WorkProgress(LongTask *task, bool onWorker);
    // The last counts, when they were not shown yet (on the interface thread, after the work).
    ~WorkProgress();
    WorkProgress(const WorkProgress &) = delete;
    WorkProgress &operator=(const WorkProgress &) = delete;
    bool report(std::optional<std::pair<qint64, qint64>> counts, std::optional<QString> text);

    LongTask *m_task;
    bool m_onWorker;
    bool m_first = true;
    QElapsedTimer m_shown;
    std::optional<std::pair<qint64, qint64>> m_unshown;
};

// One piece of long work of a window (imports, backups, transfers). While it runs the window is
// busy: the wait cursor, the controls given as idle disabled, the progress bar (or a progress
// dialog over the window) moving, the stop button live. Closing the window meanwhile asks the work
// to stop and is put off: the window closes once the work has ended, so nothing the work still
// uses goes away under it.
//
// run() does the work here, on the interface thread; it must then report now and then, which is
// where the window repaints and answers its stop button (other input waits until the work ends).
// runOnWorker() does it on a thread of its own, for work that opens its own connection and uses
// nothing of the windows; the program stays fully responsive meanwhile.
class LongTask final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LongTask)
public:
    struct Parts
    {
        // With neither bar nor status line the work gets a progress dialog over the window after
        // half a second.
        QProgressBar *bar = nullptr;
        QLabel *status = nullptr;        // shows say(), and the counts when stepText is given
        std::function<QString(qint64 done, qint64 total)> stepText;
        QAbstractButton *stop = nullptr; // none: the dialog's 取消 when stoppable
        QList<QWidget *> idle;           // disabled while the work runs, as they were afterwards
        QString dialogText;              // the dialog's first text
        QString dialogTitle;             // the dialog's title; the window's when empty
        bool stoppable = true;           // whether the dialog offers 取消
    };

    // window may be null (work of no window in particular): nothing is then guarded.
    LongTask(QWidget *window, Parts parts);
    ~LongTask() override;

    bool busy() const { return m_busy; }
    bool stopAsked() const { return m_stop.load(); }
    // Asks the running work to stop.
    void stop();
    // Whether the next work can be stopped (its stop button live, its dialog with 取消).
    void setStoppable(bool stoppable) { m_parts.stoppable = stoppable; }

    template <typename Work>
    auto run(Work &&work) -> std::invoke_result_t<Work &, WorkProgress &>
    {
        const Busy busy(*this, true);
        WorkProgress progress(this, false);
        return work(progress);
    }

    template <typename Work>
    auto runOnWorker(Work &&work) -> std::invoke_result_t<Work &, WorkProgress &>
    {
        using Result = std::invoke_result_t<Work &, WorkProgress &>;
        const Busy busy(*this, false);
        WorkProgress progress(this, true);
        std::exception_ptr error;
        if constexpr (std::is_void_v<Result>) {
            runThread([&] {
                try {
                    work(progress);
                } catch (...) {
                    error = std::current_exception();
                }
            });
            if (error)
                std::rethrow_exception(error);
        } else {
            std::optional<Result> result;
            runThread([&] {
                try {
                    result.emplace(work(progress));
                } catch (...) {
                    error = std::current_exception();
                }
            });
            if (error)
                std::rethrow_exception(error);
            return std::move(*result);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class WorkProgress;

    class Busy
    {
    public:
        Busy(LongTask &task, bool here) : m_task(task) { m_task.begin(here); }
        ~Busy() { m_task.end(); }
        Busy(const Busy &) = delete;
        Busy &operator=(const Busy &) = delete;

    private:
        LongTask &m_task;
    };

    void begin(bool here);
    void end();
    void runThread(std::function<void()> body);
    // On the interface thread: shows counts and text, and (here) lets the window repaint.
    void show(std::optional<std::pair<qint64, qint64>> counts, const std::optional<QString> &text);
    void pump();
    bool isStopControl(QObject *watched) const;

    QPointer<QWidget> m_window;
    Parts m_parts;
    QPointer<QProgressDialog> m_dialog;
    QList<bool> m_wasEnabled;
    std::atomic<bool> m_stop{false};
    bool m_busy = false;
    bool m_here = false;
    bool m_closeAsked = false;
    QThread *m_thread = nullptr;
};

} // namespace lv
