/*
 * Tests the similar-questions viewer (Tfrmqcompare) and the comparison-engine form (Tfrmstartcmp).
 * Viewer tests seed kx_question and kx_qcm rows through MainData, open the form through
 * ModuleRegistry, ShowSimilar or directly, and read the grid back as "score|title|title" strings.
 * Download tests point the "cmp" url setting at a loopback FakeServer holding engineFiles(), write
 * the expected SHA-256 digests into the ini, then check which files reach ExeDir and what the
 * prompter reported. startAndStop copies a real dupscan program next to a settings file and
 * toggles the engine on and off. Each test first creates its own TestBank or TempProgramDir and a
 * ScriptedPrompter.
 */
#include "Fixtures.h"
#include "ModalAnswer.h"
#include "ScriptedPrompter.h"

#include "bank/CompareEngine.h"
#include "bank/forms/EngineDownload.h"
#include "bank/forms/Pickers.h"
#include "bank/forms/Tfrmqcompare.h"
#include "bank/forms/Tfrmstartcmp.h"
#include "core/Common.h"
#include "core/MainData.h"
#include "core/Settings.h"
#include "core/forms/ModuleRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextBrowser>

#include <memory>

using namespace lv;

namespace {

// Returns the id of the user named admin; it is written as the entry user (lrr) of each question
// and used to build the expected group-box title.
QString adminId()
{
    return MainData().scalar(QStringLiteral("select id from kx_user where name='admin'")).toString();
}

void addQuestion(const QString &gid, const QString &title)
{
    // Writer, use count 3 and entry time are fixed so allPairs can predict the group-box title;
    // the stem is stored as UTF-8 bytes of "<p>title的题干</p>", so the rich view shows "title的题干".
    MainData().exec(QStringLiteral("insert into kx_question(gid,title,question,writer,lrr,lrsj,count1,iscompare,sta,approvenum) "
                                   "values(:g,:t,:q,'张老师',:u,:d,3,0,'0','0')"),
                    {{QStringLiteral("g"), gid}, {QStringLiteral("t"), title},
                     {QStringLiteral("q"), (QStringLiteral("<p>") + title + QStringLiteral("的题干</p>")).toUtf8()},
                     {QStringLiteral("u"), adminId()}, {QStringLiteral("d"), QDateTime(QDate(2024, 6, 1), QTime(10, 5))}});
}

// xsd is in tenths of a percent, as the grid checks show: 800 appears as 80 and 853 as 85.3. The
// minute only gives each pair its own entry time.
void addPair(const QString &a, const QString &b, int xsd, int minute)
{
    MainData().exec(QStringLiteral("insert into kx_qcm(gid,gida,gidb,xsd,lrsj) values(:id,:a,:b,:x,:t)"),
                    {{QStringLiteral("id"), NewId()}, {QStringLiteral("a"), a}, {QStringLiteral("b"), b},
                     {QStringLiteral("x"), xsd}, {QStringLiteral("t"), QDateTime(QDate(2024, 7, 1), QTime(9, minute))}});
}

// G, X, Y and Z; D was deleted outside the viewer. Pairs (G,X) 80 %, (Y,G) 85.3 %, (X,Y) 79.9 %,
// (Z,D) 90 %.
void fillPairs()
{
    // D is never inserted, so the (Z,D) pair points at a question that does not exist.
    for (const char *g : {"G", "X", "Y", "Z"})
        addQuestion(QString::fromLatin1(g), QStringLiteral("题") + QString::fromLatin1(g));
    // 800 sits exactly on the 80 % mark that the viewer lists, while 799 below falls just under
    // it.
    addPair(QStringLiteral("G"), QStringLiteral("X"), 800, 1);
    addPair(QStringLiteral("Y"), QStringLiteral("G"), 853, 2);
    addPair(QStringLiteral("X"), QStringLiteral("Y"), 799, 3);
    addPair(QStringLiteral("Z"), QStringLiteral("D"), 900, 4);
}

// Joins the first three cells of each row with '|', using an empty string for an absent item, so a
// row whose second question is gone reads "90|题Z|".
QStringList gridRows(QTableWidget *grid)
{
    QStringList rows;
    for (int r = 0; r < grid->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < 3; ++c)
            cells << (grid->item(r, c) ? grid->item(r, c)->text() : QString());
        rows << cells.join(u'|');
    }
    return rows;
}

