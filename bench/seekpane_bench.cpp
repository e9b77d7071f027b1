// The answer-search helper from its start to the search submitted on a search page served on
// loopback, and the memory it takes (the helper and the browser-engine processes it starts). A
// stand-in question window keeps it running. Each round starts the real program; the figures are
// printed per round, then as medians, with the share of the time spent before the first page was
// asked for.
//
//   seekpane_bench [rounds]      needs an X display: xvfb-run -a build/bin/seekpane_bench

#include "../tests/seekpane/LoopbackSearchSite.h"
#include "core/IniFile.h"
#include "core/x11/WindowFrame.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Resident memory in KiB of the process pid and every process below it.
qint64 treeRssKib(qint64 pid)
{
    QHash<qint64, qint64> parentOf;
    QHash<qint64, qint64> rssOf;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 p = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile status(QStringLiteral("/proc/%1/status").arg(p));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("PPid:"))
                parentOf[p] = line.mid(5).trimmed().toLongLong();
            else if (line.startsWith("VmRSS:"))
                rssOf[p] = line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
    qint64 total = 0;
    for (auto it = rssOf.cbegin(); it != rssOf.cend(); ++it) {
        for (qint64 p = it.key(); p > 1; p = parentOf.value(p, 0))
            if (p == pid) {
                total += it.value();
                break;
            }
    }
    return total;
}

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

qint64 median(QList<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "seekpane_bench needs an X display: run it under xvfb-run -a\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const QString helper = QCoreApplication::applicationDirPath() + QStringLiteral("/seekpane");
    if (!QFile::exists(helper)) {
        std::fprintf(stderr, "seekpane not found beside the benchmark\n");
        return 2;
    }
    // Nothing but loopback: the proxy address is closed, loopback bypasses it.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--proxy-server=http://127.0.0.1:9");

    LoopbackSearchSite site;
    QWidget host;
    host.setGeometry(100, 100, 900, 700);
    host.show();
    waitFor([&] { return lv::X11WindowFrame(host.winId()).has_value(); }, 5000);
    QTemporaryDir dir;
    qputenv("LORVANE_HOME", dir.path().toLocal8Bit());
    const lv::IniFile ini(dir.filePath(QStringLiteral("sys.ini")));
    const auto write = [&](const char *key, const QString &value) {
        ini.write(QStringLiteral("search"), QString::fromLatin1(key), value);
    };
    const QRect frame = *lv::X11WindowFrame(host.winId());
    write("url", site.url());
    write("title", QStringLiteral("下列关于光合作用的说法正确的是"));
    write("left", QStringLiteral("120"));
    write("top", QStringLiteral("160"));
    write("width", QStringLiteral("860"));
    write("height", QStringLiteral("620"));
    write("left1", QString::number(frame.left()));
    write("top1", QString::number(frame.top()));
    write("Right", QString::number(lv::frameRight(frame)));
    write("Bottom", QString::number(lv::frameBottom(frame)));
    write("handle", QString::number(host.winId()));

    QList<qint64> pageTimes, searchTimes, memory;
    std::printf("round  start page asked (ms)  search submitted (ms)  helper memory (MiB)\n");
    for (int r = 1; r <= rounds; ++r) {
        site.restart();
        QProcess process;
        process.setProgram(helper);
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start();
        if (!process.waitForStarted() || !waitFor([&] { return site.firstSearchAt() >= 0; }, 60000)) {
            std::fprintf(stderr, "round %d: no search arrived\n", r);
            return 1;
        }
        // Let the hit list load, then read the memory of the helper and its engine processes.
        waitFor([] { return false; }, 1500);
        const qint64 rss = treeRssKib(process.processId());
        pageTimes << site.firstPageAt();
        searchTimes << site.firstSearchAt();
        memory << rss;
        std::printf("%5d  %21lld  %21lld  %19.1f\n", r, site.firstPageAt(), site.firstSearchAt(), double(rss) / 1024.0);
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
    }
    const qint64 page = median(pageTimes);
    const qint64 search = median(searchTimes);
    std::printf("median: search submitted %lld ms after start, of which %.0f%% before the start page was asked "
                "for; helper memory %.1f MiB\n",
                search, search > 0 ? 100.0 * double(page) / double(search) : 0.0, double(median(memory)) / 1024.0);
    return 0;
}
