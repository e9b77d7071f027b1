/*
 * Drives the key-question paper form (Tfrmexamkey) through its named widgets against a seeded
 * question bank. The tests cover searching and filtering the bank grid, choosing questions into
 * the chosen grid, generating the paper and answer documents, refusing bad input, and exporting
 * .doc and PDF files. Each test opens a TestBank and skips when it is unavailable, then installs a
 * ScriptedPrompter that records every info message. It seeds catalogs, questions and similarity
 * pairs before building the form, so the form's constructor already sees the data. Grid content is
 * read as text from column 0.
 */
#include "Fixtures.h"
#include "FormDriver.h"
#include "ModalAnswer.h"
#include "ScriptedPrompter.h"

#include "core/Clock.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"
#include "core/documents/RichDocument.h"
#include "core/forms/ModuleRegistry.h"
#include "papers/forms/Tfrmexamkey.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextEdit>

#include <memory>

using namespace lv;

namespace {

// Turns plain text into the stored rich-document bytes used by the stem, answer and analysis
// columns.
QByteArray storedText(const QString &text)
{
    QTextDocument doc;
    doc.setPlainText(text);
    return RichDocument::toStored(doc);
}

// A question of the kind at kindPos (0 单选题 ... 4 问答题), compared unless said otherwise.
void addQuestion(const QString &gid, int kindPos, int day, const QString &catalog = QStringLiteral("M"), int iscompare = 0)
{
    // The title is 题 plus the gid, which is what both grids show and what choose() looks up; the
    // stem appends 的题干, so paper lines read like 1、题A的题干.
    const QString title = QStringLiteral("题") + gid;
    // Every question stores adx 'B', answer 答<gid> and analysis 析<gid>; the expected keys later
    // show B for 题B but 答W for the 问答题 W. lrsj is 9:00 on the given May day, so a larger day is
    // newer and sorts first.
    MainData().exec(QStringLiteral("insert into kx_question(gid,catalogid,kind,qlevel,title,question,adx,apd,awb,\"analyse\","
                                   "iscompare,sta,approvenum,count1,lrsj) "
                                   "values(:g,:c,:k,'1',:t,:q,'B','对',:awb,:an,:cmp,'0','0',0,:d)"),
                    {{QStringLiteral("g"), gid},
                     {QStringLiteral("c"), catalog},
                     {QStringLiteral("k"), MainData().KindIds.at(kindPos)},
                     {QStringLiteral("t"), title},
                     {QStringLiteral("q"), storedText(title + QStringLiteral("的题干"))},
                     {QStringLiteral("awb"), storedText(QStringLiteral("答") + gid)},
                     {QStringLiteral("an"), storedText(QStringLiteral("析") + gid)},
                     {QStringLiteral("cmp"), iscompare},
                     {QStringLiteral("d"), QDateTime(QDate(2024, 5, day), QTime(9, 0))}});
}

// Each pair gets a fresh id; xsd is stored per mille, so 900 is the 90 % pair.
void addPair(const QString &a, const QString &b, int xsd)
{
    MainData().exec(QStringLiteral("insert into kx_qcm(gid,gida,gidb,xsd,lrsj) values(:id,:a,:b,:x,'2024-06-01 08:00:00')"),
                    {{QStringLiteral("id"), NewId()}, {QStringLiteral("a"), a}, {QStringLiteral("b"), b}, {QStringLiteral("x"), xsd}});
}

// Catalogs M (with M1 below it) and N; questions A, B (single choice), W (fuzzy text), P1-P3 and
// C in N; X waits for comparison. Pairs: (A,P1) 90 %, (P2,A) 70 %, (B,P3) 60 %, (B,P4) 50 %.
void seed()
{
    // The bh codes nest M1 under M, because 00010001 extends 0001.
    MainData().exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel,isselect) values('M','','数学','0001','0',' '),"
                                   "('M1','M','代数','00010001','1',' '),('N','','语文','0002','0',' ')"));
    // A sits in M1, so a search on catalog M still finds it.
    addQuestion(QStringLiteral("A"), 0, 1, QStringLiteral("M1"));
    addQuestion(QStringLiteral("B"), 0, 2);
    addQuestion(QStringLiteral("W"), 4, 3);
    addQuestion(QStringLiteral("P1"), 2, 4);
    addQuestion(QStringLiteral("P2"), 0, 5);
    addQuestion(QStringLiteral("P3"), 0, 6);
    addQuestion(QStringLiteral("C"), 0, 7, QStringLiteral("N"));
    // X is the only question with iscompare 1, and it never shows in the bank grid.
    addQuestion(QStringLiteral("X"), 0, 8, QStringLiteral("M"), 1);
    addPair(QStringLiteral("A"), QStringLiteral("P1"), 900);
    addPair(QStringLiteral("P2"), QStringLiteral("A"), 700);
    addPair(QStringLiteral("B"), QStringLiteral("P3"), 600);
    // P4 is never added as a question, so this pair names a gid with no row.
    addPair(QStringLiteral("B"), QStringLiteral("P4"), 500);
}

