// The answer-search helper on a real X server against a search service on loopback: the search
// submitted once with the title verbatim, hits on 搜索明细, placement, and the host-window watch
// (in the window itself and in the running program).
#include "LoopbackSearchSite.h"
#include "core/IniFile.h"
#include "core/x11/WindowFrame.h"
#include "seekpane/SearchRequest.h"
#include "seekpane/TForm1.h"
#include "seekpane/WebEngineSetup.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

using lv::IniFile;
using lv::seekpane::TForm1;

namespace {

// A program directory of its own: LORVANE_HOME points at it while it lives.
class HelperDir
{
public:
    // Children started by QProcess inherit the environment, so in-process forms and helper
    // programs alike read this directory's sys.ini; the destructor unsets the variable rather than
    // restoring an earlier value.
    HelperDir() { qputenv("LORVANE_HOME", m_dir.path().toLocal8Bit()); }
    ~HelperDir() { qunsetenv("LORVANE_HOME"); }
    QString path() const { return m_dir.path(); }
    // Each call builds its own IniFile on sys.ini, so every write goes straight to that file.
    IniFile ini() const { return IniFile(m_dir.filePath(QStringLiteral("sys.ini"))); }
    void search(const char *key, const QString &value) const
    {
        ini().write(QStringLiteral("search"), QString::fromLatin1(key), value);
    }
    void place(const QRect &r) const
    {
        search("left", QString::number(r.left()));
        search("top", QString::number(r.top()));
        search("width", QString::number(r.width()));
        search("height", QString::number(r.height()));
    }
    // Records a question window as the workbench does: its frame and its handle.
    void host(const QWidget &window) const
    {
        // The frame is read from X11, so the window must be shown and exposed first, as every
        // caller does.
        const QRect frame = *lv::X11WindowFrame(window.winId());
        search("left1", QString::number(frame.left()));
        search("top1", QString::number(frame.top()));
        // Right and Bottom come from frameRight and frameBottom, and the handle is the X window id
        // written as a decimal number.
        search("Right", QString::number(lv::frameRight(frame)));
        search("Bottom", QString::number(lv::frameBottom(frame)));
        search("handle", QString::number(quint64(window.winId())));
    }

private:
    QTemporaryDir m_dir;
};

// findChild looks the widget up by object name and returns null when none has that name.
QWebEngineView *view(QWidget *form, const char *name)
{
    return form->findChild<QWebEngineView *>(QString::fromLatin1(name));
}

int currentPage(QWidget *form)
{
    return form->findChild<QTabWidget *>(QStringLiteral("pcanswer"))->currentIndex();
}

// A copy of the helper under another name, so that the workbench suites, which end every
// "seekpane" they find, never end the one under test.
QString helperCopy(const QString &dir)
{
    // Each HelperDir is a new temporary directory, so each test gets its own fresh copy.
    const QString copy = dir + QStringLiteral("/seekpane-under-test");
    if (!QFile::exists(copy))
        QFile::copy(QStringLiteral(LV_SEEKPANE_BIN), copy);
    return copy;
}

} // namespace

// Runs the helper's form in this process and the helper binary as a child, both against the
// loopback site, with settings written per test into a HelperDir.
class TestSeekPane final : public QObject
{
    Q_OBJECT

    LoopbackSearchSite m_site;
    // Messages the form reports, kept so tests can require none or exactly the placement error.
    QStringList m_reports;

