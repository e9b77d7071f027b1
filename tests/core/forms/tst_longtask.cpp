// Long work of a window: its stop button, the window closed while the work runs, the progress the
// window shows, and the program staying responsive while work runs on a worker.
#include "core/forms/LongTask.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <memory>
#include <stdexcept>

using namespace lv;

namespace {

// A window with the parts long work uses, and a line edit that is not one of them.
struct Window
{
    std::unique_ptr<QWidget> w = std::make_unique<QWidget>();
    QProgressBar *bar = new QProgressBar(w.get());
    QLabel *status = new QLabel(w.get());
    QPushButton *start = new QPushButton(QStringLiteral("开始"), w.get());
    QPushButton *stop = new QPushButton(QStringLiteral("停止"), w.get());
    QLineEdit *edit = new QLineEdit(w.get());
    LongTask *task = nullptr;

    Window()
    {
        auto *layout = new QVBoxLayout(w.get());
        for (QWidget *c : {static_cast<QWidget *>(bar), static_cast<QWidget *>(status), static_cast<QWidget *>(start),
                           static_cast<QWidget *>(stop), static_cast<QWidget *>(edit)})
            layout->addWidget(c);
        LongTask::Parts parts;
        parts.bar = bar;
        parts.status = status;
        parts.stop = stop;
        parts.idle = {start};
        task = new LongTask(w.get(), parts);
        w->show();
    }
};

// Work of `steps` steps, each a few milliseconds, that stops when asked; returns the steps done.
int steppedWork(WorkProgress &progress, int steps)
{
    int done = 0;
    while (done < steps) {
        QThread::msleep(5);
        ++done;
        if (!progress.step(done, steps))
            break;
    }
    return done;
}

} // namespace

class TestLongTask : public QObject
{
    Q_OBJECT

private slots:
    void runsToTheEnd_data();
    void runsToTheEnd();
    void stopButton_data();
    void stopButton();
    void closedWhileRunning_data();
    void closedWhileRunning();
    void otherInputWaits();
    void workerKeepsProgramResponsive();
    void workerErrorReachesWindow();
    void dialogWithoutBar();
};

void TestLongTask::runsToTheEnd_data()
{
    QTest::addColumn<bool>("worker");
    QTest::newRow("here") << false;
    QTest::newRow("worker") << true;
}

void TestLongTask::runsToTheEnd()
{
    QFETCH(bool, worker);
    Window win;
    bool startDisabled = false;
    bool stopEnabled = false;
    QTimer::singleShot(0, win.w.get(), [&] {
        startDisabled = !win.start->isEnabled();
        stopEnabled = win.stop->isEnabled();
    });
    const auto work = [](WorkProgress &progress) {
        progress.say(QStringLiteral("正在处理"));
        return steppedWork(progress, 40);
    };
    const int done = worker ? win.task->runOnWorker(work) : win.task->run(work);
    QCOMPARE(done, 40);
    QVERIFY(startDisabled);
    QVERIFY(stopEnabled);
    QVERIFY(!win.task->busy());
    // The last step is shown even when it came too soon after the one before.
    QCOMPARE(win.bar->maximum(), 40);
    QCOMPARE(win.bar->value(), 40);
    QCOMPARE(win.status->text(), QStringLiteral("正在处理"));
    QVERIFY(win.start->isEnabled());
    QVERIFY(!win.stop->isEnabled());
    QVERIFY(win.w->isVisible());
}

void TestLongTask::stopButton_data()
{
    runsToTheEnd_data();
}

void TestLongTask::stopButton()
{
    QFETCH(bool, worker);
    Window win;
    QTimer::singleShot(0, win.w.get(), [&] { QTest::mouseClick(win.stop, Qt::LeftButton); });
    const auto work = [](WorkProgress &progress) { return steppedWork(progress, 100000); };
    const int done = worker ? win.task->runOnWorker(work) : win.task->run(work);
    QVERIFY2(done < 100000, qPrintable(QString::number(done)));
    QVERIFY(win.task->stopAsked());
    QVERIFY(win.w->isVisible());
    // The next work starts afresh.
    QCOMPARE(win.task->run([](WorkProgress &progress) { return steppedWork(progress, 3); }), 3);
}

void TestLongTask::closedWhileRunning_data()
{
    runsToTheEnd_data();
}

