// Start-up: the time from starting lorvane to its login window being mapped on the X server,
// against a Qt hello-world (startup_hello) started the same way, in pairs taken in turn.
//
//   startup_bench [runs] [program directory]
//
// Runs under an X server (xvfb-run). The program directory is laid out by lvsetup first, as the
// program's own run script does; without one a fresh directory is made in a temporary folder.
// The time is taken from outside: the bench watches the root window for the first top-level
// window the started process maps, so the program itself carries nothing for it.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <poll.h>

namespace {

QString programPath(const QString &name)
{
    for (const QString &dir : {qEnvironmentVariable("LV_BIN_DIR"), QCoreApplication::applicationDirPath()}) {
        const QString path = dir + u'/' + name;
        if (!dir.isEmpty() && QFileInfo(path).isExecutable())
            return path;
    }
    return {};
}

class MapWatch
{
public:
    MapWatch()
    {
        m_conn = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_conn))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_conn, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_conn);
        m_ok = true;
    }
    ~MapWatch() { xcb_disconnect(m_conn); }
    bool ok() const { return m_ok; }

    struct Start
    {
        double wall = -1; // ms from the start until a top-level window is mapped; -1 on timeout
        double cpu = -1;  // processor ms of all its threads by then
    };

    // The processor time of every thread of a process so far (the scheduler's own count, in
    // nanoseconds, unlike the clock ticks of /proc/PID/stat).
    static double cpuMsOf(qint64 pid)
    {
        double ns = 0;
        const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile f(tasks + u'/' + task + QStringLiteral("/schedstat"));
            if (f.open(QIODevice::ReadOnly))
                ns += f.readAll().split(' ').value(0).toDouble();
        }
        return ns / 1e6;
    }

    Start timeToMap(const QString &program, const QStringList &args, const QProcessEnvironment &env)
    {
        drain();
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer t;
        t.start();
        p.start(program, args);
        Start ms;
        while (t.elapsed() < 20000) {
            pollfd fd{xcb_get_file_descriptor(m_conn), POLLIN, 0};
            poll(&fd, 1, 50);
            bool mapped = false;
            while (xcb_generic_event_t *e = xcb_poll_for_event(m_conn)) {
                if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY
                    && !reinterpret_cast<xcb_map_notify_event_t *>(e)->override_redirect && !mapped) {
                    mapped = true;
                    ms.wall = double(t.nsecsElapsed()) / 1e6;
                    ms.cpu = cpuMsOf(p.processId());
                }
                free(e);
            }
            if (mapped || p.state() == QProcess::NotRunning)
                break;
        }
        p.terminate();
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(5000);
        }
        return ms;
    }

private:
    void drain()
    {
        while (xcb_generic_event_t *e = xcb_poll_for_event(m_conn))
            free(e);
    }
    xcb_connection_t *m_conn = nullptr;
    xcb_window_t m_root = 0;
    bool m_ok = false;
};

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : (v.size() % 2 ? v.at(v.size() / 2) : (v.at(v.size() / 2 - 1) + v.at(v.size() / 2)) / 2);
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().split(' ').value(0)) : QStringLiteral("?");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 30;
    const QString lorvane = programPath(QStringLiteral("lorvane"));
    const QString hello = programPath(QStringLiteral("startup_hello"));
    const QString setup = programPath(QStringLiteral("lvsetup"));
    if (lorvane.isEmpty() || hello.isEmpty() || setup.isEmpty()) {
        std::fprintf(stderr, "startup_bench: lorvane, startup_hello and lvsetup must be built (LV_BIN_DIR)\n");
        return 2;
    }
    MapWatch watch;
    if (!watch.ok()) {
        std::fprintf(stderr, "startup_bench: no X server (run under xvfb-run)\n");
        return 2;
    }
    QTemporaryDir temp;
    const QString dir = argc > 2 ? QDir(QString::fromLocal8Bit(argv[2])).absolutePath() : temp.path();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LORVANE_HOME"), dir);
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(setup, {});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            std::fprintf(stderr, "startup_bench: lvsetup failed in %s\n", qPrintable(dir));
            return 1;
        }
    }
    // One run each first: the files are then in the page cache for both.
    watch.timeToMap(hello, {}, env);
    watch.timeToMap(lorvane, {}, env);
    QList<double> helloMs, lorvaneMs, ratios, helloCpu, lorvaneCpu, cpuRatios;
    for (int i = 0; i < runs; ++i) {
        const bool helloFirst = i % 2 == 0;
        const MapWatch::Start a = watch.timeToMap(helloFirst ? hello : lorvane, {}, env);
        const MapWatch::Start b = watch.timeToMap(helloFirst ? lorvane : hello, {}, env);
        const MapWatch::Start h = helloFirst ? a : b;
        const MapWatch::Start l = helloFirst ? b : a;
        if (h.wall <= 0 || l.wall <= 0) {
            std::fprintf(stderr, "startup_bench: a window did not appear\n");
            return 1;
        }
        helloMs << h.wall;
        lorvaneMs << l.wall;
        ratios << l.wall / h.wall;
        helloCpu << h.cpu;
        lorvaneCpu << l.cpu;
        if (h.cpu > 0)
            cpuRatios << l.cpu / h.cpu;
    }
    std::printf("start to a mapped window, median of %d paired runs (load %s)\n", runs, qPrintable(loadAverage()));
    std::printf("                   wall        processor (all threads)\n");
    std::printf("  Qt hello-world   %7.1f ms  %7.1f ms\n", median(helloMs), median(helloCpu));
    std::printf("  lorvane login    %7.1f ms  %7.1f ms\n", median(lorvaneMs), median(lorvaneCpu));
    std::printf("  lorvane / hello  %7.2fx    %7.2fx   (medians of the pairs' ratios; goal: at most 1.10x)\n",
                median(ratios), median(cpuRatios));
    return 0;
}
