/*
 * Checks the shared form helpers: exporting a table view to a CSV file, turning panel buttons on
 * and off, reading a skin's style sheet, and looking up a user's display name. Each test builds
 * its own widgets and, where files are involved, a temporary program folder, so no test depends on
 * another. The CSV test also replaces the prompter with a scripted one to read the messages the
 * export shows.
 */
#include "Fixtures.h"
#include "ScriptedPrompter.h"

#include "core/Clock.h"
#include "core/MainData.h"
#include "core/ProgramDir.h"
#include "core/Settings.h"
#include "core/TextCodec.h"
#include "core/forms/GuiSupport.h"

#include <QFile>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

using namespace lv;

class TestGuiSupport : public QObject
{
    Q_OBJECT

private slots:
    void exportGridCsv();
    void enableButtons();
    void skins_data();
    void skins();
    void userTrueName();
};

void TestGuiSupport::exportGridCsv()
{
    // A private program folder, so the export folder and the settings file are the test's own and
    // start empty.
    TempProgramDir dir;
    ScriptedPrompter prompter;
    // Two rows and three columns; cell (1,1) is never set and column 1 is hidden below, so the
    // missing cell never reaches the file.
    QStandardItemModel model(2, 3);
    model.setHorizontalHeaderLabels({QStringLiteral("姓名"), QStringLiteral("内部"), QStringLiteral("得分")});
    model.setItem(0, 0, new QStandardItem(QStringLiteral("张三")));
    model.setItem(0, 1, new QStandardItem(QStringLiteral("hidden")));
    // A cell that starts with "=" is written with a leading apostrophe, so a spreadsheet shows it
    // as text instead of running it as a formula.
    model.setItem(0, 2, new QStandardItem(QStringLiteral("=SUM(A1)")));
    // The comma inside this name makes the export put the whole cell in double quotes.
    model.setItem(1, 0, new QStandardItem(QStringLiteral("李,四")));
    model.setItem(1, 2, new QStandardItem(QStringLiteral("88.5")));
    QTableView grid;
    grid.setModel(&model);
    // Hidden columns are left out of the export, so the file has two columns, not three.
    grid.setColumnHidden(1, true);
    // The clock is fixed so the file name is known: two-digit year, month, day, hour, minute and
    // second, in that order, under exportxls.
    Clock::setFixed(QDateTime(QDate(2026, 12, 16), QTime(9, 8, 7)));
    QString path;
    // path starts empty and the export fills it with the file it wrote.
    QVERIFY(ExportGridCsv(&grid, path));
    QCOMPARE(path, ExeDir() + QStringLiteral("exportxls/261216090807.csv"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString expected = QStringLiteral("姓名,得分\r\n张三,'=SUM(A1)\r\n\"李,四\",88.5\r\n");
    // With no encoding set, the file is UTF-8 with a byte order mark, and lines end in CR LF.
    QCOMPARE(f.readAll(), QByteArray("\xEF\xBB\xBF") + expected.toUtf8());
    f.close();
    // The setting for programs that read only GBK.
    QVERIFY(WriteIni(QStringLiteral("export"), QStringLiteral("csvencoding"), QStringLiteral("GBK")));
    QVERIFY(ExportGridCsv(&grid, path));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // With GBK set, the same text is written in GBK with no byte order mark.
    QCOMPARE(f.readAll(), toGbk(expected));
    // Each export says where it wrote.
    QCOMPARE(prompter.infos, QStringList(2, ExportedMessage(path)));
    QString bad = QStringLiteral("/proc/no/such/place.csv");
    // Given a path it cannot write, the export returns false and the prompter's last message
    // starts with the error prefix.
    QVERIFY(!ExportGridCsv(&grid, bad));
    QVERIFY(prompter.lastInfo().startsWith(QStringLiteral("导出出错:")));
}

void TestGuiSupport::enableButtons()
{
    QWidget panel;
    auto *save = new QPushButton(&panel);
    save->setObjectName(QStringLiteral("BBsave"));
    auto *del = new QPushButton(&panel);
    del->setObjectName(QStringLiteral("BBdel"));
    QWidget inner(&panel);
    auto *nested = new QPushButton(&inner);
    // Only the button whose name ends in the excepted word stays enabled; the nested, unnamed
    // button is left as it was.
    EnableButtonsExcept(&panel, false, QStringLiteral("save"));
    QVERIFY(save->isEnabled());
    QVERIFY(!del->isEnabled());
    QVERIFY(nested->isEnabled());
    // Without an exception every named button is turned off, including the one kept above.
    EnableButtons(false, &panel);
    QVERIFY(!save->isEnabled());
}

void TestGuiSupport::skins_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("marker");
    // Marker is a colour that must appear in the sheet; an empty marker means the sheet must be
    // empty.
    QTest::addColumn<QByteArray>("content"); // a skin file written for the row; empty: the shipped one
    QTest::newRow("standard") << QStringLiteral("Windows.skn") << QStringLiteral("#0078d7") << QByteArray();
    QTest::newRow("apple") << QStringLiteral("MacOS2.skn") << QStringLiteral("#3b82f6") << QByteArray();
    QTest::newRow("ubuntu") << QStringLiteral("Ubuntu.skn") << QStringLiteral("#e95420") << QByteArray();
    // A name that leads out of the skin folder gives an empty sheet, even though the file exists.
    QTest::newRow("outside the skin folder") << QStringLiteral("../sys.ini") << QString() << QByteArray();
    // A skin of an earlier release fixed the font; the desktop's font and the account's size win.
    QTest::newRow("earlier skin with a font") << QStringLiteral("old.skn") << QStringLiteral("#123456")
        << QByteArray("QWidget { font-family: \"WenQuanYi Zen Hei\", sans-serif; font-size: 10pt; color: #123456; }\n"
                      "QLabel#title { font-size:18pt }\n");
}

void TestGuiSupport::skins()
{
    QFETCH(QString, name);
    QFETCH(QString, marker);
    QFETCH(QByteArray, content);
    TempProgramDir dir;
    // Only the row with its own content writes a skin; the others read the skins the program
    // folder already has.
    if (!content.isEmpty()) {
        QFile skin(ExeDir() + QStringLiteral("skin/") + name);
        QVERIFY(skin.open(QIODevice::WriteOnly));
        skin.write(content);
    }
    WriteIni(QStringLiteral("style"), QStringLiteral("style"), name);
    const QString sheet = skinStyleSheet();
    if (marker.isEmpty())
        QVERIFY(sheet.isEmpty());
    else
        QVERIFY(sheet.contains(marker));
    // For every row, font rules are taken out of the sheet while the other rules, such as the
    // colour, stay.
    QVERIFY2(!sheet.contains(QStringLiteral("font-family")) && !sheet.contains(QStringLiteral("font-size")), qPrintable(sheet));
}

void TestGuiSupport::userTrueName()
{
    // Needs a test bank; without one the test is skipped.
    TestBank bank;
    BANK_OR_SKIP(bank);
    const QString id = MainData().scalar(QStringLiteral("select id from kx_user where name='admin'")).toString();
    QCOMPARE(UserTrueName(id), QStringLiteral("系统管理员"));
    // An id that matches no user gives an empty string, not an error.
    QCOMPARE(UserTrueName(QStringLiteral("nobody")), QString());
}

QTEST_MAIN(TestGuiSupport)
#include "tst_guisupport.moc"
