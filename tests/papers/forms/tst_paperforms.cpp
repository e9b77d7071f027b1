/*
 * Tests the rule-based paper generator (Tfrmexamgen) and the saved-paper browser (Tfrmexambrow)
 * against a fresh bank for every test. init() logs in as admin, fixes the clock and seeds a
 * five-catalog tree; each test adds its own questions, and cleanup() releases the prompter and
 * then the bank. The generator tests follow the form's order: tick a catalog range, fill counts in
 * the rule grid, generate, swap a question, record the paper, update use counts and export. They
 * also cover the A/B variant. The browser tests list recorded papers, filter them by name and by
 * the user's catalog rights, and re-export one under a typed name.
 */
#include "Fixtures.h"
#include "ModalAnswer.h"
#include "ScriptedPrompter.h"

#include "bank/CatalogTree.h"
#include "core/forms/widgets/RichTextEdit.h"
#include "core/Clock.h"
#include "core/CurrentUser.h"
#include "core/Login.h"
#include "core/MainData.h"
#include "core/documents/RichDocument.h"
#include "core/documents/RtfReader.h"
#include "core/forms/ModuleRegistry.h"
#include "papers/PaperRules.h"
#include "papers/documents/PaperDocuments.h"
#include "papers/forms/Tfrmexambrow.h"
#include "papers/forms/Tfrmexamgen.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTreeWidget>

using namespace lv;

namespace {

// A (0001) > A1 > A11, A2; B (0002).
void seedCatalogs()
{
    // Each caption is 科目 plus the id; bh and ilevel start blank, and CatalogTree::RenumberCatalog
    // runs once every row is in.
    for (const auto &[id, pid] : {std::pair{"A", ""}, {"A1", "A"}, {"A11", "A1"}, {"A2", "A"}, {"B", ""}})
        MainData().exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel,isselect) values(:id,:pid,:c,' ',' ',' ')"),
                        {{QStringLiteral("id"), QString::fromLatin1(id)},
                         {QStringLiteral("pid"), QString::fromLatin1(pid)},
                         {QStringLiteral("c"), QStringLiteral("科目") + QString::fromLatin1(id)}});
    CatalogTree::RenumberCatalog();
}

// The stem is 题目 plus the gid, adx is 'A' and apd '对'; lrsj is 8:00 on 2024-01-01 plus day, so a
// higher day is newer.
void addQuestion(const QString &gid, const QString &catalog, int kindPos, int level, int day)
{
    QTextDocument body;
    body.setPlainText(QStringLiteral("题目") + gid);
    MainData().exec(QStringLiteral("insert into kx_question(gid,catalogid,kind,qlevel,title,sta,count1,lrsj,question,adx,apd) "
                                   "values(:gid,:c,:k,:l,:t,'0',0,:d,:q,'A','对')"),
                    {{QStringLiteral("gid"), gid},
                     {QStringLiteral("c"), catalog},
                     {QStringLiteral("k"), MainData().KindIds.at(kindPos)},
                     {QStringLiteral("l"), QString::number(level)},
                     {QStringLiteral("t"), QStringLiteral("题") + gid},
                     {QStringLiteral("d"), QDateTime(QDate(2024, 1, 1).addDays(day), QTime(8, 0))},
                     {QStringLiteral("q"), RichDocument::toStored(body)}});
}

void press(QWidget *w, const char *name)
{
    // Finds the button by object name, fails naming it when absent, then clicks it with the mouse
    // as a user would.
    auto *b = w->findChild<QPushButton *>(QString::fromLatin1(name));
    QVERIFY2(b, name);
    QTest::mouseClick(b, Qt::LeftButton);
}

void setCell(QTableWidget *sg, int row, int column, const QString &text)
{
    // Makes the cell current and then sets its text, which raises the table's itemChanged for that
    // cell; the item must already exist.
    sg->setCurrentCell(row, column);
    sg->item(row, column)->setText(text);
}