// Collects column 0 of every row, which is the title in both grids.
QStringList column(QTableView *grid)
{
    QStringList out;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        out << grid->model()->index(r, 0).data().toString();
    return out;
}

// Chooses the bank rows with these titles through 添加.
void choose(Tfrmexamkey &form, const QStringList &titles)
{
    // Each title is looked up afresh in the bank grid, its row made current and N1 (添加) triggered.
    // A missing title fails the test and returns from this helper only.
    auto *grid = child<QTableView>(&form, "cxGrid1");
    for (const QString &t : titles) {
        const int row = int(column(grid).indexOf(t));
        QVERIFY2(row >= 0, qPrintable(t));
        grid->setCurrentIndex(grid->model()->index(row, 0));
        child<QAction>(&form, "N1")->trigger();
    }
}

// A trailing line break shows as a final empty string, which every expected list ends with.
QStringList blocks(QTextEdit *editor)
{
    return RichDocument::plainText(*editor->document()).split(u'\n');
}

} // namespace

// The _data slots give engine rows; refusals, exportFiles and openedFromTheMenu use the default
// TestBank.
class TestKeyTrainingForm : public QObject
{
    Q_OBJECT

private slots:
    void searchAndChoose_data() { addEngineRows(); }
    void searchAndChoose();
    void generation_data();
    void generation();
    void refusals();
    void exportFiles_data();
    void exportFiles();
    void openedFromTheMenu();
};

