/*
 * Tests WorksheetSplitDialog, which splits a worksheet into numbered questions listed in gridSplit
 * and saves them into kx_question under the chosen catalog. Each test calls open() for a fresh
 * TestBank, prompter, admin login and catalog C1, and cleanup() drops them after the test. Sources
 * come from fillWorksheet, setPlainText or a .docx built by fx::wordFromMarkdown; checks read grid
 * cells, prompter messages and stored columns. Section headings decide a question's kind, answer
 * lines fill grid column 4, and a row refused on save keeps its reason in column 6.
 */
#include "tst_questioninput_support.h"
#include "LibreOffice.h"
#include "ModalAnswer.h"

#include "bank/forms/WorksheetSplitDialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QTemporaryDir>
#include <QListWidget>
#include <QTableWidget>
#include <QTextImageFormat>

#include <memory>

using namespace lv;
using namespace qt;

namespace {

// A worksheet as a teacher pastes it: a title, two sections, a picture in the first body.
void fillWorksheet(QTextDocument &doc)
{
    // One block per line; the title before the first heading has no question number and ends up in
    // lstUnplaced.
    QTextCursor c(&doc);
    c.insertText(QStringLiteral("七年级生物练习"));
    c.insertBlock();
    c.insertText(QStringLiteral("一、选择题"));
    c.insertBlock();
    c.insertText(QStringLiteral("1. 下图所示的细胞是（ ）"));
    c.insertBlock();
    QTextImageFormat image;
    // addImage registers the picture in doc and returns the name the image format refers to, so
    // the saved question keeps it.
    image.setName(RichDocument::addImage(doc, picture()));
    c.insertImage(image);
    c.insertBlock();
    c.insertText(QStringLiteral("A. 动物细胞  B. 植物细胞"));
    c.insertBlock();
    c.insertText(QStringLiteral("答案：B"));
    c.insertBlock();
    c.insertText(QStringLiteral("解析：有细胞壁和叶绿体。"));
    c.insertBlock();
    c.insertText(QStringLiteral("二、判断题"));
    c.insertBlock();
    c.insertText(QStringLiteral("2. 细菌有成形的细胞核。"));
    c.insertBlock();
    c.insertText(QStringLiteral("答案：×"));
    c.insertBlock();
    c.insertText(QStringLiteral("三、简答题"));
    c.insertBlock();
    c.insertText(QStringLiteral("3. 简述光合作用。"));
    c.insertBlock();
    c.insertText(QStringLiteral("答案：绿色植物利用光能合成有机物。"));
}

} // namespace

// The bank and prompter live in members so each test's open() can build them and cleanup() can
// drop them.
class TestWorksheetSplit final : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestBank> m_bank;
    std::unique_ptr<ScriptedPrompter> m_prompter;

    // Returns false when the test database is not usable or admin cannot log in; every test checks
    // it with QVERIFY. C1 is a top-level catalog (empty pid).
    bool open()
    {
        m_bank = std::make_unique<TestBank>();
        m_prompter = std::make_unique<ScriptedPrompter>();
        if (!m_bank->ok() || !loginAs(QStringLiteral("admin"), QStringLiteral("123456")))
            return false;
        MainData().exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel) values('C1','','生物','0001','0')"));
        return true;
    }

    // Only catalogId is set; a default FilingChoice has no catalog and saveAll refuses it with
    // "请先选择类目".
    static FilingChoice catalogChoice()
    {
        FilingChoice c;
        c.catalogId = QStringLiteral("C1");
        return c;
    }