QStringList ticked(QTreeWidget *lv)
{
    // Looks only at top-level items, and every catalog is one, and compares their captions
    // trimmed.
    QStringList out;
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
        if (lv->topLevelItem(i)->checkState(0) == Qt::Checked)
            out << lv->topLevelItem(i)->text(0).trimmed();
    return out;
}

} // namespace

class TestPaperForms : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void registered();
    void rangeTicksAndTotals();
    void generateSwapRecordExport();
    void savedPapers();
    void ruleGridFitsNarrowWindow();

private:
    // Both are rebuilt by init() and dropped by cleanup() for every test.
    std::unique_ptr<TestBank> m_bank;
    std::unique_ptr<ScriptedPrompter> m_prompter;
};

void TestPaperForms::init()
{
    m_bank = std::make_unique<TestBank>();
    // A failed bank fails the test here instead of skipping it.
    QVERIFY(m_bank->ok());
    m_prompter = std::make_unique<ScriptedPrompter>();
    QVERIFY(loginAs(QStringLiteral("admin"), QStringLiteral("123456")));
    // The fixed time gives export names ending in 20240131140509.
    Clock::setFixed(QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9)));
    seedCatalogs();
}

void TestPaperForms::cleanup()
{
    // The prompter goes before the bank it was created after.
    m_prompter.reset();
    m_bank.reset();
}

void TestPaperForms::registered()
{
    registerAllModules();
    for (const char *name : {"Tfrmexamgen", "Tfrmexambrow"}) {
        // Each name must yield a widget, created without a parent and deleted at once.
        QWidget *w = ModuleRegistry::create(QString::fromLatin1(name), nullptr);
        QVERIFY2(w, name);
        delete w;
    }
}

void TestPaperForms::rangeTicksAndTotals()
{
    Tfrmexamgen form;
    form.show();
    auto *lv = form.findChild<QTreeWidget *>(QStringLiteral("lv"));
    // All five catalogs sit at the top level of lv.
    QCOMPARE(lv->topLevelItemCount(), 5);
    // Ticking a catalog ticks its descendants; a leaf only itself; unticking likewise.
    lv->topLevelItem(0)->setCheckState(0, Qt::Checked);
    QCOMPARE(ticked(lv), QStringList({"科目A", "科目A1", "科目A11", "科目A2"}));
    lv->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    QCOMPARE(ticked(lv), QStringList({"科目A", "科目A2"}));
    lv->topLevelItem(4)->setCheckState(0, Qt::Checked);
    // rangeIds() returns the ids of the ticked rows, B included.
    QCOMPARE(form.rangeIds(), QStringList({"A", "A2", "B"}));

    auto *sg = form.findChild<QTableWidget *>(QStringLiteral("sg"));
    const int kinds = int(MainData().KindIds.size());
    // One rule row per kind plus a final 合计 row, whose column 3 is drawn in red.
    QCOMPARE(sg->rowCount(), kinds + 1);
    QCOMPARE(sg->item(kinds, 0)->text(), QStringLiteral("合计"));
    QCOMPARE(sg->item(kinds, 3)->foreground().color(), QColor(255, 0, 0));
    QCOMPARE(sg->item(0, 6)->text(), MainData().KindNames.at(0));
    // Column 8 is column 2 times the counts: row 0 gives 2 × 3 = 6. Row 1's x counts as nothing,
    // so it gives 5 × 2 = 10, and the 合计 row sums columns 3, 4 and 8 to 3, 2 and 16.
    setCell(sg, 0, 3, QStringLiteral("3"));
    setCell(sg, 0, 2, QStringLiteral("2"));
    QCOMPARE(sg->item(0, 8)->text(), QStringLiteral("6"));
    QCOMPARE(sg->item(kinds, 3)->text(), QStringLiteral("3"));
    setCell(sg, 1, 3, QStringLiteral("x"));
    setCell(sg, 1, 4, QStringLiteral("2"));
    setCell(sg, 1, 2, QStringLiteral("5"));
    QCOMPARE(sg->item(1, 8)->text(), QStringLiteral("10"));
    QCOMPARE(sg->item(kinds, 3)->text(), QStringLiteral("3"));
    QCOMPARE(sg->item(kinds, 4)->text(), QStringLiteral("2"));
    QCOMPARE(sg->item(kinds, 8)->text(), QStringLiteral("16"));
    QCOMPARE(form.gridRows().at(1).kindId, MainData().KindIds.at(1));
}