// Runs once per engine row, checking each search filter and then the 添加 / 删除 actions on the chosen
// list.
void TestKeyTrainingForm::searchAndChoose()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    seed();
    // With U1 current, BitBtn4 later lists exactly U1's two history questions, C and B, while A,
    // which only U2 answered, is left out.
    CurrentUser.Id = QStringLiteral("U1");
    MainData().exec(QStringLiteral("insert into kx_question_his(gid,qgid,lrr,isright) values('H1','B','U1','错误'),"
                                   "('H2','C','U1','正确'),('H3','A','U2','错误')"));
    Tfrmexamkey form;
    auto *grid = child<QTableView>(&form, "cxGrid1");
    auto *footer = child<QLabel>(&form, "lblcount");
    // Compared questions only, newest first.
    const QStringList all{"题C", "题P3", "题P2", "题P1", "题W", "题B", "题A"};
    // X is absent, and the order follows lrsj descending, from C (May 7) down to A (May 1).
    QCOMPARE(column(grid), all);
    QCOMPARE(footer->text(), QStringLiteral("共7题"));
    auto *kind = child<QComboBox>(&form, "CBkind");
    // Index 0 is 所有, so combo index k+1 is kind position k; index 5 is position 4, which only W
    // has.
    QCOMPARE(kind->count(), MainData().KindNames.size() + 1);
    QCOMPARE(kind->itemText(0), QStringLiteral("所有"));

    kind->setCurrentIndex(5); // 问答题
    child<QPushButton>(&form, "BitBtn1")->click();
    QCOMPARE(column(grid), QStringList{"题W"});
    kind->setCurrentIndex(0);
    // The title filter P keeps P1 to P3 and leaves the 题 prefix out of the match.
    child<QLineEdit>(&form, "edttitle")->setText(QStringLiteral("P"));
    child<QPushButton>(&form, "BitBtn1")->click();
    QCOMPARE(column(grid), (QStringList{"题P3", "题P2", "题P1"}));
    // Cleared so that the catalog search below is not also narrowed by title.
    child<QLineEdit>(&form, "edttitle")->clear();

    // The catalog picked last and the catalogs below it.
    PickedCatalogId = QStringLiteral("M");
    // The picker opened by SpeedButton1 is answered with BBok, and the form takes catalog M,
    // showing PickedCatalogCaption.
    onModal([](QWidget *dialog) { child<QPushButton>(dialog, "BBok")->click(); });
    child<QAbstractButton>(&form, "SpeedButton1")->click();
    QCOMPARE(child<QLineEdit>(&form, "dbeCatalog")->text(), PickedCatalogCaption);
    child<QPushButton>(&form, "BitBtn1")->click();
    // M brings in M1's A but not C, which is in N; the seventh question is missing.
    QCOMPARE(column(grid), (QStringList{"题P3", "题P2", "题P1", "题W", "题B", "题A"}));

    // 只看错题 narrows only the search it starts.
    child<QLineEdit>(&form, "dbeCatalog")->clear();
    // With dbeCatalog cleared, the wrong-only search spans every catalog.
    child<QPushButton>(&form, "BitBtn4")->click();
    QCOMPARE(column(grid), (QStringList{"题C", "题B"}));
    QCOMPARE(footer->text(), QStringLiteral("共2题"));
    // A plain search right after returns all seven, so the wrong-only filter does not stick.
    child<QPushButton>(&form, "BitBtn1")->click();
    QCOMPARE(column(grid), all);

    // The preview follows the bank row under the cursor.
    grid->setCurrentIndex(grid->model()->index(5, 0));
    QCOMPARE(child<QTextBrowser>(&form, "DBRichView1")->toPlainText(), QStringLiteral("题B的题干"));

    // 添加, a second 添加 of the same question, 删除.
    choose(form, {"题B", "题A", "题C"});
    // Three distinct choices raise no message.
    QVERIFY(prompter.infos.isEmpty());
    choose(form, {"题A"});
    // Choosing A again is refused with a message, and the chosen grid keeps its three rows.
    QCOMPARE(prompter.infos, QStringList{"请不要重复选题"});
    auto *chosen = child<QTableView>(&form, "DBGridEh1");
    QCOMPARE(column(chosen), (QStringList{"题B", "题A", "题C"}));
    chosen->setCurrentIndex(chosen->model()->index(1, 0));
    // MenuItem1 (删除) removes the current chosen row, A, and B and C keep their order.
    child<QAction>(&form, "MenuItem1")->trigger();
    QCOMPARE(column(chosen), (QStringList{"题B", "题C"}));
    QCOMPARE(form.chosen().size(), 2);
    // chosen() returns the rows in grid order, so C is at index 1.
    QCOMPARE(form.chosen().at(1).gid, QStringLiteral("C"));
}

// count is typed into edtcount and mode is the cbgenkind index; paper and answers are the expected
// blocks of rve1 and rve2, and message is the single info shown.
void TestKeyTrainingForm::generation_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("count");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("paper");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("message");
    for (const QString &engine : {QStringLiteral("sqlite"), QStringLiteral("postgres")}) {
        // The engine prefixes each row name, so the sqlite and postgres rows stay distinct.
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(engine + u' ' + QLatin1String(name))) << engine;
        };
        // With three chosen and a count of 2, only A and B make the paper, and mode 0 leaves rve2
        // empty. In the next row A and B come first, then round one adds A's best partner P1 (900)
        // and B's P3 (600), and round two adds A's P2 (700, found through the reversed pair). B's
        // next pair is only 500, so the paper stops at 5 of 10.
        row("target reached by the chosen")
            << QStringList{"题A", "题B", "题C"} << QStringLiteral("2") << 0
            << QStringList{"1、题A的题干", "2、题B的题干", ""} << QStringList{""} << QStringLiteral("出题成功，本次共出题2个");
        // The most similar partner of every chosen question in turn; a pair of exactly 50 % is never used.
        row("partners round by round")
            << QStringList{"题A", "题B"} << QStringLiteral("10") << 0
            << QStringList{"1、题A的题干", "2、题B的题干", "3、题P1的题干", "4、题P3的题干", "5、题P2的题干", ""}
            << QStringList{""} << QStringLiteral("出题成功，本次共出题5个");
        // A fuzzy-text question gets the blank lines of 问答题空行; the answers follow the paper.
        row("answers appended")
            << QStringList{"题W", "题B"} << QStringLiteral("2") << 1
            << QStringList{"1、题W的题干", "", "", "", "", "", "2、题B的题干", "", "答案区域", "",
                           "题号", "答案", "解析", "1", "答W", "析W", "2", "B", "析B", ""}
            << QStringList{""} << QStringLiteral("出题成功，本次共出题2个");
        // Mode 2 puts the key in rve2 alone; C has no pairs, so a count of 3 still yields one
        // question.
        row("answers apart") << QStringList{"题C"} << QStringLiteral("3") << 2 << QStringList{"1、题C的题干", ""}
                             << QStringList{"", "题号", "答案", "解析", "1", "B", "析C", ""}
                             << QStringLiteral("出题成功，本次共出题1个");
    }
}

