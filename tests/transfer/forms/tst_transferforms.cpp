/*
 * Drives the question bank's transfer forms through their widgets, as a teacher would: local
 * backup, Moodle export and import, the GIFT/Aiken import preview, merging another school's bank,
 * full import, and making and re-importing a teacher's offline package. Each test builds a
 * TestBank, skips when that engine is unavailable, opens one form by its registered name and
 * clicks its buttons by object name. A ScriptedPrompter records the messages the forms show and
 * hands them the file names and answers queued with nextFile and answer. Modal dialogs are handled
 * by a callback set with onModal before the click that opens them, and a fixed Clock makes
 * time-stamped file names predictable.
 */
#include "Fixtures.h"
#include "FormDriver.h"
#include "ModalAnswer.h"
#include "ScriptedPrompter.h"

#include "bank/CatalogTree.h"
#include "core/BankSetup.h"
#include "core/Clock.h"
#include "core/Common.h"
#include "core/MainData.h"
#include "core/forms/ModuleRegistry.h"
#include "transfer/BankBackup.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTimer>
#include <QAction>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>

#include <memory>

using namespace lv;

namespace {

// Registers every module before asking the registry, so any test can open a form first. The widget
// gets no parent, so the returned pointer owns it and the form goes when the test returns; an
// unknown name yields null, which callers check with QVERIFY(w).
std::unique_ptr<QWidget> openModule(const QString &name)
{
    registerAllModules();
    std::unique_ptr<QWidget> w(ModuleRegistry::create(name, nullptr));
    if (w)
        w->show();
    return w;
}

// Finds the button by object name and checks it exists and is enabled before clicking, so a
// missing or greyed button fails with its name as the message instead of the click doing nothing.
void clickButton(QWidget *w, const char *name)
{
    auto *b = w->findChild<QPushButton *>(QString::fromLatin1(name));
    QVERIFY2(b, name);
    QVERIFY2(b->isEnabled(), name);
    QTest::mouseClick(b, Qt::LeftButton);
}

// Another school's bank: catalogs A and B with two single-choice questions each.
QString otherBank(const QString &dir)
{
    // Only catalogs and questions are inserted here; the kind id is looked up from the file's own
    // kind table by its caption.
    OtherBankFile file(dir + QStringLiteral("other.sqlite"));
    file.exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel) values('CA','','甲','0001','0'),('CB','','乙','0002','0')"));
    const QString kind = file.kindId(QStringLiteral("单选题"));
    // The catalog follows from comparing the gid with "G3": G1 and G2 go to CA, G3 and G4 to CB,
    // so each catalog holds two questions.
    for (const char *g : {"G1", "G2", "G3", "G4"})
        file.exec(QStringLiteral("insert into kx_question(gid,catalogid,kind,title,sta,count1) values(?,?,?,?,'0',0)"),
                  {QString::fromLatin1(g), QString::fromLatin1(g) < QStringLiteral("G3") ? QStringLiteral("CA") : QStringLiteral("CB"),
                   kind, QStringLiteral("外校题") + QString::fromLatin1(g)});
    // Returned so the caller can queue it with nextFile for the form's open dialog.
    return file.path();
}

} // namespace

class TestTransferForms : public QObject
{
    Q_OBJECT

private slots:
    void backupLocal();
    void moodleButtons();
    void importPreview_data();
    void importPreview();
    void largePreview();
    void importMerge();
    void importFullAndRefused();
    void packageMakeAndImport();
    void importMergeStoppedOrClosed_data();
    void importMergeStoppedOrClosed();
    void backupWindowClosedWhileRunning_data();
    void backupWindowClosedWhileRunning();
};

void TestTransferForms::backupLocal()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    // The clock fixed at 2024-01-31 14:05:09 names the backup 20240131140509.sqlite under the
    // bank's db folder, which the check below expects.
    Clock::setFixed(QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9)));
    auto w = openModule(QStringLiteral("tfrmbackup"));
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("题库备份"));
    clickButton(w.get(), "BitBtn1");
    // Comparing whole lists also proves the backup showed no other message.
    QCOMPARE(prompter.infos, QStringList{QStringLiteral("备份成功,系统将自动定位到备份文件")});
    QVERIFY(QFileInfo::exists(bank.dir().path() + QStringLiteral("db/20240131140509.sqlite")));
    // The bank still answers after the backup.
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_user")).toInt(), 1);
}

