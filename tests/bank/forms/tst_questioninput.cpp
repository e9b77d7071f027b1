/*
 * Exercises the question entry workbench Tfrmquestioninput: the list of the user's own questions,
 * the detail fields, the body, answer and analysis editors, and the source text editor rves, whose
 * selections actions cut into questions. Each test opens a fresh bank (sqlite by default; for
 * engine rows, postgres too, skipped when that bank is unavailable), logs in as admin, drives
 * widgets by object name and actions by trigger(), then checks stored columns and messages
 * recorded by the ScriptedPrompter. Behaviour that has to last is checked by closing the form and
 * building another instance, and once by reopening the database connection. cleanup() drops the
 * prompter and the bank after each test.
 */
#include "tst_questioninput_support.h"
#include "ModalAnswer.h"

#include "core/Clock.h"
#include "core/Settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QMimeData>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>

#include <memory>

using namespace lv;
using namespace qt;

namespace {

// Joins splitter sizes with commas for failure messages, e.g. {200,300} gives "200,300".
QString toText(const QList<int> &sizes)
{
    QStringList parts;
    for (int v : sizes)
        parts << QString::number(v);
    return parts.join(u',');
}

} // namespace

class TestQuestionInput final : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestBank> m_bank;
    std::unique_ptr<ScriptedPrompter> m_prompter;

    // The engine name picks the TestBank backend; the result is false if the bank did not open or
    // the login was refused.
    bool open(const QString &engine = QStringLiteral("sqlite"))
    {
        m_bank = std::make_unique<TestBank>(engine);
        m_prompter = std::make_unique<ScriptedPrompter>();
        return m_bank->ok() && loginAs(QStringLiteral("admin"), QStringLiteral("123456"));
    }