// A download service on loopback: serves the files it holds under /download/, or accepts and
// never answers.
class FakeServer
{
public:
    // Listens on loopback with no port given, so the system picks a free one and url() reports it.
    // Sockets are kept in m_sockets until the server is destroyed; in silent mode no read handler
    // is attached, so a connection stays open with no reply and only the client's timeout ends it.
    explicit FakeServer(bool silent = false)
        : m_silent(silent)
    {
        // Using &m_server as the context ends the connection together with the server object.
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                m_sockets.emplace_back(s);
                if (m_silent)
                    continue;
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { answer(s); });
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    // Bodies served by the last path segment of the request, e.g. "/download/dupscan" serves
    // files["dupscan"].
    QMap<QString, QByteArray> files;
    // Paths in request order; download tests count them to see where a download stopped.
    QStringList requests;
    // Values of each Accept header, checked in download.
    QStringList accepts;

private:
    // Bytes collect per socket until the blank line ending the headers; the path is the second
    // space-separated field of the request line. A known file under /download/ gets a 200 with
    // Content-Length, anything else a 404, and the socket is closed after each reply.
    void answer(QTcpSocket *s)
    {
        m_buffers[s] += s->readAll();
        const QByteArray &in = m_buffers[s];
        // A header split over several reads waits for the next readyRead.
        if (!in.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> lines = in.split('\n');
        const QString path = QString::fromLatin1(lines.first().split(' ').value(1));
        requests << path;
        for (const QByteArray &l : lines)
            if (l.toLower().startsWith("accept:"))
                accepts << QString::fromLatin1(l.mid(7).trimmed());
        const QString name = path.section(u'/', -1);
        QByteArray reply;
        if (path.startsWith(QStringLiteral("/download/")) && files.contains(name))
            reply = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(files[name].size())
                    + "\r\nConnection: close\r\n\r\n" + files[name];
        else
            reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        s->write(reply);
        s->disconnectFromHost();
    }
    bool m_silent;
    QTcpServer m_server;
    std::vector<std::unique_ptr<QTcpSocket>> m_sockets;
    // Keyed by socket pointer and never cleared, so it grows with each connection during one test.
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// The five files the download form fetches: two shell scripts, two text lists given as raw bytes
// with CRLF endings, and an installer body.
QMap<QString, QByteArray> engineFiles()
{
    return {{QStringLiteral("dupscan"), QByteArray("#!/bin/sh\nexit 0\n")},
            {QStringLiteral("lexicon.txt"), QByteArray("\xB9\xE2\xBA\xCF\xD7\xF7\xD3\xC3\r\n")},
            {QStringLiteral("skipwords.txt"), QByteArray("\xCF\xC2\xC1\xD0\r\n")},
            {QStringLiteral("dbfix.sh"), QByteArray("#!/bin/sh\necho ok\n")},
            {QStringLiteral("dbdrvsetup"), QByteArray("drivers")}};
}

// Configures the expected digests of the program files in sys.ini.
void configureDigests(const QMap<QString, QByteArray> &files)
{
    // Only these three program files get a digest; the two text lists are saved without one here.
    for (const QString &name : {QStringLiteral("dupscan"), QStringLiteral("dbfix.sh"), QStringLiteral("dbdrvsetup")})
        WriteIni(QStringLiteral("cmp"), CompareEngine::digestKey(name), CompareEngine::sha256Hex(files.value(name)));
}

// True only when every push button under form is enabled, and also when there are none; the
// download tests use it to see that the form re-enables after finishing.
bool buttonsEnabled(QWidget *form)
{
    bool all = true;
    for (QPushButton *b : form->findChildren<QPushButton *>())
        all = all && b->isEnabled();
    return all;
}

} // namespace

// allPairs and oneQuestion run once per row that addEngineRows adds, each row naming the database
// engine handed to TestBank.
class TestSimilarWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { registerAllModules(); }
    void allPairs_data() { addEngineRows(); }
    void allPairs();
    void oneQuestion_data() { addEngineRows(); }
    void oneQuestion();
    void deleteFromViewer();