void TestTransferForms::moodleButtons()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    // An empty parent makes 数学 a top catalog; the returned id is bound as the questions'
    // catalogid.
    const QString c = CatalogTree::addNode(QString(), QStringLiteral("数学"));
    for (int i = 0; i < 3; ++i)
        MainData().exec(QStringLiteral("insert into kx_question(gid,catalogid,kind,qlevel,title,question,adx,sta,count1,lrsj) "
                                       "values(:g,:c,:k,'1',:t,:q,'B','0',0,:d)"),
                        {{QStringLiteral("g"), NewId()},
                         {QStringLiteral("c"), c},
                         {QStringLiteral("k"), MainData().KindIds.at(0)},
                         {QStringLiteral("t"), QStringLiteral("题%1").arg(i)},
                         {QStringLiteral("q"), QStringLiteral("<p>题%1</p>").arg(i).toUtf8()},
                         {QStringLiteral("d"), QDateTime(QDate(2024, 1, 1 + i), QTime(8, 0))}});
    auto w = openModule(QStringLiteral("Tfrmquestionbrow"));
    QVERIFY(w);
    auto *grid = w->findChild<QTableView *>(QStringLiteral("DBGridEh1"));
    // The browse grid must list all three inserted questions before anything is exported.
    QCOMPARE(grid->model()->rowCount(), 3);
    const QString path = bank.dir().path() + QStringLiteral("exportxls/out.xml");
    // Queues the path the save dialog returns, so the export writes exportxls/out.xml.
    prompter.nextFile(path);
    clickButton(w.get(), "BBmoodleexport");
    // The message says where the file went.
    QCOMPARE(prompter.lastInfo(), QStringLiteral("导出完成，共导出 3 道题\n文件：") + path);
    QVERIFY(QFileInfo(path).size() > 0);
    MainData().exec(QStringLiteral("delete from kx_question"));
    prompter.nextFile(path);
    // Set before the click: the import preview is modal and the click below does not return until
    // it closes, so this callback is what presses BBimport inside it.
    onModal([](QWidget *preview) { click(preview, QStringLiteral("BBimport")); });
    clickButton(w.get(), "BBmoodleimport");
    QCOMPARE(prompter.lastInfo(), QStringLiteral("导入完成，共导入 3 道题"));
    // The list shows what came in.
    QCOMPARE(grid->model()->rowCount(), 3);
    // Cancelling the dialog does nothing.
    prompter.clear();
    // prompter.clear just above emptied infos, so an empty list shows this click added no message.
    clickButton(w.get(), "BBmoodleimport");
    QVERIFY(prompter.infos.isEmpty());
}

void TestTransferForms::importPreview_data()
{
    // Four rows: cancel and confirm on each of sqlite and postgres.
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("confirm");
    for (const QString &engine : {QStringLiteral("sqlite"), QStringLiteral("postgres")}) {
        QTest::addRow("cancel %s", qPrintable(engine)) << engine << false;
        QTest::addRow("confirm %s", qPrintable(engine)) << engine << true;
    }
}

