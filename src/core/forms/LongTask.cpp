/*
 * Runs long work on the GUI thread or on a worker thread while showing progress and offering a
 * stop. begin() disables the idle widgets, shows a bar, a status label or a window-modal progress
 * dialog, and sets a wait cursor; end() undoes all of it. WorkProgress is the work's handle: its
 * calls go through report(), which updates the display at most every 30 ms and says whether to go
 * on. On a worker the update is queued to the GUI thread; on the GUI thread it is shown directly
 * and events are pumped. While busy, closing the window becomes a stop.
 */
#include "core/forms/LongTask.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <limits>

namespace lv {

namespace {

// A repaint a few dozen times a second keeps the window alive without slowing the work.
constexpr qint64 ShowEveryMs = 30;

int clampedInt(qint64 v)
{
    // Progress widgets take int: counts above INT_MAX are capped, and negative counts become 0.
    return int(std::clamp<qint64>(v, 0, std::numeric_limits<int>::max()));
}

// The event types blocked while work runs on the GUI thread; paint, timer and other events still
// pass.
bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

} // namespace

WorkProgress::WorkProgress(LongTask *task, bool onWorker)
    : m_task(task)
    , m_onWorker(onWorker)
{
    // Starts the clock for the 30 ms throttle.
    m_shown.start();
}

WorkProgress::~WorkProgress()
{
    // Counts held back by the throttle are shown at destruction, so the display ends on the last
    // step.
    if (m_unshown)
        m_task->show(m_unshown, std::nullopt);
}

bool WorkProgress::step(qint64 done, qint64 total)
{
    return report(std::make_pair(done, total), std::nullopt);
}

bool WorkProgress::say(const QString &text)
{
    return report(std::nullopt, text);
}

bool WorkProgress::goOn()
{
    // A throttled check of the stop flag that also lets the window repaint.
    return report(std::nullopt, std::nullopt);
}

bool WorkProgress::report(std::optional<std::pair<qint64, qint64>> counts, std::optional<QString> text)
{
    // A new text is always shown; counts and plain questions only every few dozen milliseconds.
    const bool due = m_first || text || m_shown.elapsed() >= ShowEveryMs;
    // Counts not shown now are kept for the destructor, and a shown report clears them; with steps
    // at 0, 10 and 20 ms, the first is shown and the 20 ms counts are kept.
    if (counts)
        m_unshown = due ? std::nullopt : counts;
    if (due) {
        m_first = false;
        m_shown.restart();
        if (m_onWorker) {
            LongTask *task = m_task;
            // The counts and text are captured by value for the queued call, which runs on the
            // task's own thread.
            QMetaObject::invokeMethod(
                task, [task, counts, text] { task->show(counts, text); }, Qt::QueuedConnection);
        } else {
            // On the GUI thread the work blocks the event loop, so pump() processes waiting events
            // here, the stop click among them.
            m_task->show(counts, text);
            m_task->pump();
        }
    }
    // The stop flag is read on every call, even when nothing was shown.
    return !m_task->stopAsked();
}

LongTask::LongTask(QWidget *window, Parts parts)
    : QObject(window)
    , m_window(window)
    , m_parts(std::move(parts))
{
    // The filter on the window turns a close during work into a stop.
    if (window)
        window->installEventFilter(this);
    if (m_parts.stop) {
        // The stop button is enabled only between begin() and end().
        m_parts.stop->setEnabled(false);
        connect(m_parts.stop, &QAbstractButton::clicked, this, &LongTask::stop);
    }
}

LongTask::~LongTask()
{
    // Only reached when the window is deleted outright while its work runs: the worker must not
    // outlive what it reports to.
    if (m_thread) {
        stop();
        m_thread->wait();
    }
}

void LongTask::stop()
{
    // Once stop is asked, the button is disabled, so it can be asked only once per run.
    m_stop = true;
    if (m_busy && m_parts.stop)
        m_parts.stop->setEnabled(false);
}

void LongTask::begin(bool here)
{
    m_busy = true;
    m_here = here;
    m_stop = false;
    m_closeAsked = false;
    // One entry for each idle widget, null ones included, so end() can match them by index.
    m_wasEnabled.clear();
    for (QWidget *w : std::as_const(m_parts.idle)) {
        m_wasEnabled << (w && w->isEnabled());
        if (w)
            w->setEnabled(false);
    }
    if (m_parts.stop)
        m_parts.stop->setEnabled(m_parts.stoppable);
    if (m_parts.bar) {
        // A 0–0 range shows a busy indicator until the first counts arrive.
        m_parts.bar->setRange(0, 0);
        m_parts.bar->setValue(0);
    } else if (!m_parts.status) {
        // A dialog is made only when neither a bar nor a status label is given; an empty cancel
        // text gives it no cancel button when the work cannot be stopped.
        m_dialog = new QProgressDialog(m_parts.dialogText, m_parts.stoppable ? tr("取消") : QString(), 0, 0, m_window);
        m_dialog->setObjectName(QStringLiteral("LongTaskProgress"));
        m_dialog->setWindowTitle(!m_parts.dialogTitle.isEmpty() ? m_parts.dialogTitle
                                 : m_window                      ? m_window->windowTitle()
                                                                 : QString());
        m_dialog->setWindowModality(Qt::WindowModal);
        m_dialog->setAutoReset(false);
        m_dialog->setAutoClose(false);
        // With a 500 ms minimum duration, short work may end without the dialog ever appearing.
        m_dialog->setMinimumDuration(500);
        connect(m_dialog, &QProgressDialog::canceled, this, &LongTask::stop);
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The application-wide filter is installed only for work on this thread, where user input has
    // to be held back.
    if (m_here)
        qApp->installEventFilter(this);
}

void LongTask::end()
{
    if (m_here)
        qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
    delete m_dialog;
    // Each idle widget returns to the enabled state it had before begin().
    for (qsizetype i = 0; i < m_parts.idle.size(); ++i)
        if (QWidget *w = m_parts.idle.at(i))
            w->setEnabled(m_wasEnabled.value(i));
    if (m_parts.stop)
        m_parts.stop->setEnabled(false);
    m_busy = false;
    m_here = false;
    // Deferred by a zero timer so the caller can first show how the work ended; the check skips
    // the close when w has become null.
    if (m_closeAsked && m_window) {
        // Closed once the caller has shown how the work ended.
        QTimer::singleShot(0, m_window, [w = m_window] {
            if (w)
                w->close();
        });
    }
}

void LongTask::runThread(std::function<void()> body)
{
    // QThread::create runs body on the new thread, while the local event loop keeps the window
    // alive and delivers queued progress until the thread finishes.
    QThread *thread = QThread::create(std::move(body));
    m_thread = thread;
    QEventLoop loop;
    bool ended = false;
    // ended tells a normal finish apart from the loop being quit by the application.
    connect(thread, &QThread::finished, &loop, [&] {
        ended = true;
        loop.quit();
    });
    thread->start();
    loop.exec();
    // The loop also ends when the program quits: the work is then asked to stop.
    if (!ended)
        stop();
    // Waits in every case, so body never outlives this call; m_thread is cleared before the thread
    // object is deleted.
    thread->wait();
    m_thread = nullptr;
    delete thread;
}

void LongTask::show(std::optional<std::pair<qint64, qint64>> counts, const std::optional<QString> &text)
{
    // Queued reports that arrive after end() are dropped.
    if (!m_busy)
        return;
    if (counts) {
        const int total = clampedInt(counts->second);
        // For example, done 150 of total 100 shows 100 of 100, and a total of 0 shows 0 with a 0–0
        // range, which is the busy indicator.
        const int done = total > 0 ? std::min(clampedInt(counts->first), total) : 0;
        if (m_parts.bar) {
            m_parts.bar->setRange(0, total);
            m_parts.bar->setValue(done);
        } else if (m_dialog) {
            m_dialog->setMaximum(total);
            m_dialog->setValue(done);
        }
        // With both a status label and stepText, the counts are also written as text; a text in
        // the same report then replaces it.
        if (m_parts.status && m_parts.stepText)
            m_parts.status->setText(m_parts.stepText(counts->first, counts->second));
    }
    if (text) {
        if (m_parts.status)
            m_parts.status->setText(*text);
        else if (m_dialog)
            m_dialog->setLabelText(*text);
    }
}

void LongTask::pump()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool LongTask::isStopControl(QObject *watched) const
{
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w)
        return false;
    // Inside the stop button, input passes only when the work can be stopped.
    if (m_parts.stop && (w == m_parts.stop || m_parts.stop->isAncestorOf(w)))
        return m_parts.stoppable;
    // Everything inside the progress dialog, its cancel button among them, counts as a stop
    // control.
    return m_dialog && (w == m_dialog || m_dialog->isAncestorOf(w));
}

bool LongTask::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_busy)
        return false;
    if (watched == m_window && event->type() == QEvent::Close) {
        // The close is refused and only noted; end() closes the window once the work is over.
        event->ignore();
        m_closeAsked = true;
        stop();
        return true;
    }
    // Work on this thread lets events through only where it reports; of the user's input only
    // the stop reaches the program meanwhile, so nothing else starts while the work is half done.
    if (m_here && watched->isWidgetType() && isUserInput(event->type()) && !isStopControl(watched))
        return true;
    // When not busy, the filter lets every event through.
    return false;
}

} // namespace lv