void TestLongTask::closedWhileRunning()
{
    QFETCH(bool, worker);
    Window win;
    QPointer<QWidget> window(win.w.get());
    win.w->setAttribute(Qt::WA_DeleteOnClose);
    bool closed = true;
    QTimer::singleShot(0, win.w.get(), [&] { closed = win.w->close(); });
    // Work that cannot stop half-way is still waited for: the window stays until it ends.
    win.task->setStoppable(false);
    bool sawStop = false;
    const auto work = [&sawStop](WorkProgress &progress) {
        for (int i = 1; i <= 100000; ++i) {
            QThread::msleep(1);
            if (!progress.step(i, 100000)) {
                sawStop = true;
                break;
            }
        }
        return 1;
    };
    QCOMPARE(worker ? win.task->runOnWorker(work) : win.task->run(work), 1);
    QVERIFY(!closed);
    QVERIFY(sawStop);
    QVERIFY(window);
    QVERIFY(win.w->isVisible());
    // Once the caller has had its say, the window closes (and here deletes itself).
    win.w.release();
    QTRY_VERIFY(!window);
}

void TestLongTask::otherInputWaits()
{
    Window win;
    win.edit->setFocus();
    QTimer::singleShot(0, win.w.get(), [&] {
        QTest::keyClicks(win.edit, QStringLiteral("abc"));
        QTest::mouseClick(win.stop, Qt::LeftButton);
    });
    win.task->run([](WorkProgress &progress) { return steppedWork(progress, 100000); });
    // The typing reached nothing while the work ran; the stop did.
    QCOMPARE(win.edit->text(), QString());
    QVERIFY(win.task->stopAsked());
    QTest::keyClicks(win.edit, QStringLiteral("abc"));
    QCOMPARE(win.edit->text(), QStringLiteral("abc"));
}

void TestLongTask::workerKeepsProgramResponsive()
{
    Window win;
    std::atomic<bool> timerRan{false};
    QTimer::singleShot(20, win.w.get(), [&] { timerRan = true; });
    // The work waits for the interface thread to run a timer: it only ends when the program
    // goes on meanwhile.
    const bool seen = win.task->runOnWorker([&timerRan](WorkProgress &progress) {
        for (int i = 0; i < 2000 && !timerRan; ++i) {
            QThread::msleep(5);
            progress.goOn();
        }
        return bool(timerRan);
    });
    QVERIFY(seen);
    win.edit->setFocus();
    QTest::keyClicks(win.edit, QStringLiteral("x"));
    QCOMPARE(win.edit->text(), QStringLiteral("x"));
}

void TestLongTask::workerErrorReachesWindow()
{
    Window win;
    bool caught = false;
    try {
        win.task->runOnWorker([](WorkProgress &) -> int { throw std::runtime_error("坏了"); });
    } catch (const std::runtime_error &e) {
        caught = QString::fromUtf8(e.what()) == QStringLiteral("坏了");
    }
    QVERIFY(caught);
    QVERIFY(!win.task->busy());
    QVERIFY(win.start->isEnabled());
}

void TestLongTask::dialogWithoutBar()
{
    QWidget w;
    w.setWindowTitle(QStringLiteral("打开Word文档"));
    w.show();
    LongTask::Parts parts;
    parts.dialogText = QStringLiteral("正在打开文档…");
    LongTask task(&w, parts);
    QString label;
    // After half a second the dialog is up; its 取消 stops the work.
    task.run([&](WorkProgress &progress) {
        QElapsedTimer t;
        t.start();
        progress.say(QStringLiteral("读取文件"));
        while (progress.goOn()) {
            QThread::msleep(5);
            if (t.elapsed() > 10000)
                return;
            auto *dialog = w.findChild<QProgressDialog *>(QStringLiteral("LongTaskProgress"));
            if (dialog && dialog->isVisible()) {
                label = dialog->labelText();
                auto *cancel = dialog->findChild<QPushButton *>();
                QVERIFY(cancel);
                QTest::mouseClick(cancel, Qt::LeftButton);
            }
        }
    });
    QCOMPARE(label, QStringLiteral("读取文件"));
    QVERIFY(task.stopAsked());
    QVERIFY(!w.findChild<QProgressDialog *>(QStringLiteral("LongTaskProgress")));
}

QTEST_MAIN(TestLongTask)
#include "tst_longtask.moc"