// 导入GIFT/Aiken shows the file's questions before storing any: the one the bank cannot keep is
// marked and cannot be ticked, the one kept in part says what it loses. Cancel stores nothing;
// confirm stores the ticked questions under the catalog chosen in the preview.
void TestTransferForms::importPreview()
{
    QFETCH(QString, engine);
    QFETCH(bool, confirm);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    const QString chosen = CatalogTree::addNode(QString(), QStringLiteral("高一"));
    CatalogTree::RenumberCatalog();
    const QString path = bank.dir().path() + QStringLiteral("questions.gift");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Rows follow the file's order: 甲 has one right and one wrong answer, so its answer reads A; 乙
    // has two right answers and is marked incomplete; 丙 is a matching question, marked as not
    // importable; 丁's {T} reads 对. All four sit under the file's category 代数.
    file.write("$CATEGORY: 代数\n\n::甲:: 1+1=? {=2 ~3}\n\n::乙:: 首都 {=北京 =Beijing}\n\n"
               "::丙:: 配对 { =cat -> cat food =dog -> dog food }\n\n::丁:: 地球是圆的 {T}\n");
    file.close();
    auto w = openModule(QStringLiteral("Tfrmquestionbrow"));
    QVERIFY(w);
    // Counts rows through the form's own connection, so what the checks see is what the form
    // stored.
    const auto count = [](const char *table) {
        return MainData().scalar(QStringLiteral("select count(*) from ") + QLatin1String(table)).toInt();
    };
    bool previewed = false;
    prompter.nextFile(path);
    // Column 0 holds the tick, 2 the title, 3 the answer, 4 the catalog path and 5 the note on
    // what is lost.
    const auto review = [&](QWidget *dialog) {
        QAbstractItemModel *m = child<QTableView>(dialog, QStringLiteral("previewGrid"))->model();
        QCOMPARE(m->rowCount(), 4);
        const auto cell = [m](int row, int column) { return m->index(row, column).data().toString(); };
        QCOMPARE(cell(0, 2), QStringLiteral("甲"));
        QVERIFY(m->index(1, 2).data(Qt::ToolTipRole).toString().contains(QStringLiteral("首都")));
        QCOMPARE(cell(0, 3), QStringLiteral("A"));
        QCOMPARE(cell(3, 3), QStringLiteral("对"));
        QVERIFY2(cell(1, 5).startsWith(QStringLiteral("不完整：")), qPrintable(cell(1, 5)));
        QVERIFY2(cell(2, 5).startsWith(QStringLiteral("不导入：")), qPrintable(cell(2, 5)));
        QVERIFY(cell(3, 5).isEmpty());
        // The not-importable row starts unticked and carries no checkable flag, so neither BBall
        // nor the keyboard can tick it.
        QCOMPARE(m->index(2, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QVERIFY(!(m->flags(m->index(2, 0)) & Qt::ItemIsUserCheckable));
        QCOMPARE(m->index(1, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        // The list shows every catalog, so no catalog is chosen yet: the file's category is a top one.
        QCOMPARE(cell(0, 4), QStringLiteral("代数"));
        auto *catalog = child<QComboBox>(dialog, QStringLiteral("CBcatalog"));
        // Choosing 高一 prefixes every importable row's path, 代数 becoming 高一 / 代数; the refused row
        // keeps an empty path.
        catalog->setCurrentIndex(catalog->findData(chosen));
        QCOMPARE(cell(0, 4), QStringLiteral("高一 / 代数"));
        QVERIFY(cell(2, 4).isEmpty());
        // Nothing ticked is refused with a message and the preview stays.
        click(dialog, QStringLiteral("BBnone"));
        click(dialog, QStringLiteral("BBimport"));
        QCOMPARE(prompter.lastInfo(), QStringLiteral("没有选中要导入的题目"));
        QVERIFY(dialog->isVisible());
        click(dialog, QStringLiteral("BBall"));
        // The teacher unticks the first question from the keyboard; the one left out stays unticked.
        auto *grid = child<QTableView>(dialog, QStringLiteral("previewGrid"));
        // After BBall, Space unticks row 0; on row 2 it changes nothing because that row cannot be
        // ticked. That leaves rows 1 and 3 ticked, hence 选中 2 道 in the label.
        for (int row : {0, 2}) {
            grid->setCurrentIndex(m->index(row, 0));
            QTest::keyClick(grid, Qt::Key_Space);
            QCOMPARE(m->index(row, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        }
        QCOMPARE(child<QLabel>(dialog, QStringLiteral("lblcount"))->text(), QStringLiteral("共 4 道题，选中 2 道；1 道题无法导入（灰色）"));
        // The preview has stored nothing while it is open.
        QCOMPARE(count("kx_question"), 0);
        previewed = true;
        prompter.clear();
        // The report that follows is not saved.
        prompter.answer({mrCancel});
        // Cancel closes the preview with nothing stored; import stores rows 1 and 3.
        click(dialog, confirm ? QStringLiteral("BBimport") : QStringLiteral("BBcancel"));
    };
    onModal([&](QWidget *dialog) {
        review(dialog);
        // A failed check leaves the preview open: close it so that the suite goes on.
        if (dialog->isVisible())
            qobject_cast<QDialog *>(dialog)->reject();
    });
    clickButton(w.get(), "BBtextimport");
    // Fails the test if the preview never opened and review never ran.
    QVERIFY(previewed);
    if (!confirm) {
        QVERIFY(prompter.messages.isEmpty());
        QCOMPARE(count("kx_question"), 0);
        // The one catalog is 高一 made above: cancelling created no 代数 catalog either.
        QCOMPARE(count("kx_catalog"), 1);
        // A file without questions is said so, without a preview.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("\n\n");
        file.close();
        prompter.nextFile(path);
        clickButton(w.get(), "BBtextimport");
        QCOMPARE(prompter.messages, QStringList{QStringLiteral("文件中没有题目")});
        return;
    }
    // The report is asked as a question, answered with the queued mrCancel; its text counts 2
    // stored, 1 the bank cannot keep and 1 unticked.
    QCOMPARE(prompter.questions.size(), 1);
    QVERIFY2(prompter.questions.first().startsWith(QStringLiteral("导入完成，共导入 2 道题；1 道题本题库无法保存，未导入；1 道题未选中，未导入")),
             qPrintable(prompter.questions.first()));
    // The join proves each stored question sits under a new 代数 catalog whose parent is the chosen
    // 高一.
    QSqlQuery q = MainData().query(QStringLiteral("select q.title, c.caption, c.pid from kx_question q join kx_catalog c on c.id=q.catalogid order by q.title"));
    QStringList stored;
    while (q.next()) {
        stored << q.value(0).toString();
        QCOMPARE(q.value(1).toString(), QStringLiteral("代数"));
        QCOMPARE(q.value(2).toString(), chosen);
    }
    // Only 乙 and 丁, the two rows left ticked, were stored.
    QCOMPARE(stored, (QStringList{QStringLiteral("丁"), QStringLiteral("乙")}));
}

// A file of thousands of questions is one view over one model: the preview has as many widgets
// for it as for a file of one question.
void TestTransferForms::largePreview()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    const QString path = bank.dir().path() + QStringLiteral("large.gift");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const int questions = 5000;
    for (int i = 0; i < questions; ++i)
        file.write(QStringLiteral("::第%1题:: %1+1=? {=%2 ~%1}\n\n").arg(i).arg(i + 1).toUtf8());
    file.close();
    auto w = openModule(QStringLiteral("Tfrmquestionbrow"));
    QVERIFY(w);
    int rows = 0;
    qsizetype widgets = 0;
    bool cellWidget = true;
    prompter.nextFile(path);
    onModal([&](QWidget *dialog) {
        auto *grid = child<QTableView>(dialog, QStringLiteral("previewGrid"));
        // Scrolling to the end makes the view lay out its last rows, so a row widget there would
        // exist if rows were built as widgets.
        grid->scrollToBottom();
        rows = grid->model()->rowCount();
        widgets = dialog->findChildren<QWidget *>().size();
        cellWidget = grid->indexWidget(grid->model()->index(rows - 1, 0)) != nullptr;
        click(dialog, QStringLiteral("BBcancel"));
    });
    clickButton(w.get(), "BBtextimport");
    QCOMPARE(rows, questions);
    QVERIFY(!cellWidget);
    // Fewer than 100 widgets in the whole dialog, with no index widget on the last row, means the
    // 5000 rows are painted from the model.
    QVERIFY2(widgets < 100, qPrintable(QString::number(widgets)));
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_question")).toInt(), 0);
}

void TestTransferForms::importMerge()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    CatalogTree::addNode(QString(), QStringLiteral("本校"));
    CatalogTree::RenumberCatalog();
    auto w = openModule(QStringLiteral("Tfrmimport"));
    QVERIFY(w);
    // The merge button stays disabled until a file has been opened.
    QVERIFY(!w->findChild<QPushButton *>(QStringLiteral("BitBtn3"))->isEnabled());
    prompter.nextFile(otherBank(bank.dir().path()));
    clickButton(w.get(), "BitBtn1");
    auto *preview = w->findChild<QTableView *>(QStringLiteral("DBGridEh2"));
    QCOMPARE(preview->model()->rowCount(), 4);
    QCOMPARE(w->findChild<QLabel *>(QStringLiteral("lblcount"))->text(), QStringLiteral("共 4 条"));
    // Only the second catalog's questions.
    preview->setCurrentIndex(preview->model()->index(3, 0));
    // N1, triggered with the fourth row current, narrows the preview to that row's catalog, from 4
    // rows to 2.
    w->findChild<QAction *>(QStringLiteral("N1"))->trigger();
    QCOMPARE(preview->model()->rowCount(), 2);
    auto *catalogs = w->findChild<QTableView *>(QStringLiteral("DBGridEh1"));
    // Row 0 of the bank's catalog grid is 本校, the target of the merge.
    catalogs->setCurrentIndex(catalogs->model()->index(0, 0));
    clickButton(w.get(), "BitBtn3");
    // Three identical confirmations are asked before the merge runs.
    QCOMPARE(prompter.questions, QStringList(3, QStringLiteral("确实要导入数据到类目本校")));
    QCOMPARE(prompter.lastInfo(), QStringLiteral("导入完成：新增 2 道题。"));
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_question")).toInt(), 2);
    // The progress bar ends at the number of questions merged, 2.
    QCOMPARE(w->findChild<QProgressBar *>(QStringLiteral("pb"))->value(), 2);
    // The file is closed: the preview stays empty until one is chosen again.
    QCOMPARE(preview->model()->rowCount(), 0);
    QVERIFY(!w->findChild<QPushButton *>(QStringLiteral("BitBtn3"))->isEnabled());
}

void TestTransferForms::importFullAndRefused()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    auto w = openModule(QStringLiteral("Tfrmimport"));
    QVERIFY(w);
    const QString broken = bank.dir().path() + QStringLiteral("broken.sqlite");
    QFile f(broken);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' is not an SQLite file, so opening it must be refused with a message.
    f.write(QByteArray(4096, 'x'));
    f.close();
    prompter.nextFile(broken);
    clickButton(w.get(), "BitBtn1");
    QVERIFY2(prompter.lastInfo().contains(QStringLiteral("不是有效的题库文件")), qPrintable(prompter.lastInfo()));
    // After a refused file the import button stays disabled.
    QVERIFY(!w->findChild<QPushButton *>(QStringLiteral("BitBtn2"))->isEnabled());

    prompter.nextFile(otherBank(bank.dir().path()));
    clickButton(w.get(), "BitBtn1");
    // Declining the third question leaves the bank as it was.
    prompter.clear();
    // Answers the three confirmations in turn; the third is declined.
    prompter.answer({mrOk, mrOk, mrCancel});
    clickButton(w.get(), "BitBtn2");
    QCOMPARE(prompter.questions.size(), 3);
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_question")).toInt(), 0);
    // The second click, with no declined answer, imports all four questions and clears the file
    // name label.
    clickButton(w.get(), "BitBtn2");
    QCOMPARE(prompter.lastInfo(), QStringLiteral("导入成功"));
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_question")).toInt(), 4);
    QCOMPARE(w->findChild<QLabel *>(QStringLiteral("lbl"))->text(), QStringLiteral("导入完成"));
    QVERIFY(w->findChild<QLabel *>(QStringLiteral("lblfilename"))->text().isEmpty());
}

void TestTransferForms::packageMakeAndImport()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    QString error;
    // Makes another local bank at temple/db/db.sqlite besides the test bank; on failure the reason
    // is written to error.
    QVERIFY(BankSetup::createLocalBank(bank.dir().path() + QStringLiteral("temple/db/db.sqlite"), QStringLiteral("x"), &error));
    MainData().exec(QStringLiteral("insert into kx_teacher(id,teachername) values('T1','王老师')"));
    const QString top = CatalogTree::addNode(QString(), QStringLiteral("数学"));
    CatalogTree::addNode(top, QStringLiteral("代数"));
    CatalogTree::addNode(QString(), QStringLiteral("语文"));
    CatalogTree::RenumberCatalog();
    auto w = openModule(QStringLiteral("Tfrmexpgen"));
    QVERIFY(w);
    clickButton(w.get(), "BitBtn1");
    // With nothing ticked the form asks for a range and makes no package.
    QCOMPARE(prompter.lastInfo(), QStringLiteral("请选择出题范围"));
    // Ticking 数学 ticks 代数 below it, not 语文.
    auto *list = w->findChild<QListWidget *>(QStringLiteral("lv"));
    QCOMPARE(list->count(), 3);
    const auto item = [list](const QString &caption) {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text().trimmed() == caption)
                return list->item(i);
        return static_cast<QListWidgetItem *>(nullptr);
    };
    // Ticking a parent ticks its children in the list; a sibling top catalog is left alone.
    item(QStringLiteral("数学"))->setCheckState(Qt::Checked);
    QCOMPARE(item(QStringLiteral("代数"))->checkState(), Qt::Checked);
    QCOMPARE(item(QStringLiteral("语文"))->checkState(), Qt::Unchecked);
    // The fixed clock puts the package in exp/ under the teacher's name plus 20240131140509.
    Clock::setFixed(QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9)));
    clickButton(w.get(), "BitBtn1");
    QCOMPARE(prompter.lastInfo(), QStringLiteral("制作成功，系统将定位到制作成功的目录"));
    QCOMPARE(w->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))->toPlainText(),
             QStringLiteral("创建新目录\n复制文件\n初始化数据\n制作成功"));
    const QString packageBank = bank.dir().path() + QStringLiteral("exp/王老师20240131140509/db/db.sqlite");
    QVERIFY(QFileInfo::exists(packageBank));

    // A teacher works with the package; his three questions come back.
    {
        // A separate named connection stands for the teacher's program writing three questions
        // with iscompare=1 into the package's bank.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("teacher"));
        db.setDatabaseName(packageBank);
        QVERIFY(db.open());
        for (const char *g : {"P1", "P2", "P3"})
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("insert into kx_question(gid,catalogid,title,iscompare) values('%1','C','离线题',1)")
                                           .arg(QString::fromLatin1(g))));
        db.close();
    }
    // Removed only after the block has destroyed the QSqlDatabase handle; Qt warns and keeps the
    // connection if a handle is still alive.
    QSqlDatabase::removeDatabase(QStringLiteral("teacher"));
    // Reassigning destroys the package form before the import form opens.
    w = openModule(QStringLiteral("Tfrmexpimport"));
    prompter.nextFile(packageBank);
    clickButton(w.get(), "BitBtn1");
    clickButton(w.get(), "BitBtn2");
    QCOMPARE(w->findChild<QLabel *>(QStringLiteral("lbl"))->text(), QStringLiteral("正在处理第3条，共3条"));
    // All three offline questions come back, stored with iscompare reset to 0.
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_question where iscompare=0")).toInt(), 3);
    // The second time the first duplicate ends it, and names its gid.
    prompter.clear();
    // Importing the same package again meets P1 first; the run stops there and the count stays at
    // 3.
    clickButton(w.get(), "BitBtn2");
    QCOMPARE(prompter.infos.size(), 2);
    QVERIFY(prompter.infos.at(0).startsWith(QStringLiteral("导入出错:")));
    QCOMPARE(prompter.infos.at(1), QStringLiteral("P1"));
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_question")).toInt(), 3);
}