void TestKeyTrainingForm::generation()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, titles);
    QFETCH(QString, count);
    QFETCH(int, mode);
    QFETCH(QStringList, paper);
    QFETCH(QStringList, answers);
    QFETCH(QString, message);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    seed();
    Tfrmexamkey form;
    choose(form, titles);
    child<QLineEdit>(&form, "edtcount")->setText(count);
    child<QComboBox>(&form, "cbgenkind")->setCurrentIndex(mode);
    // Tab 1 is selected first, so the check below shows that generating switches back to tab 0.
    child<QTabWidget>(&form, "PC")->setCurrentIndex(1);
    child<QPushButton>(&form, "BitBtn2")->click();
    QCOMPARE(prompter.infos, QStringList{message});
    QCOMPARE(blocks(child<QTextEdit>(&form, "rve1")), paper);
    QCOMPARE(blocks(child<QTextEdit>(&form, "rve2")), answers);
    QCOMPARE(child<QTabWidget>(&form, "PC")->currentIndex(), 0);

    // The chosen list survives a generation, which starts afresh every time.
    prompter.clear();
    // The second run gives the same paper and message, so nothing is added to the previous
    // document and the chosen list is reused.
    child<QPushButton>(&form, "BitBtn2")->click();
    QCOMPARE(prompter.infos, QStringList{message});
    QCOMPARE(blocks(child<QTextEdit>(&form, "rve1")), paper);
}

void TestKeyTrainingForm::refusals()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    seed();
    Tfrmexamkey form;
    // Export with no paper, then generation with nothing chosen, each give their own message in
    // that order.
    child<QPushButton>(&form, "BitBtn3")->click();
    child<QPushButton>(&form, "BitBtn2")->click();
    QCOMPARE(prompter.infos, (QStringList{"没有试卷，您无法进行此项操作", "没有选择题目"}));

    // A count or blank-line value that is not a whole number composes nothing.
    choose(form, {"题A"});
    // This hand-typed text must remain after every refused run, which shows that nothing was
    // composed.
    child<QTextEdit>(&form, "rve1")->setPlainText(QStringLiteral("手改的内容"));
    const struct
    {
        const char *count;
        const char *hc;
    } bad[] = {{"十", "5"}, {"2.5", "5"}, {"0", "5"}, {"", "5"}, {"10", "x"}, {"10", "-1"}, {"10", "100000"}};
    for (const auto &b : bad) {
        prompter.clear();
        child<QLineEdit>(&form, "edtcount")->setText(QString::fromUtf8(b.count));
        child<QLineEdit>(&form, "edthc")->setText(QString::fromUtf8(b.hc));
        child<QPushButton>(&form, "BitBtn2")->click();
        QCOMPARE(prompter.infos.size(), 1);
        // The message must name the field at fault: 总出题数量 when hc is the valid 5, otherwise 问答题空行.
        QVERIFY2(prompter.infos.at(0).contains(QString::fromUtf8(*b.hc == '5' ? "总出题数量" : "问答题空行")),
                 qPrintable(prompter.infos.at(0)));
        QCOMPARE(child<QTextEdit>(&form, "rve1")->toPlainText(), QStringLiteral("手改的内容"));
    }
    // The refused runs left no paper, so export still refuses.
    child<QPushButton>(&form, "BitBtn3")->click();
    QCOMPARE(prompter.lastInfo(), QStringLiteral("没有试卷，您无法进行此项操作"));

    // A paper made, then every chosen question taken away: nothing to export.
    child<QLineEdit>(&form, "edtcount")->setText(QStringLiteral("1"));
    child<QLineEdit>(&form, "edthc")->setText(QStringLiteral("5"));
    child<QPushButton>(&form, "BitBtn2")->click();
    // paperList() holds the gids of the generated paper.
    QCOMPARE(form.paperList(), QStringList{"A"});
    auto *chosen = child<QTableView>(&form, "DBGridEh1");
    chosen->setCurrentIndex(chosen->model()->index(0, 0));
    // Removing the only chosen question makes export refuse, even though a paper was generated.
    child<QAction>(&form, "MenuItem1")->trigger();
    prompter.clear();
    child<QPushButton>(&form, "BitBtn3")->click();
    QCOMPARE(prompter.infos, QStringList{"没有试卷，您无法进行此项操作"});
}