    // The lambda captures this, so it stays valid only while the suite lives, which outlasts every
    // form.
    TForm1::Reporter reporter()
    {
        return [this](const QString &m) { m_reports << m; };
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_site.isListening());
        QVERIFY2(lv::X11Available(), "the suite needs an X server (it runs under xvfb-run)");
    }

    // Runs before each test function and each data row, so logs, first-arrival times and reports
    // start empty every time.
    void init()
    {
        m_site.restart();
        m_reports.clear();
    }

    void searchSubmittedOnceVerbatim_data()
    {
        QTest::addColumn<QString>("title");
        // Each title tries to break out of a quoted or embedded string: quotes, ampersand,
        // backslash, a script end tag, a JavaScript string close; the site must still receive the
        // text unchanged.
        QTest::newRow("quotes and script") << QStringLiteral("He said \"hi\" & 'bye' \\ </script><script>alert(1)</script>");
        QTest::newRow("chinese") << QStringLiteral("下列关于“光合作用”的说法，正确的是\\n（ ）");
        QTest::newRow("script break-out") << QStringLiteral("\"); document.title = 'pwned'; (\"") ;
    }

    void searchSubmittedOnceVerbatim()
    {
        QFETCH(QString, title);
        HelperDir dir;
        dir.search("url", m_site.url());
        dir.search("title", title);
        dir.place(QRect(40, 30, 700, 500));
        TForm1 form(reporter());
        // The spy is made before show so a signal emitted while showing is caught.
        QSignalSpy done(&form, &TForm1::searchDone);
        form.show();
        QTRY_COMPARE_WITH_TIMEOUT(m_site.searches().size(), 1, 20000);
        // The decoded wd field must equal the title character for character.
        QCOMPARE(m_site.searches().first(), title);
        QCOMPARE(done.size(), 1);
        // The signal's first argument is true here, where the page has the search box; it is false
        // in startPageWithoutSearchBox.
        QCOMPARE(done.first().first().toBool(), true);
        // The hit list loads, with "kw" and "su" again: it is not searched a second time.
        QTRY_COMPARE_WITH_TIMEOUT(view(&form, "wb")->url().path(), QStringLiteral("/s"), 10000);
        QSignalSpy loaded(view(&form, "wb"), &QWebEngineView::loadFinished);
        QTRY_VERIFY_WITH_TIMEOUT(!view(&form, "wb")->page()->isLoading(), 10000);
        // A further 300 ms after loading gives a second submission time to reach the site before
        // the count is checked again.
        QTest::qWait(300);
        QCOMPARE(m_site.searches().size(), 1);
        QCOMPARE(view(&form, "wb")->title(), QStringLiteral("list"));
        // Loading the hit list leaves the first page current.
        QCOMPARE(currentPage(&form), 0);
        QVERIFY(m_reports.isEmpty());
    }

    void startPageWithoutSearchBox()
    {
        HelperDir dir;
        dir.search("url", m_site.url(QStringLiteral("/plain")));
        dir.search("title", QStringLiteral("题目"));
        dir.place(QRect(40, 30, 700, 500));
        TForm1 form(reporter());
        QSignalSpy done(&form, &TForm1::searchDone);
        form.show();
        // With no search box, searchDone arrives with false and no /s request is ever made.
        QVERIFY(done.wait(20000));
        QCOMPARE(done.first().first().toBool(), false);
        QVERIFY(m_site.searches().isEmpty());
    }

    void hitsOpenOnDetailPage()
    {
        HelperDir dir;
        dir.search("url", m_site.url());
        dir.search("title", QStringLiteral("光合作用"));
        dir.place(QRect(40, 30, 700, 500));
        TForm1 form(reporter());
        form.show();
        QWebEngineView *wb = view(&form, "wb");
        QWebEngineView *detail = view(&form, "wbdetail");
        QTRY_COMPARE_WITH_TIMEOUT(wb->title(), QStringLiteral("list"), 20000);
        const QUrl list = wb->url();

        // The click runs inside the page, so its target=_blank link becomes a new-window request
        // the form must send to the detail view.
        wb->page()->runJavaScript(QStringLiteral("document.getElementById('h1').click()"));
        // The site titles a hit page with its path minus the leading slash, so "hit/1" shows the
        // detail view loaded /hit/1.
        QTRY_COMPARE_WITH_TIMEOUT(detail->title(), QStringLiteral("hit/1"), 10000);
        QCOMPARE(currentPage(&form), 1);
        // The hit list itself did not navigate.
        QCOMPARE(wb->url(), list);

        // Going back to the first page before the second click lets the switch to the detail page
        // be seen again.
        form.findChild<QTabWidget *>(QStringLiteral("pcanswer"))->setCurrentIndex(0);
        wb->page()->runJavaScript(QStringLiteral("document.getElementById('h2').click()"));
        QTRY_COMPARE_WITH_TIMEOUT(detail->title(), QStringLiteral("hit/2"), 10000);
        QCOMPARE(detail->url().path(), QStringLiteral("/hit/2"));
        QCOMPARE(currentPage(&form), 1);
        QCOMPARE(wb->url(), list);
        // Each hit is fetched once, by 搜索明细: the hidden page only learns the address.
        QCOMPARE(m_site.hits(QStringLiteral("/hit/1")), 1);
        QCOMPARE(m_site.hits(QStringLiteral("/hit/2")), 1);
        QCOMPARE(m_site.searches().size(), 1);
    }

    void placement_data()
    {
        QTest::addColumn<QStringList>("values"); // left, top, width, height; "-" leaves the key out
        QTest::addColumn<bool>("valid");
        QTest::newRow("numbers") << QStringList{"120", "90", "500", "300"} << true;
        QTest::newRow("missing") << QStringList{"120", "-", "500", "300"} << false;
        QTest::newRow("text") << QStringList{"120", "90", "abc", "300"} << false;
        // Only whole numbers count; a fraction is as invalid as text.
        QTest::newRow("fraction") << QStringList{"120.5", "90", "500", "300"} << false;
        QTest::newRow("empty") << QStringList{"120", "90", "500", ""} << false;
    }

    void placement()
    {
        QFETCH(QStringList, values);
        QFETCH(bool, valid);
        HelperDir dir;
        const char *keys[] = {"left", "top", "width", "height"};
        for (int i = 0; i < 4; ++i)
            if (values.at(i) != QLatin1String("-"))
                dir.search(keys[i], values.at(i));
        // Placement is read when the form is built, so geometry and reports are checked without
        // showing it.
        TForm1 form(reporter());
        if (valid) {
            QVERIFY(m_reports.isEmpty());
            QCOMPARE(form.geometry(), QRect(120, 90, 500, 300));
        } else {
            // Exactly one report, the placement error, and the requested rectangle is not applied.
            QCOMPARE(m_reports, QStringList{TForm1::placementError()});
            QVERIFY(form.geometry() != QRect(120, 90, 500, 300));
        }
    }

    void watchEndsWhenHostChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("no handle") << QStringLiteral("nohandle");
        QTest::newRow("text handle") << QStringLiteral("texthandle");
        QTest::newRow("moved") << QStringLiteral("move");
        QTest::newRow("resized") << QStringLiteral("resize");
        QTest::newRow("closed") << QStringLiteral("close");
    }

    // The watch in the window: each second the question window is compared with the request.
    void watchEndsWhenHostChanges()
    {
        QFETCH(QString, change);
        HelperDir dir;
        dir.place(QRect(40, 30, 300, 200));
        // Held in a unique_ptr so the close row can destroy the window with reset.
        auto host = std::make_unique<QWidget>();
        host->setGeometry(400, 300, 320, 240);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        dir.host(*host);
        if (change == QLatin1String("nohandle"))
            dir.ini().write(QStringLiteral("search"), QStringLiteral("handle"), QString());
        if (change == QLatin1String("texthandle"))
            dir.search("handle", QStringLiteral("window"));
        TForm1 form(reporter());
        // Every row, the bad-handle ones included, expects the form to be pinned after
        // construction.
        QVERIFY(form.pinned());
        QSignalSpy finished(&form, &TForm1::finished);
        if (change.endsWith(QLatin1String("handle"))) {
            // 2.5 s covers the first one-second check with margin.
            QVERIFY(finished.wait(2500));
            return;
        }
        // With the host unchanged, 2.2 s pass, at least two checks, without the form finishing.
        QVERIFY(!finished.wait(2200));
        // One pixel of movement or size, or the window's destruction, is enough to end the watch.
        if (change == QLatin1String("move"))
            host->move(host->x() + 1, host->y());
        else if (change == QLatin1String("resize"))
            host->resize(host->width(), host->height() + 1);
        else
            host.reset();
        QVERIFY(finished.wait(2500));
    }

    // The program itself: a stand-in question window moved by one pixel ends it.
    void programEndsWhenHostMoves()
    {
        HelperDir dir;
        dir.search("url", m_site.url());
        dir.search("title", QStringLiteral("移动测试"));
        dir.place(QRect(40, 30, 600, 400));
        QWidget host;
        host.setGeometry(300, 200, 640, 480);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        dir.host(host);

        QProcess helper;
        helper.setProgram(helperCopy(dir.path()));
        // The helper's output goes into this test's log.
        helper.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        helper.start();
        QVERIFY(helper.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(m_site.searches(), QStringList{QStringLiteral("移动测试")}, 30000);
        // Another 1.5 s with the host untouched shows the helper does not end on its own.
        QTest::qWait(1500);
        QCOMPARE(helper.state(), QProcess::Running);

        host.move(host.x(), host.y() + 1);
        QElapsedTimer clock;
        clock.start();
        // The move must end the helper within 5 s; the measured delay is logged.
        QTRY_COMPARE_WITH_TIMEOUT(helper.state(), QProcess::NotRunning, 5000);
        qInfo("the helper ended %lld ms after the question window moved", clock.elapsed());
        // A normal exit with code 0 shows the helper ended itself rather than crashing.
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);
    }

    // Without an X11 display the question window cannot be watched: the helper says so and stays.
    void programWithoutX11RunsUnpinned()
    {
        HelperDir dir;
        dir.search("url", m_site.url());
        dir.search("title", QStringLiteral("无 X11"));
        dir.place(QRect(40, 30, 600, 400));
        QProcess helper;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform is set for the child only, leaving it without an X11 display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        helper.setProcessEnvironment(env);
        helper.setProgram(helperCopy(dir.path()));
        helper.start();
        QVERIFY(helper.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(m_site.searches(), QStringList{QStringLiteral("无 X11")}, 30000);
        QTest::qWait(1500);
        QCOMPARE(helper.state(), QProcess::Running);
        // The helper stays up by itself, so it is terminated; its standard error, not forwarded
        // here, is read once it has finished.
        helper.terminate();
        QVERIFY(helper.waitForFinished(10000));
        const QString err = QString::fromLocal8Bit(helper.readAllStandardError());
        QVERIFY2(err.contains(TForm1::unpinnedMessage()), qPrintable(err));
    }

    void startPage_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QUrl>("page");
        // Missing and blank settings both fall back to the default start page.
        const QUrl publicPage(QString::fromLatin1(lv::seekpane::DefaultStartPage));
        QTest::newRow("missing") << QString() << publicPage;
        QTest::newRow("blank") << QStringLiteral("   ") << publicPage;
        QTest::newRow("own page") << QStringLiteral("http://127.0.0.1:8080/find") << QUrl(QStringLiteral("http://127.0.0.1:8080/find"));
        // A bare host name is given the http scheme.
        QTest::newRow("host only") << QStringLiteral("search.example.org") << QUrl(QStringLiteral("http://search.example.org"));
    }

    void startPage()
    {
        QFETCH(QString, setting);
        QFETCH(QUrl, page);
        HelperDir dir;
        // A null setting leaves the key out entirely, unlike the blank row, which writes spaces.
        if (!setting.isNull())
            dir.search("url", setting);
        QCOMPARE(lv::seekpane::ReadStartPage(), page);
    }

    // Started by hand without a [search] section: the placement error, then the end at the first
    // tick.
    void programWithoutRequest()
    {
        HelperDir dir;
        // sys.ini exists but has no [search] section.
        dir.ini().write(QStringLiteral("style"), QStringLiteral("style"), QStringLiteral("windows.skn"));
        QProcess helper;
        helper.setProgram(helperCopy(dir.path()));
        helper.start();
        QVERIFY(helper.waitForStarted());
        // The helper must end by itself within 20 s, with exit code 0 and the placement error on
        // standard error.
        QTRY_COMPARE_WITH_TIMEOUT(helper.state(), QProcess::NotRunning, 20000);
        QCOMPARE(helper.exitCode(), 0);
        const QString err = QString::fromLocal8Bit(helper.readAllStandardError());
        QVERIFY2(err.contains(TForm1::placementError()), qPrintable(err));
    }
};

int main(int argc, char *argv[])
{
    // Called while no QApplication exists yet, ahead of its construction.
    lv::seekpane::PrepareWebEngine();
    QApplication app(argc, argv);
    // Building the suite builds the loopback site, so its server listens from here, after the
    // application exists and before initTestCase checks it.
    TestSeekPane suite;
    return QTest::qExec(&suite, argc, argv);
}

#include "tst_seekpane.moc"