void TestPaperForms::generateSwapRecordExport()
{
    // S0 to S3 are kind 0, level 1, in A2 for even i and A1 for odd i; J0 to J3 are kind 2, level
    // 2, in A11. Day i makes S3 and J3 the newest.
    for (int i = 0; i < 4; ++i) {
        addQuestion(QStringLiteral("S%1").arg(i), i % 2 ? QStringLiteral("A1") : QStringLiteral("A2"), 0, 1, i);
        addQuestion(QStringLiteral("J%1").arg(i), QStringLiteral("A11"), 2, 2, i);
    }
    // OUT lies in B, which is never ticked, so it can never be picked.
    addQuestion(QStringLiteral("OUT"), QStringLiteral("B"), 0, 1, 50);
    Tfrmexamgen form;
    form.show();
    auto *sg = form.findChild<QTableWidget *>(QStringLiteral("sg"));
    auto *lv = form.findChild<QTreeWidget *>(QStringLiteral("lv"));
    auto *pc = form.findChild<QTabWidget *>(QStringLiteral("PC"));

    // With every count empty, generation refuses first; export refuses because no paper exists
    // yet.
    press(&form, "BBexam");
    QCOMPARE(m_prompter->lastInfo(), QStringLiteral("出题数量不能为0"));
    press(&form, "BitBtn1");
    QCOMPARE(m_prompter->lastInfo(), QStringLiteral("没有试卷，您无法进行此项操作"));

    // Row 0 asks for three of column 3 under the section name 单项选择. Row 2 asks for two of column 4
    // with column 7 at 1, and the paper later shows one empty line after each of its questions.
    setCell(sg, 0, 3, QStringLiteral("3"));
    setCell(sg, 0, 6, QStringLiteral("单项选择"));
    setCell(sg, 2, 4, QStringLiteral("2"));
    setCell(sg, 2, 7, QStringLiteral("1"));
    // Tab 2 is selected first, so the check below shows the range refusal returns to tab 0.
    pc->setCurrentIndex(2);
    press(&form, "BBexam");
    QCOMPARE(m_prompter->lastInfo(), QStringLiteral("请选择出题范围"));
    QCOMPARE(pc->currentIndex(), 0);

    lv->topLevelItem(0)->setCheckState(0, Qt::Checked);
    // A non-numeric edtcount makes generation produce no picks.
    form.findChild<QLineEdit *>(QStringLiteral("edtcount"))->setText(QStringLiteral("一"));
    press(&form, "BBexam");
    QVERIFY(form.picks().isEmpty());
    form.findChild<QLineEdit *>(QStringLiteral("edtcount"))->clear();
    form.findChild<QComboBox *>(QStringLiteral("cbgenkind"))->setCurrentIndex(2);
    // Five of level 2 are asked for, but only J0 to J3 are in range, so the message names the
    // kind, 中等 and the bank count of 4, and nothing is picked.
    setCell(sg, 2, 4, QStringLiteral("5"));
    press(&form, "BBexam");
    QCOMPARE(m_prompter->lastInfo(), MainData().KindNames.at(2) + QStringLiteral("中等数量不够,当前题库数量为4"));
    QVERIFY(form.picks().isEmpty());
    setCell(sg, 2, 4, QStringLiteral("2"));
    press(&form, "BBexam");
    // 3 + 2 = 5 questions; success moves to tab 1.
    QCOMPARE(m_prompter->lastInfo(), QStringLiteral("出卷成功,本次出卷共5题"));
    QCOMPARE(pc->currentIndex(), 1);
    QStringList gids;
    for (const PickedQuestion &p : form.picks())
        gids << p.gid;
    // Round-robin over A2 and A1, newest first, then the true/false questions.
    QCOMPARE(gids, QStringList({"S3", "S2", "S1", "J3", "J2"}));
    auto *rve1 = form.findChild<RichTextEdit *>(QStringLiteral("rve1"));
    auto *rve2 = form.findChild<RichTextEdit *>(QStringLiteral("rve2"));
    const QString paper = rve1->plain();
    // Each section gets a Chinese ordinal heading and numbers its questions from 1; mode 2 keeps
    // 答案区域 out of the paper.
    QVERIFY2(paper.contains(QStringLiteral("一、单项选择\n1、题目S3\n2、题目S2\n3、题目S1\n二、判断题\n")), qPrintable(paper));
    QVERIFY2(paper.contains(QStringLiteral("1、题目J3\n\n2、题目J2\n")), qPrintable(paper));
    QVERIFY(!paper.contains(QStringLiteral("答案区域")));
    // The key is a table per section: 题号, 答案, 解析.
    QVERIFY2(rve2->plain().contains(QStringLiteral("一、单项选择\n\n题号\n答案\n解析\n1\nA\n\n2\nA\n\n3\nA\n\n二、判断题")),
             qPrintable(rve2->plain()));

    // 换题 offers only questions of the same catalog, kind and level not in the paper.
    auto *grid = form.findChild<QTableWidget *>(QStringLiteral("dbgrid"));
    // dbgrid shows one row per pick, in pick order.
    QCOMPARE(grid->rowCount(), 5);
    // Row 1 is S2 (A2, kind 0, level 1); of its peers only S0 is outside the paper, so it is the
    // one offer.
    grid->setCurrentCell(1, 0);
    QStringList offered;
    onModal([&offered](QWidget *dialog) {
        auto *g = dialog->findChild<QTableWidget *>(QStringLiteral("DBGrid1"));
        for (int r = 0; r < g->rowCount(); ++r)
            offered << g->item(r, 0)->text();
        g->setCurrentCell(0, 0);
        press(dialog, "BBok");
    });
    // N1Click opens the swap dialog; the modal handler records the offered titles and confirms the
    // first.
    form.N1Click();
    QCOMPARE(offered, QStringList({QStringLiteral("题S0")}));
    // The swapped question takes S2's position, and the grid and the paper's number 2 are updated
    // in place.
    QCOMPARE(form.picks().at(1).gid, QStringLiteral("S0"));
    QCOMPARE(form.picks().at(1).catalog, QStringLiteral("A2"));
    QCOMPARE(grid->item(1, 2)->text(), QStringLiteral("题S0"));
    QVERIFY(rve1->plain().contains(QStringLiteral("2、题目S0\n")));

    // Recording wants a name; mode 2 stores the answers as well.
    press(&form, "BitBtn2");
    // Recording without a name is refused and returns to tab 0.
    QCOMPARE(m_prompter->lastInfo(), QStringLiteral("没有试卷名称"));
    QCOMPARE(pc->currentIndex(), 0);
    form.findChild<QLineEdit *>(QStringLiteral("edtexamname"))->setText(QStringLiteral("期末"));
    press(&form, "BitBtn2");
    QCOMPARE(m_prompter->lastInfo(), QStringLiteral("保存成功"));
    // One kx_examquestion row per pick.
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_examquestion")).toInt(), 5);
    SavedPaper saved;
    // An empty filter lists every paper; the only one has genkind 2 and a non-empty a2 with the
    // answers.
    QVERIFY(SavedPapers::Load(SavedPapers::List(QString()).at(0).gid, &saved));
    QCOMPARE(saved.genkind, 2);
    QVERIFY(!saved.a2.isEmpty());

    press(&form, "BitBtn3");
    QCOMPARE(m_prompter->lastInfo(), QStringLiteral("保存成功"));
    // Every count1 started at 0, so a sum of 5 means each of the five picks was counted once.
    QCOMPARE(MainData().scalar(QStringLiteral("select sum(count1) from kx_question")).toInt(), 5);

    // Export: the file base is the paper's name (期末), whatever the head says.
    form.findChild<RichTextEdit *>(QStringLiteral("rvhead"))->setPlainText(QStringLiteral("2024年春季期末考试"));
    press(&form, "BitBtn1");
    QCOMPARE(m_prompter->lastInfo(), QStringLiteral("保存成功，系统将自动定位到保存的文件"));
    press(&form, "BitBtnPdf");
    // Paper files start with 卷- and keys with 答-, then the name and the fixed timestamp; each .doc
    // has a .pdf twin in PaperFileDir().
    QCOMPARE(QDir(PaperFileDir()).entryList(QDir::Files),
             QStringList({"卷-期末20240131140509.doc", "卷-期末20240131140509.pdf", "答-期末20240131140509.doc",
                          "答-期末20240131140509.pdf"}));

    // 导出A/B卷: B prints the options of its choice questions in another order, and its key gives
    // the letters B prints (every single choice's key is its option A, 甲).
    for (const char *gid : {"S0", "S1", "S2", "S3"})
        MainData().exec(QStringLiteral("update kx_question set question=:q where gid=:g"),
                        {{QStringLiteral("q"),
                          QStringLiteral("<p>题目%1</p><p>A. 甲%1</p><p>B. 乙%1</p><p>C. 丙%1</p>").arg(QLatin1String(gid)).toUtf8()},
                         {QStringLiteral("g"), QString::fromLatin1(gid)}});
    press(&form, "BitBtnAB");
    // Reads an exported RTF file back and returns its plain text, or an empty string when reading
    // fails.
    const auto readBack = [](const QString &name) {
        QTextDocument doc;
        QTextCursor cursor(&doc);
        const bool read = RtfReader::readFile(QDir(PaperFileDir()).filePath(name), cursor);
        return read ? RichDocument::plainText(doc) : QString();
    };
    // The B files put B after the paper's name.
    const QString paperB = readBack(QStringLiteral("卷-期末B20240131140509.doc"));
    const QString keyB = readBack(QStringLiteral("答-期末B20240131140509.doc"));
    // For each S question in paper B, the letter now in front of its 甲 option is taken. The key
    // text before 二、 gives one letter per numbered line.
    QStringList printed, keyed;
    for (const QRegularExpressionMatch &m : QRegularExpression(QStringLiteral("题目(S\\d)")).globalMatch(paperB))
        printed << QRegularExpression(QStringLiteral("([A-C])\\. 甲") + m.captured(1)).match(paperB).captured(1);
    const QString singles = keyB.section(QStringLiteral("二、"), 0, 0);
    for (const QRegularExpressionMatch &m : QRegularExpression(QStringLiteral("\\n\\d\\n([A-C])\\n")).globalMatch(singles))
        keyed << m.captured(1);
    // Three single choices remain after the swap; the key letters match where 甲 was printed, and
    // none of them kept position A.
    QCOMPARE(printed.size(), 3);
    QCOMPARE(keyed, printed);
    QVERIFY2(!printed.contains(QStringLiteral("A")), qPrintable(paperB));
}