    void managerHint();
    void download_data();
    void download();
    void downloadDeadServer();
    void downloadCannotDelete();
    void startAndStop();
};

void TestSimilarWindows::allPairs()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    fillPairs();
    // Created through the registry key, so the check also covers that tfrmqcompare is registered
    // and titled.
    std::unique_ptr<QWidget> w(ModuleRegistry::create(QStringLiteral("tfrmqcompare"), nullptr));
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("类似题"));
    w->show();
    auto *grid = w->findChild<QTableWidget *>(QStringLiteral("DBGrid1"));
    // 800 is listed at 80 % and shown as 80; 799 is not; a deleted question leaves an empty title.
    QCOMPARE(gridRows(grid), (QStringList{QStringLiteral("90|题Z|"), QStringLiteral("85.3|题Y|题G"), QStringLiteral("80|题G|题X")}));
    // In the full viewer both title columns and the BitBtn2/BitBtn3 buttons are shown, unlike the
    // dialog that ShowSimilar opens.
    QVERIFY(!grid->isColumnHidden(1));
    QVERIFY(w->findChild<QPushButton *>(QStringLiteral("BitBtn2"))->isVisible());
    QVERIFY(w->findChild<QPushButton *>(QStringLiteral("BitBtn3"))->isVisible());

    // A row shows both questions with who entered them and when, who set them and their use.
    grid->setCurrentCell(1, 0);
    // Row 1 is the (Y,G) pair: GroupBox1 describes Y and rv2 shows G's stem, so the first column's
    // question fills the first box.
    auto *group1 = w->findChild<QGroupBox *>(QStringLiteral("GroupBox1"));
    auto *group2 = w->findChild<QGroupBox *>(QStringLiteral("GroupBox2"));
    // The expected title joins the entry user's true name, the entry time to the hour, the writer
    // and count1, all set by addQuestion.
    QCOMPARE(group1->title(), UserTrueName(adminId()) + QStringLiteral("于24-06-01 10;出题老师为张老师;共用次数：3"));
    QVERIFY(w->findChild<QTextBrowser *>(QStringLiteral("rv2"))->toPlainText().contains(QStringLiteral("题G的题干")));
    QVERIFY(group2->title().endsWith(QStringLiteral("共用次数：3")));

    // 查询 closes the views; text that is no number lists every pair.
    w->findChild<QLineEdit *>(QStringLiteral("edtxsd"))->setText(QStringLiteral("很像"));
    // A non-numeric threshold lists all four pairs, 79.9 included, and clearing the views resets
    // GroupBox1 to "题目1".
    w->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
    QCOMPARE(group1->title(), QStringLiteral("题目1"));
    QVERIFY(w->findChild<QTextBrowser *>(QStringLiteral("rv1"))->toPlainText().isEmpty());
    QCOMPARE(grid->rowCount(), 4);
    QCOMPARE(gridRows(grid).last(), QStringLiteral("79.9|题X|题Y"));
    // Text that is no number raises no message.
    QVERIFY(prompter.messages.isEmpty());
}

void TestSimilarWindows::oneQuestion()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    fillPairs();
    QStringList rows;
    bool hiddenColumn = false, buttonsShown = true;
    // ShowSimilar opens a modal dialog, so the handler copies the grid state out and closes it to
    // let ShowSimilar return.
    onModal([&](QWidget *dialog) {
        auto *grid = dialog->findChild<QTableWidget *>(QStringLiteral("DBGrid1"));
        rows = gridRows(grid);
        hiddenColumn = grid->isColumnHidden(1);
        buttonsShown = dialog->findChild<QPushButton *>(QStringLiteral("BitBtn2"))->isVisible()
                       || dialog->findChild<QPushButton *>(QStringLiteral("BitBtn3"))->isVisible();
        dialog->close();
    });
    // Only pairs naming G are listed; (X,Y) and (Z,D) are left out.
    ShowSimilar(QStringLiteral("G"));
    // The pair stored as (Y, G) is turned so G comes first.
    QCOMPARE(rows, (QStringList{QStringLiteral("85.3|题G|题Y"), QStringLiteral("80|题G|题X")}));
    // The hidden column would only repeat G, and the edit and delete buttons are hidden in this
    // view.
    QVERIFY(hiddenColumn);
    QVERIFY(!buttonsShown);
}