void TestTransferForms::importMergeStoppedOrClosed_data()
{
    // Four rows: the stop button and the window close, on sqlite and on postgres.
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("close");
    for (const QString &engine : {QStringLiteral("sqlite"), QStringLiteral("postgres")}) {
        QTest::addRow("停止 %s", qPrintable(engine)) << engine << false;
        QTest::addRow("window closed %s", qPrintable(engine)) << engine << true;
    }
}

// Stopping the merge, or closing its window, ends it after the questions in hand: those are kept
// and counted, the rest of the file stays out, and a closed window goes only once it is over.
void TestTransferForms::importMergeStoppedOrClosed()
{
    QFETCH(QString, engine);
    QFETCH(bool, close);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    CatalogTree::addNode(QString(), QStringLiteral("本校"));
    CatalogTree::RenumberCatalog();
    auto w = openModule(QStringLiteral("Tfrmimport"));
    QVERIFY(w);
    prompter.nextFile(otherBank(bank.dir().path()));
    clickButton(w.get(), "BitBtn1");
    auto *catalogs = child<QTableView>(w.get(), QStringLiteral("DBGridEh1"));
    catalogs->setCurrentIndex(catalogs->model()->index(0, 0));
    auto *stop = child<QPushButton>(w.get(), QStringLiteral("BitBtn4"));
    auto *choose = child<QPushButton>(w.get(), QStringLiteral("BitBtn1"));
    // Starts true so that the check below proves close() returned false while the merge ran.
    bool closed = true;
    bool chooseWasDisabled = false;
    // The zero timer fires only once the merge started by the click below processes events, so it
    // acts in the middle of the run and first records that the choose button is disabled.
    QTimer::singleShot(0, w.get(), [&] {
        chooseWasDisabled = !choose->isEnabled();
        if (close)
            closed = w->close();
        else
            QTest::mouseClick(stop, Qt::LeftButton);
    });
    clickButton(w.get(), "BitBtn3");
    QVERIFY(chooseWasDisabled);
    // Stopping or closing ends the merge after one question: it is kept and counted, the other
    // stays out.
    QCOMPARE(prompter.lastInfo(), QStringLiteral("导入已停止，已导入 1 条"));
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_question")).toInt(), 1);
    QVERIFY(!stop->isEnabled());
    QVERIFY(choose->isEnabled());
    if (close) {
        QVERIFY(!closed);
        // A refused close does not drop the request: the window hides once the merge is over.
        QTRY_VERIFY(!w->isVisible());
    } else {
        QVERIFY(w->isVisible());
    }
}