private slots:
    void cleanup()
    {
        // The prompter is dropped before the bank it reports on.
        m_prompter.reset();
        m_bank.reset();
    }

    void savesEveryQuestionWithItsKindAnswerAndPicture()
    {
        QVERIFY(open());
        QTextDocument source;
        fillWorksheet(source);
        WorksheetSplitDialog dialog(source, catalogChoice());
        auto *grid = child<QTableWidget>(&dialog, QStringLiteral("gridSplit"));
        // Three numbered questions become rows; the headings are used up as kinds and only the
        // title stays unplaced.
        QCOMPARE(grid->rowCount(), 3);
        QCOMPARE(child<QListWidget>(&dialog, QStringLiteral("lstUnplaced"))->count(), 1); // the title

        // Saving every row reports the count and accepts the dialog.
        dialog.saveAll();
        QCOMPARE(m_prompter->lastInfo(), QStringLiteral("已保存3道题目"));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(questionCount(QStringLiteral("catalogid='C1'")), 3);

        // Questions are found by title prefix with LIKE, so stored titles start with the question
        // text, not its number.
        const auto gidOf = [](const QString &title) {
            return MainData()
                .scalar(QStringLiteral("select gid from kx_question where title like :t"),
                        {{QStringLiteral("t"), title + QLatin1Char('%')}})
                .toString();
        };
        const QString choice = gidOf(QStringLiteral("下图所示"));
        // The choice answer goes to adx and the "一、选择题" heading gives kind type 1.
        QCOMPARE(column(choice, QStringLiteral("adx")), QStringLiteral("B"));
        QCOMPARE(MainData().KindTypeOf(column(choice, QStringLiteral("kind"))), 1);
        QTextDocument body;
        RichDocument::loadStored(body, MainData()
                                           .scalar(QStringLiteral("select question from kx_question where gid=:g"),
                                                   {{QStringLiteral("g"), choice}})
                                           .toByteArray());
        QCOMPARE(pictures(body), 1);
        QVERIFY(RichDocument::plainText(body).contains(QStringLiteral("B. 植物细胞")));
        // The stem keeps the picture and the options but not the answer line.
        QVERIFY(!RichDocument::plainText(body).contains(QStringLiteral("答案")));
        QTextDocument analysis;
        RichDocument::loadStored(analysis, MainData()
                                               .scalar(QStringLiteral("select analyse from kx_question where gid=:g"),
                                                       {{QStringLiteral("g"), choice}})
                                               .toByteArray());
        // The text after "解析：" is stored as the analysis.
        QCOMPARE(RichDocument::plainText(analysis), QStringLiteral("有细胞壁和叶绿体。"));

        const QString judge = gidOf(QStringLiteral("细菌"));
        // "答案：×" is stored as "错" in apd.
        QCOMPARE(column(judge, QStringLiteral("apd")), QStringLiteral("错"));
        const QString essay = gidOf(QStringLiteral("简述"));
        QCOMPARE(MainData().KindTypeOf(column(essay, QStringLiteral("kind"))), 5);
        QCOMPARE(column(essay, QStringLiteral("answerkeyword")), QStringLiteral("绿色植物利用光能合成有机物。"));
        // Essays keep their answer in answerkeyword and are stored with iscompare "1".
        QCOMPARE(column(essay, QStringLiteral("iscompare")), QStringLiteral("1"));
    }

    // An answer typed into the preview is stored with its question, essays as fill-ins; a row
    // whose kind is changed and changed back keeps its answer.
    void answersTypedIntoThePreviewAreStored()
    {
        QVERIFY(open());
        QTextDocument source;
        source.setPlainText(QStringLiteral("二、判断与填空\n1. 简述光合作用。\n2. 中国的首都是____。\n答案：北京"));
        WorksheetSplitDialog dialog(source, catalogChoice());
        auto *grid = child<QTableWidget>(&dialog, QStringLiteral("gridSplit"));
        // Kinds are chosen per question, not by the mixed heading: "简述" gives 5 (essay) and the
        // blank gives 4 (fill-in).
        QCOMPARE(grid->rowCount(), 2);
        auto *essayKind = qobject_cast<QComboBox *>(grid->cellWidget(0, 1));
        auto *fillKind = qobject_cast<QComboBox *>(grid->cellWidget(1, 1));
        QCOMPARE(essayKind->currentData().toInt(), 5);
        QCOMPARE(fillKind->currentData().toInt(), 4);
        QCOMPARE(grid->item(1, 4)->text(), QStringLiteral("北京"));
        grid->item(0, 4)->setText(QStringLiteral("植物利用光能合成有机物"));
        // Switching to kind 3 and back to 4 must not lose the answer in column 4.
        fillKind->setCurrentIndex(fillKind->findData(3));
        fillKind->setCurrentIndex(fillKind->findData(4));
        QCOMPARE(grid->item(1, 4)->text(), QStringLiteral("北京"));

        dialog.saveAll();
        QCOMPARE(m_prompter->lastInfo(), QStringLiteral("已保存2道题目"));
        const auto gidOf = [](const QString &title) {
            return MainData()
                .scalar(QStringLiteral("select gid from kx_question where title like :t"),
                        {{QStringLiteral("t"), title + QLatin1Char('%')}})
                .toString();
        };
        const QString essay = gidOf(QStringLiteral("简述"));
        // An essay's typed answer is stored both as answerkeyword and as the awb body.
        QCOMPARE(column(essay, QStringLiteral("answerkeyword")), QStringLiteral("植物利用光能合成有机物"));
        QCOMPARE(RichDocument::plainTextOfStored(MainData()
                                                     .scalar(QStringLiteral("select awb from kx_question where gid=:g"),
                                                             {{QStringLiteral("g"), essay}})
                                                     .toByteArray()),
                 QStringLiteral("植物利用光能合成有机物"));
        // A fill-in answer goes to awbjq.
        QCOMPARE(column(gidOf(QStringLiteral("中国")), QStringLiteral("awbjq")), QStringLiteral("北京"));
    }

    void refusedRowsStayWithTheirReasonAndNothingHalfSaved()
    {
        QVERIFY(open());
        QTextDocument source;
        source.setPlainText(QStringLiteral("1. 甲\nA.1\nB.2\n答案：A\n2. 乙\nA.1\nB.2\n答案：A"));
        // With no catalog nothing is saved at all.
        WorksheetSplitDialog dialog(source, FilingChoice{});
        dialog.saveAll();
        QCOMPARE(m_prompter->lastInfo(), QStringLiteral("请先选择类目"));
        QCOMPARE(questionCount(), 0);

        WorksheetSplitDialog chosen(source, catalogChoice());
        auto *grid = child<QTableWidget>(&chosen, QStringLiteral("gridSplit"));
        // Row 1 now holds an invalid choice answer, so only row 0 is saved.
        grid->item(1, 4)->setText(QStringLiteral("E")); // the teacher's correction is no valid single answer
        chosen.saveAll();
        QCOMPARE(questionCount(), 1);
        // The saved row leaves the grid; the refused row moves to row 0 with its reason in column
        // 6 and the dialog stays open.
        QCOMPARE(grid->rowCount(), 1);
        QCOMPARE(grid->item(0, 6)->text(), QStringLiteral("答案必须是ABCD中的任意一个"));
        QVERIFY(chosen.result() != int(QDialog::Accepted));

        grid->item(0, 4)->setText(QStringLiteral("B"));
        chosen.saveAll();
        QCOMPARE(questionCount(), 2);
        // savedCount adds up across saveAll calls: one from each.
        QCOMPARE(chosen.savedCount(), 2);
    }

    void theTeacherCorrectsTheKind()
    {
        QVERIFY(open());
        QTextDocument source;
        source.setPlainText(QStringLiteral("1. 长江是中国最长的河流。\n答案：对"));
        WorksheetSplitDialog dialog(source, catalogChoice());
        // The combo for row 0 is named cbrowkind plus the row index.
        auto *kind = child<QComboBox>(&dialog, QStringLiteral("cbrowkind0"));
        QCOMPARE(kind->currentText(), QStringLiteral("判断"));
        kind->setCurrentIndex(3); // 填空: the answer text is kept as the exact answer
        dialog.saveAll();
        // The answer "对" is kept as the exact answer of the fill-in.
        QCOMPARE(MainData().scalar(QStringLiteral("select awbjq from kx_question")).toString(), QStringLiteral("对"));
    }

    void workbenchCommandFilesIntoTheList()
    {
        QVERIFY(open());
        Tfrmquestioninput form;
        // An empty source pane is refused before the dialog opens.
        trigger(&form, QStringLiteral("actSplitWorksheet"));
        QCOMPARE(m_prompter->lastInfo(), QStringLiteral("原始稿中没有内容，请先粘贴或加载试卷"));

        editor(&form, QStringLiteral("rves"))->setPlainText(QStringLiteral("只有一段说明"));
        trigger(&form, QStringLiteral("actSplitWorksheet"));
        // Text with no numbered question is refused too.
        QVERIFY(m_prompter->lastInfo().startsWith(QStringLiteral("原始稿中没有找到带题号的题目")));

        fillWorksheet(*editor(&form, QStringLiteral("rves"))->document());
        // The dialog opens modally, so the handler saves inside it and closes it with BBclose to
        // let trigger return.
        onModal([](QWidget *dialog) {
            static_cast<WorksheetSplitDialog *>(dialog)->saveAll(); // no catalog chosen in the workbench
            dialog->findChild<QAbstractButton *>(QStringLiteral("BBclose"))->click();
        });
        trigger(&form, QStringLiteral("actSplitWorksheet"));
        QCOMPARE(m_prompter->lastInfo(), QStringLiteral("请先选择类目"));
        // The workbench passes no catalog, so nothing is saved.
        QCOMPARE(questionCount(), 0);
    }

    // 打开Word文档 in the dialog splits a Word document instead of the pasted source, after asking
    // when the list holds questions; a file that cannot be read leaves the list as it was.
    void opensAWordDocument()
    {
        QVERIFY(open());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString docx = fx::wordFromMarkdown(dir.path(), QStringLiteral("sheet"),
                                                  QStringLiteral("一、选择题\n\n"
                                                                 "1. 方程 $x^2-5x+6=0$ 的根是（ ）\n\n"
                                                                 "A. $x=2$ 或 $x=3$ B. $x=1$ C. $x=-2$ D. $x=6$\n\n"
                                                                 "答案：A\n\n"
                                                                 "二、填空题\n\n"
                                                                 "2. 中国的首都是＿＿＿＿。\n\n"
                                                                 "答案：北京\n"));
        QVERIFY(!docx.isEmpty());
        const QString broken = dir.filePath(QStringLiteral("broken.docx"));
        QFile junk(broken);
        // A file starting with "PK" but holding no document must fail to open.
        QVERIFY(junk.open(QIODevice::WriteOnly) && junk.write("PK not a document") > 0);
        junk.close();

        QTextDocument source;
        fillWorksheet(source);
        WorksheetSplitDialog dialog(source, catalogChoice());
        auto *grid = child<QTableWidget>(&dialog, QStringLiteral("gridSplit"));
        auto *openButton = child<QAbstractButton>(&dialog, QStringLiteral("BBopenDocument"));
        QCOMPARE(grid->rowCount(), 3);

        m_prompter->nextFile(docx);
        // The list already holds questions, so opening asks first; Cancel keeps the three rows.
        m_prompter->answer({mrCancel});
        openButton->click();
        QCOMPARE(grid->rowCount(), 3);

        m_prompter->nextFile(broken);
        openButton->click();
        // The unreadable file reports "无法打开文档：" and leaves the list unchanged.
        QVERIFY2(m_prompter->lastInfo().startsWith(QStringLiteral("无法打开文档：")), qPrintable(m_prompter->lastInfo()));
        QCOMPARE(grid->rowCount(), 3);

        m_prompter->nextFile(docx);
        openButton->click();
        // The .docx replaces the list: two rows and nothing unplaced, since only headings and
        // numbered questions are in it.
        QCOMPARE(grid->rowCount(), 2);
        QCOMPARE(child<QListWidget>(&dialog, QStringLiteral("lstUnplaced"))->count(), 0);
        dialog.saveAll();
        QCOMPARE(m_prompter->lastInfo(), QStringLiteral("已保存2道题目"));
        QCOMPARE(questionCount(QStringLiteral("catalogid='C1'")), 2);
        const QString fill = MainData()
                                 .scalar(QStringLiteral("select gid from kx_question where title like :t"),
                                         {{QStringLiteral("t"), QStringLiteral("中国的首都%")}})
                                 .toString();
        // Full-width underscores mark a fill-in, kind type 4, with its answer in awbjq.
        QCOMPARE(MainData().KindTypeOf(column(fill, QStringLiteral("kind"))), 4);
        QCOMPARE(column(fill, QStringLiteral("awbjq")), QStringLiteral("北京"));
        const QString choice = MainData()
                                   .scalar(QStringLiteral("select gid from kx_question where title like :t"),
                                           {{QStringLiteral("t"), QStringLiteral("方程%")}})
                                   .toString();
        // The choice question with formula options keeps its answer A.
        QCOMPARE(column(choice, QStringLiteral("adx")), QStringLiteral("A"));
    }
};

QTEST_MAIN(TestWorksheetSplit)
#include "tst_worksheetsplit.moc"