private slots:
    // Runs after every test function, releasing in the reverse order of creation.
    void cleanup()
    {
        m_prompter.reset();
        m_bank.reset();
    }

    void opensWithNewQuestion()
    {
        QVERIFY(open());
        Tfrmquestioninput form;
        QCOMPARE(form.windowTitle(), QStringLiteral("题目录入"));
        QVERIFY(form.isNewQuestion());
        const QuestionRecord q = form.currentRecord();
        // A new question already has a 32-character gid, the current user as lrr, and a valid lrsj
        // before anything is saved.
        QCOMPARE(q.gid.size(), 32);
        QCOMPARE(q.lrr, CurrentUser.Id);
        QVERIFY(q.lrsj.isValid());
        QCOMPARE(q.count1, 0);
        QCOMPARE(child<QTabWidget>(&form, QStringLiteral("pcanswer"))->currentIndex(), 0);
        // Five kind radio buttons, found by the dbrkind_ prefix of their object names.
        QCOMPARE(form.findChildren<QRadioButton *>(QRegularExpression(QStringLiteral("^dbrkind_"))).size(), 5);
        // Nothing is stored until there is something to store.
        form.close();
        QCOMPARE(questionCount(), 0);
        QVERIFY(m_prompter->messages.isEmpty());
    }

    // The list, details, editors and 原始稿 are split by handles the user drags, and so are the
    // body, answer and analysis; the user's sizes come back when the module opens again.
    void splittersComeBack()
    {
        QVERIFY(open());
        addQuestion(QStringLiteral("一个相当长的题目标题，用来检查列表里能否读到"), CurrentUser.Id);
        QList<int> main, content;
        {
            Tfrmquestioninput form;
            form.resize(1024, 768);
            form.show();
            // Waiting until the window is exposed makes the splitters lay out real sizes before
            // they are read and changed.
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            auto *grid = child<QTableView>(&form, QStringLiteral("DBGridEh1"));
            QVERIFY2(grid->width() >= 180, qPrintable(QString::number(grid->width())));
            auto *split = child<QSplitter>(&form, QStringLiteral("splitMain"));
            auto *editors = child<QSplitter>(&form, QStringLiteral("splitContent"));
            // Three panes: body, answer and analysis, with the body in the first and the analysis
            // in the last.
            QCOMPARE(editors->count(), 3);
            QVERIFY(editors->widget(0)->isAncestorOf(child<QWidget>(&form, QStringLiteral("REquestion"))));
            QVERIFY(editors->widget(2)->isAncestorOf(child<QWidget>(&form, QStringLiteral("REanalyse"))));
            main = split->sizes();
            // Moves 60 pixels from the fourth pane to the first, keeping the total the same.
            main[0] += 60;
            main[3] -= 60;
            split->setSizes(main);
            // Sizes are read again because the splitter may adjust what was set.
            main = split->sizes();
            // QSplitter::setSizes does not emit splitterMoved, so it is emitted by hand to stand
            // for a drag the user made.
            emit split->splitterMoved(main[0], 1);
            content = editors->sizes();
            content[0] -= 80;
            content[2] += 80;
            editors->setSizes(content);
            content = editors->sizes();
            // The same for the editors' splitter, after 80 pixels moved from the body pane to the
            // analysis pane.
            emit editors->splitterMoved(content[0], 1);
            form.close();
        }
        Tfrmquestioninput again;
        again.resize(1024, 768);
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        // Two size lists match when they have the same count and no pane differs by more than 2
        // pixels.
        const auto near = [](const QList<int> &a, const QList<int> &b) {
            if (a.size() != b.size())
                return false;
            for (qsizetype i = 0; i < a.size(); ++i)
                if (qAbs(a[i] - b[i]) > 2)
                    return false;
            return true;
        };
        const QList<int> mainAgain = child<QSplitter>(&again, QStringLiteral("splitMain"))->sizes();
        const QList<int> contentAgain = child<QSplitter>(&again, QStringLiteral("splitContent"))->sizes();
        QVERIFY2(near(mainAgain, main), qPrintable(QStringLiteral("%1 / %2").arg(toText(mainAgain), toText(main))));
        QVERIFY2(near(contentAgain, content),
                 qPrintable(QStringLiteral("%1 / %2").arg(toText(contentAgain), toText(content))));
    }

    void opensOnOwnQuestions()
    {
        QVERIFY(open());
        const QString mine = addQuestion(QStringLiteral("我的题目"), CurrentUser.Id);
        addQuestion(QStringLiteral("别人的题目"), QStringLiteral("OTHER"));
        Tfrmquestioninput form;
        // The list holds only the current user's questions, and the form opens on the first of
        // them instead of a new question.
        QCOMPARE(child<QTableView>(&form, QStringLiteral("DBGridEh1"))->model()->rowCount(), 1);
        QVERIFY(!form.isNewQuestion());
        QCOMPARE(form.currentGid(), mine);
        QCOMPARE(child<QLineEdit>(&form, QStringLiteral("edtitle"))->text(), QStringLiteral("我的题目"));
    }

    void newFromSourceMovesSelection()
    {
        QVERIFY(open());
        Tfrmquestioninput form;
        RichTextEdit *source = editor(&form, QStringLiteral("rves"));
        trigger(&form, QStringLiteral("actNewQuestion"));
        // Without a selection in the source nothing is cut.
        QCOMPARE(m_prompter->lastInfo(), QStringLiteral("请选择内容再新增题目"));

        QTextCursor c(source->document());
        c.insertText(QStringLiteral("1. 下图是什么颜色？"));
        // The first paragraph holds text and a picture, so the cut has to carry the picture into
        // the body.
        c.insertImage(RichDocument::addImage(*source->document(), picture()));
        c.insertBlock();
        c.insertText(QStringLiteral("2. 第二题"));
        QVERIFY(selectFirstParagraph(source));
        trigger(&form, QStringLiteral("actNewQuestion"));

        RichTextEdit *body = editor(&form, QStringLiteral("REquestion"));
        QCOMPARE(text(body).trimmed(), QStringLiteral("1. 下图是什么颜色？"));
        QCOMPARE(pictures(*body->document()), 1);
        // The cut removes the paragraph from the source and leaves the second one.
        QVERIFY(!text(source).contains(QStringLiteral("下图")));
        QVERIFY(text(source).contains(QStringLiteral("2. 第二题")));
        QCOMPARE(child<QLineEdit>(&form, QStringLiteral("edtitle"))->text(), QStringLiteral("1. 下图是什么颜色？"));
        // A fresh cut gets questionkeyword " " and a null answerkeyword, and nothing is stored
        // until it is saved.
        QCOMPARE(form.currentRecord().questionkeyword, QStringLiteral(" "));
        QCOMPARE(form.currentRecord().answerkeyword, QString());
        QCOMPARE(questionCount(), 0);

        fileUnderCatalog(&form);
        child<QAbstractButton>(&form, QStringLiteral("BitBtn2"))->click();
        QCOMPARE(m_prompter->lastInfo(), QStringLiteral("保存成功"));
        const QString gid = form.currentGid();
        QCOMPARE(column(gid, QStringLiteral("title")), QStringLiteral("1. 下图是什么颜色？"));
        QCOMPARE(column(gid, QStringLiteral("iscompare")), QStringLiteral("1"));
        QCOMPARE(column(gid, QStringLiteral("sta")), QStringLiteral("0"));
        const QByteArray stored = MainData()
                                      .scalar(QStringLiteral("select question from kx_question where gid=:gid"),
                                              {{QStringLiteral("gid"), gid}})
                                      .toByteArray();
        // The stored body blob keeps the picture.
        QCOMPARE(storedPictures(stored), 1);

        // The next cut takes over the kind of the current question and saves it first.
        chooseKind(&form, 1);
        QVERIFY(selectFirstParagraph(source));
        // Cutting again saves the current question with the kind chosen just before, and the new
        // question inherits that kind.
        trigger(&form, QStringLiteral("actNewQuestion"));
        QVERIFY(form.currentGid() != gid);
        QCOMPARE(form.currentRecord().kind, MainData().KindIds.at(kindIndex(1)));
        QCOMPARE(column(gid, QStringLiteral("kind")), MainData().KindIds.at(kindIndex(1)));
    }

    void typedExactAnswerOverTheLimitIsRefusedNotCut()
    {
        QVERIFY(open());
        Tfrmquestioninput form;
        editor(&form, QStringLiteral("REquestion"))->insertPlainText(QStringLiteral("题干"));
        chooseKind(&form, 4);
        fileUnderCatalog(&form);
        auto *exact = child<QLineEdit>(&form, QStringLiteral("awbjq"));
        const QString pasted(501, u'字');
        exact->setText(pasted);
        // Overlong text is not truncated in the field; the limit is enforced only on save.
        QCOMPARE(exact->text(), pasted); // nothing is cut while typing or pasting
        child<QAbstractButton>(&form, QStringLiteral("BitBtn2"))->click();
        // 501 characters are refused with the 500-character message and no row is stored; 500 are
        // accepted below.
        QCOMPARE(m_prompter->lastInfo(), QStringLiteral("填空答案不能超过500个字符"));
        QCOMPARE(questionCount(), 0);
        QCOMPARE(exact->text(), pasted);

        exact->setText(QString(500, u'字'));
        child<QAbstractButton>(&form, QStringLiteral("BitBtn2"))->click();
        QCOMPARE(m_prompter->lastInfo(), QStringLiteral("保存成功"));
        QCOMPARE(qt::column(form.currentGid(), QStringLiteral("awbjq")).size(), 500);
    }

    // The teacher sets the key on the page of the question's kind by clicking and typing; it is
    // saved into its column and shown the same way when the module opens again.
    void keyChosenOnTheAnswerPage_data()
    {
        // Each row gives the engine, the kind (1 to 4), the buttons clicked in order, any typed
        // text, the key column, its stored value, and the buttons expected checked after
        // reopening.
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("baseKind");
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("keyColumn");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("checked");
        // Every case runs on both engines; row() names each row after the case and the engine.
        for (const QString &engine : {QStringLiteral("sqlite"), QStringLiteral("postgres")}) {
            const auto row = [&engine](const char *name) -> QTestData & {
                return QTest::addRow("%s %s", name, qPrintable(engine));
            };
            // Single choice: clicking A then C leaves only C.
            row("single, second letter wins") << engine << 1 << QStringList{QStringLiteral("adx_A"), QStringLiteral("adx_C")}
                                              << QString() << "adx" << "C" << QStringList{QStringLiteral("adx_C")};
            // B is clicked twice and so is cleared, leaving A, D and F; the key stores one digit
            // per letter A–F: A1 B0 C0 D1 E0 F1 gives "100101".
            row("multiple, one ticked off again")
                << engine << 2
                << QStringList{QStringLiteral("adxt_A"), QStringLiteral("adxt_B"), QStringLiteral("adxt_D"),
                               QStringLiteral("adxt_B"), QStringLiteral("adxt_F")}
                << QString() << "adxt" << "100101"
                << QStringList{QStringLiteral("adxt_A"), QStringLiteral("adxt_D"), QStringLiteral("adxt_F")};
            // True/false: the last click wins, and false is stored as 错.
            row("true/false") << engine << 3 << QStringList{QStringLiteral("apd_true"), QStringLiteral("apd_false")}
                              << QString() << "apd" << "错" << QStringList{QStringLiteral("apd_false")};
            row("exact typed") << engine << 4 << QStringList() << QStringLiteral("Yangtze") << "awbjq" << "Yangtze"
                               << QStringList();
        }
    }
    void keyChosenOnTheAnswerPage()
    {
        QFETCH(QString, engine);
        QFETCH(int, baseKind);
        QFETCH(QStringList, clicks);
        QFETCH(QString, typed);
        QFETCH(QString, keyColumn);
        QFETCH(QString, value);
        QFETCH(QStringList, checked);
        // A failed open is acceptable only when the bank gives a skip reason; BANK_OR_SKIP then
        // skips the row.
        QVERIFY(open(engine) || !m_bank->skipReason().isEmpty());
        BANK_OR_SKIP(*m_bank);
        QString gid;
        {
            Tfrmquestioninput form;
            editor(&form, QStringLiteral("REquestion"))->insertPlainText(QStringLiteral("题干"));
            chooseKind(&form, baseKind);
            fileUnderCatalog(&form, 0);
            auto *pages = child<QTabWidget>(&form, QStringLiteral("PC"));
            // The answer page shown follows the kind: kind n is page n-1.
            QCOMPARE(pages->currentIndex(), baseKind - 1);
            for (const QString &name : clicks)
                child<QAbstractButton>(pages->currentWidget(), name)->click();
            if (!typed.isEmpty())
                QTest::keyClicks(child<QLineEdit>(pages->currentWidget(), QStringLiteral("awbjq")), typed);
            // Clicking or typing on the answer page counts as an unsaved change.
            QVERIFY(form.hasPendingChanges());
            QCOMPARE(form.currentRecord().kind, MainData().KindIds.at(kindIndex(baseKind)));
            child<QAbstractButton>(&form, QStringLiteral("BitBtn2"))->click();
            QCOMPARE(m_prompter->lastInfo(), QStringLiteral("保存成功"));
            gid = form.currentGid();
            QCOMPARE(column(gid, keyColumn), value);
            form.close();
        }
        Tfrmquestioninput again;
        QCOMPARE(again.currentGid(), gid);
        // A freshly opened form has nothing pending.
        QVERIFY(!again.hasPendingChanges());
        auto *pages = child<QTabWidget>(&again, QStringLiteral("PC"));
        QCOMPARE(pages->currentIndex(), baseKind - 1);
        for (int i = 0; i < pages->count(); ++i)
            QCOMPARE(pages->isTabVisible(i), i == baseKind - 1);
        if (!typed.isEmpty()) {
            QCOMPARE(child<QLineEdit>(pages->currentWidget(), QStringLiteral("awbjq"))->text(), value);
            return;
        }
        // What was left chosen after the last click, and nothing else.
        QStringList shown;
        // Checked buttons are collected in child order and must equal the expected list exactly.
        for (QAbstractButton *b : pages->currentWidget()->findChildren<QAbstractButton *>())
            if (b->isChecked())
                shown << b->objectName();
        QCOMPARE(shown, checked);
    }

    void answerFromSource_data()
    {
        // Each row sets a kind and a source selection, and expects either the stored value or the
        // refusal message.
        QTest::addColumn<int>("baseKind");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        // A lower-case letter is stored upper-case; E is outside A–D for single choice.
        QTest::newRow("single lower b") << 1 << QStringLiteral("b") << "adx" << "B" << QString();
        QTest::newRow("single E") << 1 << QStringLiteral("E") << "adx" << QString()
                                  << QStringLiteral("答案必须是ABCD中的任意一个");
        // Multiple choice maps letters to six digits: ACD gives "101100"; a comma is refused.
        QTest::newRow("multi ACD") << 2 << QStringLiteral("ACD") << "adxt" << "101100" << QString();
        QTest::newRow("multi A,C") << 2 << QStringLiteral("A,C") << "adxt" << QString()
                                   << QStringLiteral("答案中含有不是ABCDEF中的字母");
        // Only the leading 对 or 错 is taken; 不对 does not start with either and is refused.
        QTest::newRow("true with reason") << 3 << QStringLiteral("对，因为…") << "apd" << "对" << QString();
        QTest::newRow("true/false refused") << 3 << QStringLiteral("不对") << "apd" << QString()
                                            << QStringLiteral("答案只能是对或者错");
        // The exact answer is trimmed; a fuzzy answer goes into answerkeyword; with no kind chosen
        // the answer is refused.
        QTest::newRow("exact") << 4 << QStringLiteral(" 长江 ") << "awbjq" << "长江" << QString();
        QTest::newRow("fuzzy") << 5 << QStringLiteral("要点一") << "answerkeyword" << "要点一" << QString();
        QTest::newRow("no kind") << 0 << QStringLiteral("A") << "adx" << QString() << QStringLiteral("请选择题型");
    }
    void answerFromSource()
    {
        QFETCH(int, baseKind);
        QFETCH(QString, selection);
        QFETCH(QString, column);
        QFETCH(QString, value);
        QFETCH(QString, message);
        QVERIFY(open());
        Tfrmquestioninput form;
        editor(&form, QStringLiteral("REquestion"))->insertPlainText(QStringLiteral("题干"));
        if (baseKind > 0)
            chooseKind(&form, baseKind);
        fileUnderCatalog(&form, 0);
        RichTextEdit *source = editor(&form, QStringLiteral("rves"));
        trigger(&form, QStringLiteral("actSetAnswer"));
        // With no selection, setting the answer is refused; the prompter is cleared so later
        // checks see only new messages.
        QCOMPARE(m_prompter->lastInfo(), QStringLiteral("请选择内容再修改答案"));
        m_prompter->clear();

        // The selection sits between other lines, so the action has to take only the selected
        // text.
        source->setPlainText(QStringLiteral("前文\n") + selection + QStringLiteral("\n后文"));
        QVERIFY(selectText(source, selection));
        trigger(&form, QStringLiteral("actSetAnswer"));
        const QString gid = form.currentGid();
        if (!message.isEmpty()) {
            // A refused answer gives exactly one message, stores nothing, and keeps the edits
            // pending.
            QCOMPARE(m_prompter->infos, QStringList{message});
            QCOMPARE(questionCount(), 0);
            QVERIFY(form.hasPendingChanges());
            return;
        }
        QVERIFY(m_prompter->infos.isEmpty());
        // An accepted answer saves the question at once and leaves nothing pending.
        QCOMPARE(questionCount(), 1);
        QCOMPARE(qt::column(gid, column), value);
        // Only a fuzzy answer is moved out of the source into REawb; the other kinds leave the
        // source text in place.
        if (baseKind == 5) {
            QCOMPARE(text(editor(&form, QStringLiteral("REawb"))), selection);
            QVERIFY(!text(source).contains(selection));
        } else {
            QVERIFY(text(source).contains(selection));
        }
        QVERIFY(!form.hasPendingChanges());
    }

    void bodyAndAnalysisFromSource()
    {
        QVERIFY(open());
        Tfrmquestioninput form;
        RichTextEdit *source = editor(&form, QStringLiteral("rves"));
        QTextCursor c(source->document());
        c.insertText(QStringLiteral("新题干"));
        c.insertImage(RichDocument::addImage(*source->document(), picture(qRgb(1, 2, 3))));
        c.insertBlock();
        c.insertText(QStringLiteral("解析内容"));
        trigger(&form, QStringLiteral("actSetQuestion"));
        // Without a selection both actions are refused, each with its own message.
        QCOMPARE(m_prompter->lastInfo(), QStringLiteral("请选择内容再修改题目"));
        trigger(&form, QStringLiteral("actSetAnalyse"));
        QCOMPARE(m_prompter->lastInfo(), QStringLiteral("请选择内容再修改题目解析"));

        editor(&form, QStringLiteral("REquestion"))->insertPlainText(QStringLiteral("旧题干"));
        fileUnderCatalog(&form);
        QVERIFY(selectFirstParagraph(source));
        // Replacing the body from the source takes the first paragraph with its picture, sets the
        // title from it and saves at once.
        trigger(&form, QStringLiteral("actSetQuestion"));
        const QString gid = form.currentGid();
        QCOMPARE(text(editor(&form, QStringLiteral("REquestion"))), QStringLiteral("新题干"));
        QCOMPARE(column(gid, QStringLiteral("title")), QStringLiteral("新题干"));
        QCOMPARE(storedPictures(MainData()
                                    .scalar(QStringLiteral("select question from kx_question where gid=:gid"),
                                            {{QStringLiteral("gid"), gid}})
                                    .toByteArray()),
                 1);

        QVERIFY(selectText(source, QStringLiteral("解析内容")));
        trigger(&form, QStringLiteral("actSetAnalyse"));
        QCOMPARE(text(editor(&form, QStringLiteral("REanalyse"))), QStringLiteral("解析内容"));
        const QByteArray analyse = MainData()
                                       .scalar(QStringLiteral("select \"analyse\" from kx_question where gid=:gid"),
                                               {{QStringLiteral("gid"), gid}})
                                       .toByteArray();
        QCOMPARE(RichDocument::plainTextOfStored(analyse), QStringLiteral("解析内容"));
        QCOMPARE(questionCount(), 1);
    }

    void clearAndUndo()
    {
        QVERIFY(open());
        Tfrmquestioninput form;
        RichTextEdit *body = editor(&form, QStringLiteral("REquestion"));
        body->insertPlainText(QStringLiteral("甲乙丙"));
        QVERIFY(selectText(body, QStringLiteral("乙")));
        // With a selection, clearing deletes only the selected text.
        trigger(&form, QStringLiteral("actBodyClear"));
        QCOMPARE(text(body), QStringLiteral("甲丙"));
        body->moveCursor(QTextCursor::End);
        // With no selection, clearing empties the whole editor, and actBodyUndo restores it.
        trigger(&form, QStringLiteral("actBodyClear"));
        QCOMPARE(text(body), QString());
        trigger(&form, QStringLiteral("actBodyUndo"));
        QCOMPARE(text(body), QStringLiteral("甲丙"));

        RichTextEdit *analyse = editor(&form, QStringLiteral("REanalyse"));
        analyse->insertPlainText(QStringLiteral("解析"));
        trigger(&form, QStringLiteral("actAnalyseClear"));
        QCOMPARE(text(analyse), QString());
        trigger(&form, QStringLiteral("actAnalyseUndo"));
        QCOMPARE(text(analyse), QStringLiteral("解析"));

        RichTextEdit *source = editor(&form, QStringLiteral("rves"));
        source->insertPlainText(QStringLiteral("第一段原文"));
        QVERIFY(selectText(source, QStringLiteral("一段")));
        trigger(&form, QStringLiteral("actSourceClear"));
        QCOMPARE(text(source), QStringLiteral("第原文"));
        trigger(&form, QStringLiteral("actSourceClear"));
        QCOMPARE(text(source), QString());
        // 撤销 takes back the last step in the source text and in the question's editors.
        trigger(&form, QStringLiteral("actUndo"));
        QCOMPARE(text(source), QStringLiteral("第原文"));
        QCOMPARE(text(analyse), QString());

        // Paste through the menus: the source's own copy lands in the body.
        source->selectAll();
        source->copy();
        body->clear();
        // The body paste takes the source's copy from the clipboard.
        trigger(&form, QStringLiteral("actBodyPaste"));
        QCOMPARE(text(body), QStringLiteral("第原文"));
        // The source still has everything selected, so pasting the same text replaces it
        // unchanged.
        trigger(&form, QStringLiteral("actSourcePaste"));
        QCOMPARE(text(source), QStringLiteral("第原文"));
    }

    // The rows come from addEngineRows, one per database engine.
    void pictureSurvivesReopen_data() { addEngineRows(); }
    void pictureSurvivesReopen()
    {
        QFETCH(QString, engine);
        QVERIFY(open(engine) || !m_bank->skipReason().isEmpty());
        BANK_OR_SKIP(*m_bank);
        QString gid;
        {
            // Held on the heap so it is destroyed at the end of the block, before the connection
            // is reset.
            auto form = std::make_unique<Tfrmquestioninput>();
            RichTextEdit *body = editor(form.get(), QStringLiteral("REquestion"));
            body->insertPlainText(QStringLiteral("看图作答"));
            // A picture pasted from another program.
            QMimeData mime;
            mime.setImageData(picture(qRgb(250, 10, 10)));
            // insertMime takes the picture the same way as a paste from the clipboard.
            body->insertMime(&mime);
            QCOMPARE(pictures(*body->document()), 1);
            fileUnderCatalog(form.get());
            child<QAbstractButton>(form.get(), QStringLiteral("BitBtn2"))->click();
            gid = form->currentGid();
            form->close();
        }
        // The module opened again (a new window), and the program started again (a new connection).
        const ConnectionSettings settings = MainData().settings();
        TMainData::reset();
        MainData().open(settings);
        Tfrmquestioninput again;
        QCOMPARE(again.currentGid(), gid);
        RichTextEdit *body = editor(&again, QStringLiteral("REquestion"));
        QCOMPARE(text(body), QStringLiteral("看图作答"));
        QCOMPARE(pictures(*body->document()), 1);
        // Walks the body's fragments and returns the image behind the first image format found, or
        // a null image if there is none.
        const QImage shown = [&] {
            for (QTextBlock b = body->document()->begin(); b.isValid(); b = b.next())
                for (auto it = b.begin(); !it.atEnd(); ++it)
                    if (it.fragment().charFormat().isImageFormat())
                        return RichDocument::imageOf(*body->document(), it.fragment().charFormat().toImageFormat().name());
            return QImage();
        }();
        // Checking a pixel proves the stored image data came back, not just an image reference.
        QCOMPARE(shown.pixel(3, 3), qRgb(250, 10, 10));
    }

    void temporaryCopy()
    {
        QVERIFY(open());
        {
            Tfrmquestioninput form;
            trigger(&form, QStringLiteral("actLoadTemp"));
            // Before anything has been saved there is no temporary copy to load.
            QCOMPARE(m_prompter->lastInfo(), QStringLiteral("找不到保存的临时文件"));
            editor(&form, QStringLiteral("rves"))->setPlainText(QStringLiteral("第一题 原文\n第二题 原文"));
            // Closing with text in the source writes it to a .doc file under ExeDir()/tmp/<user
            // id>/, and the path is kept in the ini under tmpinput_<user id>.
            form.close();
            const QString path = ReadIni(QStringLiteral("tmp"), QStringLiteral("tmpinput_") + CurrentUser.Id);
            QVERIFY(path.startsWith(ExeDir() + QStringLiteral("tmp/") + CurrentUser.Id + u'/'));
            QVERIFY(path.endsWith(QStringLiteral(".doc")));
            QVERIFY(QFileInfo(path).isFile());
        }
        Tfrmquestioninput form;
        RichTextEdit *source = editor(&form, QStringLiteral("rves"));
        source->setPlainText(QStringLiteral("已有内容"));
        trigger(&form, QStringLiteral("actLoadTemp"));
        // Loading appends the saved copy after the existing source text, on a new line.
        QCOMPARE(text(source), QStringLiteral("已有内容\n第一题 原文\n第二题 原文"));

        // Another account on the same computer is not offered this copy.
        const QString adminId = CurrentUser.Id;
        // The ini key includes the user id, so another id finds no copy.
        CurrentUser.Id = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
        m_prompter->clear();
        trigger(&form, QStringLiteral("actLoadTemp"));
        QCOMPARE(m_prompter->lastInfo(), QStringLiteral("找不到保存的临时文件"));
        CurrentUser.Id = adminId;

        // The ini entry still points at the removed file, so loading reports the missing path
        // instead of "not found".
        QVERIFY(QFile::remove(ReadIni(QStringLiteral("tmp"), QStringLiteral("tmpinput_") + CurrentUser.Id)));
        m_prompter->clear();
        trigger(&form, QStringLiteral("actLoadTemp"));
        QVERIFY(m_prompter->lastInfo().startsWith(QStringLiteral("临时文件不存在:")));
        source->clear();
    }

    void findAnswer()
    {
        QVERIFY(open());
        Tfrmquestioninput form;
        form.resize(1200, 800);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto *pages = child<QTabWidget>(&form, QStringLiteral("pcanswer"));
        RichTextEdit *body = editor(&form, QStringLiteral("REquestion"));
        QMimeData pictureOnly;
        pictureOnly.setImageData(picture());
        body->insertMime(&pictureOnly);
        trigger(&form, QStringLiteral("actFindAnswer"));
        // A body holding only a picture gives no text to search: the answer tab is not switched
        // and no search title is written.
        QCOMPARE(m_prompter->lastInfo(), QStringLiteral("无法搜索答案"));
        QCOMPARE(pages->currentIndex(), 0);
        QVERIFY(ReadIni(QStringLiteral("search"), QStringLiteral("title")).isEmpty());

        body->insertPlainText(QString(30, u'问'));
        trigger(&form, QStringLiteral("actFindAnswer"));
        // With text in the body the search switches to the second answer page and writes its
        // parameters to the ini search section.
        QCOMPARE(pages->currentIndex(), 1);
        const auto key = [](const char *k) { return ReadIni(QStringLiteral("search"), QString::fromLatin1(k)); };
        // Only the first 25 of the 30 characters are used as the title.
        QCOMPARE(key("title"), QString(25, u'问'));
        QCOMPARE(key("handle"), QString::number(quint64(form.winId())));
        QWidget *page = child<QWidget>(&form, QStringLiteral("TabSheet2"));
        const QPoint topLeft = page->mapToGlobal(QPoint(0, 0));
        // left and top are the page's global corner minus 1, width and height the page size minus
        // 1; e.g. a corner at (100,200) gives 99 and 199.
        QCOMPARE(key("left"), QString::number(topLeft.x() - 1));
        QCOMPARE(key("top"), QString::number(topLeft.y() - 1));
        QCOMPARE(key("width"), QString::number(page->width() - 1));
        QCOMPARE(key("height"), QString::number(page->height() - 1));
        const QRect frame = form.frameGeometry();
        QCOMPARE(key("left1"), QString::number(frame.left()));
        QCOMPARE(key("top1"), QString::number(frame.top()));
        // Right and Bottom are the frame's left plus width and top plus height.
        QCOMPARE(key("Right"), QString::number(frame.left() + frame.width()));
        QCOMPARE(key("Bottom"), QString::number(frame.top() + frame.height()));
        // The search program is not installed in the program directory here, so the search ends
        // with this message.
        QCOMPARE(m_prompter->lastInfo(), QStringLiteral("找不到答案搜索程序 seekpane，请确认它已安装在程序目录中"));
        pages->setCurrentIndex(0);
        body->clear();
    }

    void movingPostsPendingEdits()
    {
        QVERIFY(open());
        // The clock is fixed so that the two questions get distinct, ordered times and the first
        // one lists first.
        Clock::setFixed(QDateTime(QDate(2024, 5, 6), QTime(9, 0, 0)));
        const QString first = addQuestion(QStringLiteral("第一题"), CurrentUser.Id);
        Clock::advance(5);
        const QString second = addQuestion(QStringLiteral("第二题"), CurrentUser.Id);
        // iscompare is reset to 0 everywhere so that any save shows up as 1 again.
        MainData().exec(QStringLiteral("update kx_question set iscompare=0"));
        Tfrmquestioninput form;
        QCOMPARE(form.currentGid(), first);
        child<QLineEdit>(&form, QStringLiteral("memo"))->setText(QStringLiteral("改过了"));
        // Moving to another row saves the pending memo edit first.
        selectRow(&form, 1);
        QCOMPARE(form.currentGid(), second);
        QCOMPARE(column(first, QStringLiteral("memo")), QStringLiteral("改过了"));
        QCOMPARE(column(first, QStringLiteral("iscompare")), QStringLiteral("1"));
        // An untouched question is not saved again by moving away from it.
        selectRow(&form, 0);
        QCOMPARE(column(second, QStringLiteral("iscompare")), QStringLiteral("0"));

        // 新增 takes over catalog, kind, level and writer of the current question.
        chooseKind(&form, 3);
        child<QAbstractButton>(&form, QStringLiteral("dbrlevel_2"))->click();
        child<QComboBox>(&form, QStringLiteral("ddbcwriter"))->setCurrentText(QStringLiteral("王老师"));
        // BitBtn1 starts a new question: the current one is saved first, and the new one inherits
        // catalog, kind, level and writer.
        child<QAbstractButton>(&form, QStringLiteral("BitBtn1"))->click();
        QVERIFY(form.isNewQuestion());
        // The button dbrlevel_2 is stored as qlevel "3".
        QCOMPARE(column(first, QStringLiteral("qlevel")), QStringLiteral("3"));
        const QuestionRecord fresh = form.currentRecord();
        QCOMPARE(fresh.kind, MainData().KindIds.at(kindIndex(3)));
        QCOMPARE(fresh.qlevel, QStringLiteral("3"));
        QCOMPARE(fresh.writer, QStringLiteral("王老师"));
        // The new question's kind 3 shows only the third answer page.
        QVERIFY(!child<QTabWidget>(&form, QStringLiteral("PC"))->isTabVisible(0));
        QVERIFY(child<QTabWidget>(&form, QStringLiteral("PC"))->isTabVisible(2));
    }

    void catalogButtonPicksThroughThePicker()
    {
        QVERIFY(open());
        MainData().exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel) values"
                                       "('C1','','语文','0001','0'),('C2','C1','古诗','00010001','1')"));
        Tfrmquestioninput form;
        // The picker is modal: answer it once it is up, choosing the second row.
        onModal([](QWidget *dialog) {
            dialog->findChild<QTableWidget *>(QStringLiteral("DBGrid1"))->setCurrentCell(1, 0);
            dialog->findChild<QAbstractButton *>(QStringLiteral("BBok"))->click();
        });
        child<QAbstractButton>(&form, QStringLiteral("btncatalog"))->click();
        QCOMPARE(child<QLineEdit>(&form, QStringLiteral("edcatalog"))->text(), QStringLiteral("古诗"));
        // Choosing the second row, the child catalog 古诗, sets both the shown caption and the
        // catalog id C2.
        QCOMPARE(form.currentRecord().catalogid, QStringLiteral("C2"));
        chooseKind(&form, 1);
        child<QAbstractButton>(&form, QStringLiteral("BitBtn2"))->click();
        QCOMPARE(MainData().scalar(QStringLiteral("select catalogid from kx_question")).toString(), QStringLiteral("C2"));
    }

    void deleteQuestion()
    {
        QVERIFY(open());
        const QString gid = addQuestion(QStringLiteral("要删除的题"), CurrentUser.Id);
        // A kx_qcm row refers to the question through gida, so the delete has to remove it as
        // well.
        MainData().exec(QStringLiteral("insert into kx_qcm(gid,gida,gidb,xsd) values('P1',:g,'X',900)"), {{QStringLiteral("g"), gid}});
        Tfrmquestioninput form;
        // The first delete confirmation is cancelled, and nothing is removed.
        m_prompter->answer({mrCancel});
        child<QAbstractButton>(&form, QStringLiteral("BitBtn3"))->click();
        QCOMPARE(questionCount(), 1);
        child<QAbstractButton>(&form, QStringLiteral("BitBtn3"))->click();
        // The confirmation names the question's title.
        QCOMPARE(m_prompter->questions.last(), QStringLiteral("您是否确定删除“要删除的题”这条数据"));
        QCOMPARE(questionCount(), 0);
        QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_qcm")).toInt(), 0);
        // After the delete the form is on a new question.
        QVERIFY(form.isNewQuestion());
    }

    // A saved question opens for browsing: a paste into it first asks whether to change it or to
    // start a new question; nothing changes without that answer.
    void browsedQuestionAsksBeforeAPaste_data()
    {
        // choice is the option index picked in the prompt: 0 changes this question, 1 starts a new
        // one, 2 cancels.
        QTest::addColumn<int>("choice");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<bool>("isNew");
        QTest::newRow("cancel") << 2 << false << false;
        QTest::newRow("edit this one") << 0 << true << false;
        QTest::newRow("a new one") << 1 << true << true;
    }
    void browsedQuestionAsksBeforeAPaste()
    {
        QFETCH(int, choice);
        QFETCH(bool, changed);
        QFETCH(bool, isNew);
        QVERIFY(open());
        const QString gid = addQuestion(QStringLiteral("已经保存的题"), CurrentUser.Id);
        Tfrmquestioninput form;
        QCOMPARE(form.currentGid(), gid);
        QApplication::clipboard()->setText(QStringLiteral("粘贴的内容"));
        RichTextEdit *body = editor(&form, QStringLiteral("REquestion"));
        m_prompter->choice({choice});
        // Ctrl+V in the body of a browsed question asks once, naming the question's title.
        QTest::keyClick(body, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(m_prompter->questions.size(), 1);
        QVERIFY(m_prompter->questions.first().contains(QStringLiteral("已经保存的题")));
        QCOMPARE(text(body).contains(QStringLiteral("粘贴的内容")), changed);
        QCOMPARE(form.isNewQuestion(), isNew);
        // Whatever the choice, the stored title does not change, because the paste alone is not
        // saved.
        QCOMPARE(column(gid, QStringLiteral("title")), QStringLiteral("已经保存的题"));
    }

    // A question is stored only with a catalog and a kind.
    void questionNeedsCatalogAndKind()
    {
        QVERIFY(open());
        Tfrmquestioninput form;
        editor(&form, QStringLiteral("REquestion"))->insertPlainText(QStringLiteral("没有类目的题"));
        // Saving without a catalog is refused and nothing is stored.
        child<QAbstractButton>(&form, QStringLiteral("BitBtn2"))->click();
        QCOMPARE(m_prompter->lastInfo(), QStringLiteral("请选择题目所属的类目"));
        QCOMPARE(questionCount(), 0);
    }

    void closingAsksAboutChanges()
    {
        QVERIFY(open());
        Tfrmquestioninput form;
        editor(&form, QStringLiteral("REquestion"))->insertPlainText(QStringLiteral("没保存的题"));
        fileUnderCatalog(&form);
        // mrOk answers the single save question asked on closing, so the unsaved question is
        // stored.
        m_prompter->answer({mrOk});
        form.close();
        QCOMPARE(m_prompter->questions, QStringList{QStringLiteral("您是否确定保存这条数据")});
        QCOMPARE(questionCount(QStringLiteral("title='没保存的题'")), 1);
    }

    // The workbench closes whatever happens; a save that fails on the way is shown, and a
    // question deleted elsewhere does not come back.
    void closingShowsFailedSave()
    {
        QVERIFY(open());
        const QString gid = addQuestion(QStringLiteral("别处删掉的题"), CurrentUser.Id);
        Tfrmquestioninput form;
        QCOMPARE(form.currentGid(), gid);
        child<QLineEdit>(&form, QStringLiteral("memo"))->setText(QStringLiteral("没保存的备注"));
        // The row is deleted underneath the form, so the save made on closing fails.
        MainData().exec(QStringLiteral("delete from kx_question"));
        m_prompter->answer({mrOk});
        form.close();
        QCOMPARE(m_prompter->questions, QStringList{QStringLiteral("您是否确定保存这条数据")});
        // The failure is shown to the user, and the form still closes, unlike the detail dialog,
        // which stays open.
        QVERIFY2(m_prompter->lastInfo().contains(QStringLiteral("题目不存在或已被删除")), qPrintable(m_prompter->lastInfo()));
        // The save does not insert the deleted question again.
        QCOMPARE(questionCount(), 0);
    }
};

// QTEST_MAIN supplies main(), which creates the application and runs each private slot in order;
// the .moc include is needed for the Q_OBJECT class declared here.
QTEST_MAIN(TestQuestionInput)
#include "tst_questioninput.moc"