void TestPaperForms::savedPapers()
{
    addQuestion(QStringLiteral("QA"), QStringLiteral("A"), 0, 1, 1);
    addQuestion(QStringLiteral("QB"), QStringLiteral("B"), 0, 1, 1);
    QTextDocument a1, a2;
    a1.setPlainText(QStringLiteral("一、试卷正文"));
    a2.setPlainText(QStringLiteral("一、答案正文"));
    Clock::setFixed(QDateTime(QDate(2024, 3, 1), QTime(9, 0)));
    // Each recording happens under its own fixed time, so 期中 (March 2) is newer than 期末二班 (March
    // 1).
    QVERIFY(PaperStore::RecordPaper(QStringLiteral("期末二班"), 2, RichDocument::toStored(a1), RichDocument::toStored(a2),
                                    {{QStringLiteral("QA"), {}, {}, 1, {}}}, {})
                .ok);
    Clock::setFixed(QDateTime(QDate(2024, 3, 2), QTime(9, 0)));
    QVERIFY(PaperStore::RecordPaper(QStringLiteral("期中"), 0, RichDocument::toStored(a1), {}, {{QStringLiteral("QB"), {}, {}, 1, {}}}, {})
                .ok);

    Tfrmexambrow brow;
    brow.show();
    auto *grid = brow.findChild<QTableWidget *>(QStringLiteral("DBGridEh1"));
    QCOMPARE(grid->rowCount(), 2);
    // Newest first; column 1 shows the recorder's true name.
    QCOMPARE(grid->item(0, 0)->text(), QStringLiteral("期中"));
    QCOMPARE(grid->item(0, 1)->text(), CurrentUser.TrueName);
    QCOMPARE(brow.findChild<QLabel *>(QStringLiteral("footer"))->text(), QStringLiteral("2"));
    brow.findChild<QLineEdit *>(QStringLiteral("edtname"))->setText(QStringLiteral("期末"));
    // The name filter 期末 keeps only 期末二班.
    press(&brow, "BitBtn1");
    QCOMPARE(grid->rowCount(), 1);

    // 试卷明细: the stored documents, written again under a typed name.
    QStringList seen;
    // The first BitBtn1 with an empty file name is refused. The second uses " 二班 ", which appears
    // trimmed in the file names.
    onModal([&seen](QWidget *dialog) {
        seen << dialog->windowTitle() << dialog->findChild<RichTextEdit *>(QStringLiteral("rve1"))->plain()
             << dialog->findChild<RichTextEdit *>(QStringLiteral("rve2"))->plain();
        press(dialog, "BitBtn1");
        dialog->findChild<QLineEdit *>(QStringLiteral("edtfilename"))->setText(QStringLiteral(" 二班 "));
        press(dialog, "BitBtn1");
        static_cast<QDialog *>(dialog)->accept();
    });
    brow.openRow(0);
    QCOMPARE(seen.mid(0, 3), QStringList({"试卷明细", "一、试卷正文", "一、答案正文"}));
    QCOMPARE(m_prompter->infos.value(m_prompter->infos.size() - 2), QStringLiteral("请输入保存的文件名"));
    QCOMPARE(m_prompter->lastInfo(), QStringLiteral("保存成功，系统将自动定位到保存的文件"));
    // The stamp is the clock at export (still 2024-03-02 09:00), not when 期末二班 was recorded.
    QCOMPARE(QDir(PaperFileDir()).entryList(QDir::Files),
             QStringList({"卷-二班20240302090000.doc", "答-二班20240302090000.doc"}));

    // A user limited to catalog A does not see the paper holding a question of B.
    CurrentUser.IsAllData = 1;
    MainData().exec(QStringLiteral("insert into kx_userdataright(id,fid,did) values('R1',:u,'A')"), {{QStringLiteral("u"), CurrentUser.Id}});
    LoginService::buildCatalogIdList();
    brow.findChild<QLineEdit *>(QStringLiteral("edtname"))->clear();
    press(&brow, "BitBtn1");
    QCOMPARE(grid->rowCount(), 1);
    QCOMPARE(grid->item(0, 0)->text(), QStringLiteral("期末二班"));
}

// In a window 1024 wide every column of the rules, 分值合计 the last, is in sight.
void TestPaperForms::ruleGridFitsNarrowWindow()
{
    Tfrmexamgen form;
    form.resize(1024, 700);
    form.show();
    // Waiting for exposure lets the layout settle before widths are measured.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.findChild<QTabWidget *>(QStringLiteral("PC"))->setCurrentIndex(0);
    auto *sg = form.findChild<QTableWidget *>(QStringLiteral("sg"));
    QVERIFY(sg);
    QCOMPARE(sg->horizontalHeaderItem(8)->text(), QStringLiteral("分值合计"));
    QTRY_VERIFY(sg->isVisible());
    // The right edge of column 8 must fall within the viewport.
    const int right = sg->columnViewportPosition(8) + sg->columnWidth(8);
    QVERIFY2(right <= sg->viewport()->width(), qPrintable(QStringLiteral("%1 > %2").arg(right).arg(sg->viewport()->width())));
    // Column 6, which holds the section name, must still be at least 100 pixels wide.
    QVERIFY(sg->columnWidth(6) >= 100);
}

QTEST_MAIN(TestPaperForms)
#include "tst_paperforms.moc"