void TestSimilarWindows::deleteFromViewer()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    fillPairs();
    Tfrmqcompare w;
    w.show();
    auto *grid = w.findChild<QTableWidget *>(QStringLiteral("DBGrid1"));
    grid->setCurrentCell(2, 0); // G | X
    // Cancel on the first click leaves all three rows; the prompt names X, the question in the
    // row's last title column.
    prompter.answer({mrCancel});
    w.findChild<QPushButton *>(QStringLiteral("BitBtn3"))->click();
    QCOMPARE(grid->rowCount(), 3);
    QCOMPARE(prompter.questions, QStringList{QStringLiteral("您是否确定删除“题X”这条数据")});
    // No answer is queued for this click, and the checks below show the deletion goes ahead.
    w.findChild<QPushButton *>(QStringLiteral("BitBtn3"))->click();
    // X and every pair naming it are gone; the list was read again.
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_question where gid='X'")).toInt(), 0);
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_qcm where gida='X' or gidb='X'")).toInt(), 0);
    QCOMPARE(gridRows(grid), (QStringList{QStringLiteral("90|题Z|"), QStringLiteral("85.3|题Y|题G")}));
}

void TestSimilarWindows::managerHint()
{
    // An empty program directory: the hint asks for a download, the three start buttons are
    // disabled and only BitBtn6 (download) works.
    TempProgramDir dir;
    QVERIFY(dir.isValid());
    ScriptedPrompter prompter;
    {
        std::unique_ptr<QWidget> w(ModuleRegistry::create(QStringLiteral("tfrmstartcmp"), nullptr));
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("智能比对"));
        QCOMPARE(w->findChild<QLabel *>(QStringLiteral("pnlhint"))->text(),
                 QStringLiteral("您需要下载对比系统才能使用此功能，请点击下方的下载按钮"));
        for (const char *b : {"BitBtn1", "BitBtn2", "BitBtn3"})
            QVERIFY(!w->findChild<QPushButton *>(QLatin1String(b))->isEnabled());
        QVERIFY(w->findChild<QPushButton *>(QStringLiteral("BitBtn6"))->isEnabled());
    }
    // Empty files are enough: the form only checks that every required file exists, not its
    // content.
    for (const QString &f : CompareEngine::requiredFiles()) {
        QFile file(ExeDir() + f);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    Tfrmstartcmp w;
    QVERIFY(w.findChild<QLabel *>(QStringLiteral("pnlhint"))->text().startsWith(QStringLiteral("您可以点击系统开启使用此功能")));
    QVERIFY(buttonsEnabled(&w));
}

void TestSimilarWindows::download_data()
{
    // An empty wrongDigest means every configured digest matches.
    QTest::addColumn<QString>("wrongDigest"); // a program file whose configured digest differs
    QTest::addColumn<bool>("unset");          // its digest not configured at all
    QTest::newRow("all files pass") << QString() << false;
    QTest::newRow("engine digest differs") << QStringLiteral("dupscan") << false;
    QTest::newRow("repair script digest differs") << QStringLiteral("dbfix.sh") << false;
    // An empty configured digest fails the same way as a wrong one, with EDigestError.
    QTest::newRow("installer digest not configured") << QStringLiteral("dbdrvsetup") << true;
}

