// dupscan: the compare engine. "dupscan DIR" compares until it is stopped; "dupscan --once DIR"
// makes one pass and exits 0, or non-zero after leaving b.txt in DIR.
#include "core/EngineContract.h"
#include "core/MainData.h"
#include "dupscan/DupScanner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLockFile>
#include <QThread>

#include <csignal>
#include <cstdio>

namespace {

// Only records the stop request; the loop checks it between passes and while sleeping.
void onSignal(int)
{
    lv::DupScanner::requestStop();
}

void say(const QString &text)
{
    std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool once = args.removeAll(QStringLiteral("--once")) > 0;
    if (args.size() != 1 || !QFileInfo(args.first()).isDir()) {
        std::fprintf(stderr, "usage: dupscan [--once] DIR\n");
        return 2;
    }
    // Made absolute and ending in a slash, since the lock file name is appended to it directly.
    QString dir = QDir(args.first()).absolutePath();
    if (!dir.endsWith(u'/'))
        dir += u'/';
    // The program directory given is where sys.ini's machine key and the bank live.
    qputenv("LORVANE_HOME", dir.toLocal8Bit());

    // tryLock(0) does not wait: a second engine on the same folder exits at once with 3.
    QLockFile lock(dir + lv::CompareEngine::lockFileName());
    if (!lock.tryLock(0)) {
        std::fprintf(stderr, "dupscan: another engine already works on %s\n", qPrintable(dir));
        return 3;
    }
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaction(s, &sa, nullptr);

    // DUPSCAN_POLL_MS when positive, else 3000, never below 100: a value of 20 gives 100 ms.
    const int pollMs = qMax(100, qEnvironmentVariableIntValue("DUPSCAN_POLL_MS") > 0
                                     ? qEnvironmentVariableIntValue("DUPSCAN_POLL_MS")
                                     : 3000);
    lv::DupScanner scanner(dir);
    bool failing = false;
    int rc = 0;
    while (true) {
        lv::DupScanner::Report report;
        QString error;
        QElapsedTimer t;
        t.start();
        const auto result = scanner.runPass(&report, &error);
        if (result == lv::DupScanner::Result::Failed) {
            // One b.txt per spell of failures: the main window reports each file it finds.
            if (!failing || once)
                lv::CompareEngine::writeFailureFile(dir, error);
            failing = true;
            std::fprintf(stderr, "dupscan: %s\n", error.toLocal8Bit().constData());
            // After a failed pass, TMainData's instance is closed before the wait and the next
            // attempt.
            lv::TMainData::instance().close();
            if (once) {
                rc = 1;
                break;
            }
        } else {
            // A successful pass ends the spell of failures, so the next failure writes b.txt
            // again.
            failing = false;
            if (report.rebuilt)
                say(QStringLiteral("重建索引（%1）").arg(report.indexNote));
            // An idle pass that handled nothing and rebuilt nothing prints nothing.
            if (report.handled > 0 || report.rebuilt)
                say(QStringLiteral("比对 %1 题，记录 %2 对相似题，用时 %3 毫秒")
                        .arg(report.handled)
                        .arg(report.pairs)
                        .arg(t.elapsed()));
        }
        if (result == lv::DupScanner::Result::Stopped || lv::DupScanner::stopRequested() || once)
            break;
        // Sleeps in 50 ms steps, so a stop is seen within about 50 ms instead of after the whole
        // interval.
        for (int waited = 0; waited < pollMs && !lv::DupScanner::stopRequested(); waited += 50)
            QThread::msleep(50);
        if (lv::DupScanner::stopRequested())
            break;
    }
    // Reached on both the stop path and the --once path.
    lv::TMainData::reset();
    return rc;
}