void TestKeyTrainingForm::exportFiles_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("files");
    // Names are the prefix, a dash and the fixed clock as yyyyMMddhhmmss, so 2024-01-31 14:05:09
    // gives 20240131140509. 重 is the paper, 重答 the paper with answers appended, and 重答案 the
    // separate key.
    QTest::newRow("paper only") << 0 << QStringList{"重-20240131140509.doc"};
    QTest::newRow("answers appended") << 1 << QStringList{"重答-20240131140509.doc"};
    // Both files of one second, under names of their own.
    QTest::newRow("answers apart") << 2 << QStringList{"重-20240131140509.doc", "重答案-20240131140509.doc"};
}

void TestKeyTrainingForm::exportFiles()
{
    QFETCH(int, mode);
    QFETCH(QStringList, files);
    TestBank bank;
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    seed();
    // The clock is fixed before export, so the file names carry 20240131140509.
    Clock::setFixed(QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9)));
    QTemporaryDir docs;
    Tfrmexamkey form;
    form.setDocumentDir(docs.path());
    choose(form, {"题A", "题B"});
    // Generating in mode 2 makes both documents, so any mode chosen afterwards has something to
    // write.
    child<QComboBox>(&form, "cbgenkind")->setCurrentIndex(2);
    child<QPushButton>(&form, "BitBtn2")->click();
    // The mode shown when exporting decides.
    child<QComboBox>(&form, "cbgenkind")->setCurrentIndex(mode);
    child<QPushButton>(&form, "BitBtn3")->click();
    // Reset right after export, so no later code runs on the fixed time.
    Clock::reset();
    QCOMPARE(prompter.lastInfo(), QStringLiteral("保存成功，系统将自动定位到保存的文件"));
    // The expected lists are already in name order, matching QDir::Name.
    QCOMPARE(QDir(docs.path()).entryList(QDir::Files, QDir::Name), files);
    QFile paper(docs.filePath(files.first()));
    QVERIFY(paper.open(QIODevice::ReadOnly));
    // The .doc files hold RTF text.
    QVERIFY(paper.readAll().startsWith("{\\rtf1"));

    // 导出PDF writes the same documents as A4 PDFs beside them.
    Clock::setFixed(QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9)));
    child<QPushButton>(&form, "BitBtnPdf")->click();
    Clock::reset();
    QCOMPARE(prompter.lastInfo(), QStringLiteral("保存成功，系统将自动定位到保存的文件"));
    // The expected listing is every .doc plus its .pdf twin, sorted to match the name order.
    QStringList both = files;
    for (const QString &f : files)
        both << QString(f).replace(QStringLiteral(".doc"), QStringLiteral(".pdf"));
    both.sort();
    QCOMPARE(QDir(docs.path()).entryList(QDir::Files, QDir::Name), both);
    QFile pdf(docs.filePath(QString(files.first()).replace(QStringLiteral(".doc"), QStringLiteral(".pdf"))));
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QVERIFY(pdf.readAll().startsWith("%PDF"));

    // A folder that cannot take the files is reported.
    form.setDocumentDir(docs.filePath(QStringLiteral("missing")));
    child<QPushButton>(&form, "BitBtn3")->click();
    QVERIFY2(prompter.lastInfo().contains(QStringLiteral("不存在")), qPrintable(prompter.lastInfo()));
}

void TestKeyTrainingForm::openedFromTheMenu()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    registerAllModules();
    // The module is created by its lowercase registry name and deleted by the unique_ptr; opening
    // it must show no message.
    std::unique_ptr<QWidget> module(ModuleRegistry::create(QStringLiteral("tfrmexamkey"), nullptr));
    QVERIFY(qobject_cast<Tfrmexamkey *>(module.get()));
    QCOMPARE(module->windowTitle(), QStringLiteral("重点出题"));
    QVERIFY(prompter.infos.isEmpty());
}

QTEST_MAIN(TestKeyTrainingForm)
#include "tst_keytrainingform.moc"