void TestSimilarWindows::download()
{
    QFETCH(QString, wrongDigest);
    QFETCH(bool, unset);
    TempProgramDir dir;
    QVERIFY(dir.isValid());
    ScriptedPrompter prompter;
    FakeServer server;
    server.files = engineFiles();
    // The trailing slash lets the downloader append "download/<name>", the only paths FakeServer
    // serves.
    WriteIni(QStringLiteral("cmp"), QStringLiteral("url"), server.url() + u'/');
    configureDigests(server.files);
    if (!wrongDigest.isEmpty())
        WriteIni(QStringLiteral("cmp"), CompareEngine::digestKey(wrongDigest),
                 unset ? QString() : CompareEngine::sha256Hex("something else"));
    // Old engine files are replaced.
    QFile old(ExeDir() + QStringLiteral("lexicon.txt"));
    // The old lexicon.txt holds "old"; the success branch compares every saved file with the
    // server's body, which shows it was replaced.
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    Tfrmstartcmp w;
    w.show();
    // The checks follow the click directly, so the download has finished by the time click()
    // returns.
    w.findChild<QPushButton *>(QStringLiteral("BitBtn6"))->click();
    QVERIFY(buttonsEnabled(&w));
    QCOMPARE(server.accepts.value(0), QStringLiteral("text/html, */*"));
    const QStringList files = CompareEngine::downloadFiles();
    if (wrongDigest.isEmpty()) {
        // One request per served file when every digest passes.
        QCOMPARE(server.requests.size(), 5);
        QCOMPARE(prompter.infos, QStringList{QStringLiteral("下载完成")});
        QCOMPARE(w.findChild<QLabel *>(QStringLiteral("Label1"))->text(), QStringLiteral("下载完成"));
        for (const QString &f : files) {
            QFile saved(ExeDir() + f);
            QVERIFY(saved.open(QIODevice::ReadOnly));
            QCOMPARE(saved.readAll(), server.files.value(f));
        }
        // The engine is made executable after saving.
        QVERIFY(QFileInfo(ExeDir() + QStringLiteral("dupscan")).isExecutable());
        QFile a(ExeDir() + QStringLiteral("a.txt"));
        QVERIFY(a.open(QIODevice::ReadOnly));
        // a.txt holding "2\r\n" is written only after a full download; the failing rows expect it
        // absent.
        QCOMPARE(a.readAll(), QByteArray("2\r\n"));
        // The progress bar is reset to 0 after finishing.
        QCOMPARE(w.findChild<QProgressBar *>(QStringLiteral("pb"))->value(), 0);
        return;
    }
    // The file that fails is never saved, the download ends there, earlier files stay.
    QCOMPARE(prompter.infos.size(), 1);
    QVERIFY2(prompter.infos.first().startsWith(QStringLiteral("文件下载出错:EDigestError:") + wrongDigest), qPrintable(prompter.infos.first()));
    QVERIFY(!QFile::exists(ExeDir() + wrongDigest));
    // The download stops at the failed file: if it is at index 2 of downloadFiles, three requests
    // were made and files 0 and 1 must exist.
    const qsizetype failed = files.indexOf(wrongDigest);
    QCOMPARE(server.requests.size(), failed + 1);
    for (qsizetype i = 0; i < failed; ++i)
        QVERIFY(QFile::exists(ExeDir() + files.at(i)));
    QVERIFY(!QFile::exists(ExeDir() + QStringLiteral("a.txt")));
}

void TestSimilarWindows::downloadDeadServer()
{
    TempProgramDir dir;
    QVERIFY(dir.isValid());
    ScriptedPrompter prompter;
    // The silent server accepts but never answers, which ends by timeout with "服务器没有响应"; the other
    // server is destroyed before the click, so the connection is refused.
    for (bool silent : {true, false}) {
        prompter.clear();
        auto server = std::make_unique<FakeServer>(silent);
        const QString url = server->url();
        if (!silent)
            server.reset(); // nothing listens any more: the connection is refused
        WriteIni(QStringLiteral("cmp"), QStringLiteral("url"), url);
        Tfrmstartcmp w;
        // A 500 ms timeout keeps the silent case well under the 10 s bound checked below.
        w.downloader()->setTimeout(500);
        QElapsedTimer t;
        t.start();
        w.findChild<QPushButton *>(QStringLiteral("BitBtn6"))->click();
        QVERIFY(t.elapsed() < 10000);
        QCOMPARE(prompter.infos.size(), 1);
        QVERIFY2(prompter.infos.first().startsWith(QStringLiteral("文件下载出错:ENetworkError:")), qPrintable(prompter.infos.first()));
        if (silent)
            QVERIFY(prompter.infos.first().contains(QStringLiteral("服务器没有响应")));
        QVERIFY(buttonsEnabled(&w));
        // Nothing is saved when the first request fails.
        QVERIFY(!QFile::exists(ExeDir() + QStringLiteral("dupscan")));
    }
}