void TestTransferForms::backupWindowClosedWhileRunning_data()
{
    // One row per engine that TestBank can provide.
    addEngineRows();
}

// A backup runs on a worker. Closed meanwhile, the window waits for it: the local copy, which
// takes moments, is made whole; pg_dump is stopped and leaves no file. The window goes once the
// teacher has read how it ended, and the bank still answers.
void TestTransferForms::backupWindowClosedWhileRunning()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    Clock::setFixed(QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9)));
    auto w = openModule(QStringLiteral("tfrmbackup"));
    QVERIFY(w);
    bool closed = true;
    // Same zero-timer pattern: the close is tried while the backup started by the click below is
    // running.
    QTimer::singleShot(0, w.get(), [&] { closed = w->close(); });
    clickButton(w.get(), "BitBtn1");
    QVERIFY(!closed);
    auto *hint = child<QLabel>(w.get(), QStringLiteral("lblhint"));
    if (engine == QStringLiteral("sqlite")) {
        QCOMPARE(prompter.infos, QStringList{QStringLiteral("备份成功,系统将自动定位到备份文件")});
        const QString file = bank.dir().path() + QStringLiteral("db/20240131140509.sqlite");
        QCOMPARE(hint->text(), file);
        // The local copy is finished despite the close and passes the integrity check.
        QCOMPARE(BankBackup::integrityOf(file), QStringLiteral("ok"));
    } else {
        QCOMPARE(hint->text(), QStringLiteral("备份已停止"));
        // The stopped dump leaves no file starting with kx in the db folder.
        QCOMPARE(QDir(bank.dir().path() + QStringLiteral("db")).entryList({QStringLiteral("kx*")}), QStringList());
    }
    // The window goes only after the outcome has been shown.
    QTRY_VERIFY(!w->isVisible());
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_user")).toInt(), 1);
}

// QTEST_MAIN builds a full application, needed because these tests create and click widgets.
QTEST_MAIN(TestTransferForms)
#include "tst_transferforms.moc"