void TestSimilarWindows::downloadCannotDelete()
{
    TempProgramDir dir;
    QVERIFY(dir.isValid());
    ScriptedPrompter prompter;
    FakeServer server;
    server.files = engineFiles();
    // No digests are configured, but the download ends before any request is made.
    WriteIni(QStringLiteral("cmp"), QStringLiteral("url"), server.url());
    // Something that cannot be removed stands where lexicon.txt goes.
    QVERIFY(QDir().mkpath(ExeDir() + QStringLiteral("lexicon.txt/inner")));
    Tfrmstartcmp w;
    w.findChild<QPushButton *>(QStringLiteral("BitBtn6"))->click();
    // Old files are removed before the first request, so a lexicon.txt that cannot be deleted ends
    // the download with no request made.
    QCOMPARE(prompter.infos, QStringList{QStringLiteral("无法删除lexicon.txt，系统将自动定位到这个文件，请手工删除")});
    QVERIFY(server.requests.isEmpty());
    QVERIFY(buttonsEnabled(&w));
}

void TestSimilarWindows::startAndStop()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    const QString engine = ExeDir() + QStringLiteral("dupscan");
    // Test programs are built apart from the programs (build/tests beside build/bin).
    const QString bin = qEnvironmentVariable("LV_BIN_DIR", QCoreApplication::applicationDirPath());
    // The real engine program is used, so starting it launches an actual process that
    // runningEngine can find.
    QVERIFY(QFile::copy(bin + QStringLiteral("/dupscan"), engine));
    QFile f(engine);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    f.close();
    QString error;
    // A settings file with default Settings and empty word lists give the engine everything it
    // needs besides a matching digest.
    QVERIFY(CompareEngine::writeSettingsFile(ExeDir(), CompareEngine::Settings(), &error));
    for (const char *name : {"lexicon.txt", "skipwords.txt"}) {
        QFile list(ExeDir() + QLatin1String(name));
        QVERIFY(list.open(QIODevice::WriteOnly));
    }

    // A digest that does not match: the engine is not started.
    WriteIni(QStringLiteral("cmp"), QStringLiteral("dupscansha"), CompareEngine::sha256Hex("other"));
    Tfrmstartcmp w;
    w.show();
    auto *toggle = w.findChild<QPushButton *>(QStringLiteral("BitBtn1"));
    QCOMPARE(toggle->text(), QStringLiteral("系统开启"));
    // With a wrong digest the engine is refused with one message naming dupscan, and after 300 ms
    // no engine process runs.
    toggle->click();
    QCOMPARE(prompter.infos.size(), 1);
    QVERIFY(prompter.infos.first().contains(QStringLiteral("dupscan")));
    QTest::qWait(300);
    QCOMPARE(CompareEngine::runningEngine(ExeDir()), 0);

    // The digest is written in upper case; the engine still starts, so the comparison ignores
    // case.
    WriteIni(QStringLiteral("cmp"), QStringLiteral("dupscansha"), CompareEngine::sha256Hex(content).toUpper());
    toggle->click();
    QCOMPARE(toggle->text(), QStringLiteral("关闭比对"));
    // Starting may take a while, so the process is polled for up to 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(CompareEngine::runningEngine(ExeDir()) > 0, 10000);
    toggle->click();
    // After stopping, the label reads "开启比对", not the "系统开启" it began with, and no engine process
    // or b.txt is left.
    QCOMPARE(toggle->text(), QStringLiteral("开启比对"));
    QCOMPARE(CompareEngine::runningEngine(ExeDir()), 0);
    QVERIFY(!QFile::exists(ExeDir() + QStringLiteral("b.txt")));
}

QTEST_MAIN(TestSimilarWindows)
#include "tst_similarwindows.moc"
