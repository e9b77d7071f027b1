/*
 * Checks SplitWorksheet, which takes a worksheet as a list of lines and returns its questions, its
 * heading lines and the indices of unplaced lines. Each question carries line references (line,
 * skip, take) for its body, answer and analysis, plus a number, base kind, options, answer text
 * and a note. layouts compares every question through a one-line summary. The other tests check
 * that each line with content lands somewhere, that the references leave out labels such as 答案：
 * and 解析：, and which notes are raised for doubtful answers.
 */
#include "bank/WorksheetSplitter.h"

#include <QTest>

using namespace lv;

namespace {

// One question as "number kind options answer analysisLines", e.g. "1 单选 4 B 1".
QString summary(const SplitQuestion &q)
{
    // A multi-line answer is joined with '/', so the essay answer in the section-heads row reads
    // as one summary field. A '-' stands for no answer.
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(q.number)
        .arg(BaseKindName(q.baseKind))
        .arg(q.options.size())
        .arg(q.answer.isEmpty() ? QStringLiteral("-") : QString(q.answer).replace(QLatin1Char('\n'), QLatin1Char('/')))
        .arg(q.analysisLines.size());
}

// Rebuilds the text a list of references points at. Each reference takes take characters after
// skip from its line, trimmed, and the pieces are joined with '/'.
QString textOf(const QStringList &lines, const QList<LineRef> &refs)
{
    QStringList parts;
    for (const LineRef &r : refs)
        parts << lines.at(r.line).mid(r.skip, r.take).trimmed();
    return parts.join(QLatin1Char('/'));
}

} // namespace

class TestWorksheetSplitter final : public QObject
{
    Q_OBJECT
private slots:
    void layouts_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QStringList>("questions");
        // Indices of lines that belong to no question and are not headings.
        QTest::addColumn<QList<int>>("unplaced");

        QTest::newRow("dot numbering, options on lines, answer and analysis labels")
            << QStringLiteral("1. 中国的首都是（ ）\nA. 上海\nB. 北京\nC. 广州\nD. 深圳\n答案：B\n解析：北京是首都。\n"
                              "2. 下列属于偶数的有（ ）\nA.1 B.2 C.3 D.4\n【答案】BD\n【解析】2和4能被2整除。")
            << QStringList{QStringLiteral("1 单选 4 B 1"), QStringLiteral("2 多选 4 BD 1")} << QList<int>{};
        // Full-width digits read as plain numbers, and the answers √ and × become 对 and 错. All
        // three become judgement questions with no options.
        QTest::newRow("full-width numbers, 、 and ． options, full-width answer colon")
            << QStringLiteral("１、地球是圆的。\n答案：对\n２．水在0℃结冰。\n答案：√\n３、太阳从西边升起。\n答案：×")
            << QStringList{QStringLiteral("1 判断 0 对 0"), QStringLiteral("2 判断 0 对 0"),
                           QStringLiteral("3 判断 0 错 0")}
            << QList<int>{};
        QTest::newRow("full-width option letters and answer")
            << QStringLiteral("１．甲\nＡ．1\nＢ．2\n答案：Ｂ")
            << QStringList{QStringLiteral("1 单选 2 B 0")} << QList<int>{};
        QTest::newRow("parenthesised numbers and options")
            << QStringLiteral("（1）1+1=（ ）\n（A）1 （B）2\n（C）3 （D）4\n答案：B\n（2）2+2=（ ）\nA、3\nB、4\n答案：B")
            << QStringList{QStringLiteral("1 单选 4 B 0"), QStringLiteral("2 单选 2 B 0")} << QList<int>{};
        QTest::newRow("options after the stem on the number's line")
            << QStringLiteral("1. 1+1=? A.1 B.2 C.3 D.4\n答案：B")
            << QStringList{QStringLiteral("1 单选 4 B 0")} << QList<int>{};
        QTest::newRow("section heads give the kind; fill-in and essay")
            << QStringLiteral("一、填空题\n1. 中国的首都是____。\n答案：北京\n二、简答题\n2. 简述光合作用的过程。\n"
                              "答案：植物吸收二氧化碳，\n在光照下合成有机物。\n三、判断题\n3. 鲸是鱼类。\n答案：错")
            << QStringList{QStringLiteral("1 填空 0 北京 0"),
                           QStringLiteral("2 问答 0 植物吸收二氧化碳，/在光照下合成有机物。 0"),
                           QStringLiteral("3 判断 0 错 0")}
            << QList<int>{};
        // The range entry 1-3 ABC hands A, B and C to questions 1 to 3 in turn. The entry for 4
        // carries its own 解析 label, which gives that question one analysis line.
        QTest::newRow("answer section at the end with ranges and entries")
            << QStringLiteral("一、选择题\n1. 甲（ ）\nA.1\nB.2\n2. 乙（ ）\nA.1\nB.2\n3. 丙（ ）\nA.1\nB.2\nC.3\n"
                              "二、填空题\n4. 丁是____。\n参考答案\n1-3 ABC\n4. 戊 解析：因为戊。")
            << QStringList{QStringLiteral("1 单选 2 A 0"), QStringLiteral("2 单选 2 B 0"),
                           QStringLiteral("3 单选 3 C 0"), QStringLiteral("4 填空 0 戊 1")}
            << QList<int>{};
        QTest::newRow("answer entries on one line")
            << QStringLiteral("1. 甲\nA.1\nB.2\n2. 乙\nA.1\nB.2\n答案\n1.A 2.AB")
            << QStringList{QStringLiteral("1 单选 2 A 0"), QStringLiteral("2 多选 2 AB 0")} << QList<int>{};
        QTest::newRow("no answers at all")
            << QStringLiteral("1. 甲\nA.1\nB.2\n2. 简述乙。")
            << QStringList{QStringLiteral("1 单选 2 - 0"), QStringLiteral("2 问答 0 - 0")} << QList<int>{};
        // U+FFFC is the object replacement character, used in these sheets for a picture. Question
        // 3 still has the blank __, while question 4 has neither a blank nor an answer and becomes
        // 问答.
        QTest::newRow("a blank and no answer is a fill-in question")
            << QStringLiteral("1. 中国的首都是＿＿＿＿。\n2. 1+1=（  ）。\n3. 水的化学式是H\uFFFCO__。\n4. 简述乙。\n"
                              "5. 铁的符号是____。\n答案：Fe")
            << QStringList{QStringLiteral("1 填空 0 - 0"), QStringLiteral("2 填空 0 - 0"), QStringLiteral("3 填空 0 - 0"),
                           QStringLiteral("4 问答 0 - 0"), QStringLiteral("5 填空 0 Fe 0")}
            << QList<int>{};
        // The title at index 0 is unplaced, while the empty lines at indices 1 and 4 appear in
        // neither list.
        QTest::newRow("a title before the first question is unplaced, blank lines are nothing")
            << QStringLiteral("高一数学期中试卷\n\n1. 甲（ ）\n\nA.1\nB.2\n答案：A")
            << QStringList{QStringLiteral("1 单选 2 A 0")} << QList<int>{0};
        // （1） and （2） stay inside question 1. 1.5倍 is not read as a new question, so the next
        // question found is 2.
        QTest::newRow("sub-questions stay in their question; decimals are no numbers")
            << QStringLiteral("1. 阅读下文回答问题。\n（1）作者是谁？\n（2）主旨是什么？\n1.5倍是多少？\n"
                              "2. 第二题\n答案：略")
            << QStringList{QStringLiteral("1 问答 0 - 0"), QStringLiteral("2 问答 0 略 0")} << QList<int>{};
        QTest::newRow("pictures inside bodies and options")
            << QStringLiteral("1. 下图中的三角形是（ ）\n\uFFFC\nA. \uFFFC\nB. \uFFFC\n答案：A")
            << QStringList{QStringLiteral("1 单选 2 A 0")} << QList<int>{};
        // The entry 7.B, at index 5, names a question that doesn't exist, so it is unplaced.
        QTest::newRow("answer entries without a question are unplaced")
            << QStringLiteral("1. 甲\nA.1\nB.2\n答案\n1.A\n7.B")
            << QStringList{QStringLiteral("1 单选 2 A 0")} << QList<int>{5};
        // With the heading undecided, each kind follows its content: 错 makes a judgement question,
        // the ____ blank a fill-in and the free answer an essay.
        QTest::newRow("a heading naming two kinds decides neither; answers stay")
            << QStringLiteral("二、判断与填空\n1. 鲸是鱼类。\n答案：错\n2. 中国的首都是____。\n答案：北京\n"
                              "3. 说说你的理由。\n答案：因为鲸用肺呼吸。")
            << QStringList{QStringLiteral("1 判断 0 错 0"), QStringLiteral("2 填空 0 北京 0"),
                           QStringLiteral("3 问答 0 因为鲸用肺呼吸。 0")}
            << QList<int>{};
        // The section says judgement, but H2O and 散射。 are not judgement answers. The blank and the
        // open question decide the kinds instead.
        QTest::newRow("a judgement section keeps an answer that is no judgement")
            << QStringLiteral("三、判断题\n1. 水的化学式是____。\n答案：H2O\n2. 为什么天是蓝的？\n答案：散射。")
            << QStringList{QStringLiteral("1 填空 0 H2O 0"), QStringLiteral("2 问答 0 散射。 0")} << QList<int>{};
        // Each 一、 and 二、 in the answer key matches the section of the same order, so 1.B and 1.√
        // each reach their own question 1.
        QTest::newRow("numbering restarts in each section and in the answers")
            << QStringLiteral("一、选择题\n1. 甲\nA.1\nB.2\n二、判断题\n1. 乙\n参考答案\n一、\n1.B\n二、\n1.√")
            << QStringList{QStringLiteral("1 单选 2 B 0"), QStringLiteral("1 判断 0 对 0")} << QList<int>{};
    }
    void layouts()
    {
        QFETCH(QString, sheet);
        QFETCH(QStringList, questions);
        QFETCH(QList<int>, unplaced);
        // Splitting keeps empty strings, so the indices in the result match the sheet's lines,
        // blank ones included.
        const QStringList lines = sheet.split(QLatin1Char('\n'));
        const WorksheetSplit split = SplitWorksheet(lines);
        QStringList got;
        for (const SplitQuestion &q : split.questions)
            got << summary(q);
        QCOMPARE(got, questions);
        QCOMPARE(split.unplacedLines, unplaced);
    }

    void everyLineWithContentIsAccountedFor()
    {
        const QStringList lines = QStringLiteral("试卷\n一、选择题\n1. 甲\nA.1\nB.2\n答案：A\n解析：因为\n所以\n"
                                                 "闲话一句\n参考答案\n2.C\n另一句")
                                      .split(QLatin1Char('\n'));
        const WorksheetSplit split = SplitWorksheet(lines);
        // Every index must turn up among the unplaced lines, the heading lines, or some question's
        // body, answer or analysis references. The failure message prints the line that is
        // missing.
        QSet<int> seen(split.unplacedLines.begin(), split.unplacedLines.end());
        seen.unite(QSet<int>(split.headingLines.begin(), split.headingLines.end()));
        for (const SplitQuestion &q : split.questions)
            for (const QList<LineRef> &refs : {q.body, q.answerLines, q.analysisLines})
                for (const LineRef &r : refs)
                    seen.insert(r.line);
        for (int i = 0; i < lines.size(); ++i)
            QVERIFY2(seen.contains(i), qPrintable(lines.at(i)));
    }

    void piecesSkipTheirLabels()
    {
        // The answer and the analysis share one line, so their references must each take only
        // their own segment, skipping 答案： and 解析：.
        const QStringList lines =
            QStringLiteral("1．简述水的三态。\n答案：固态、液态、气态 解析：温度决定。").split(QLatin1Char('\n'));
        const SplitQuestion q = SplitWorksheet(lines).questions.value(0);
        QCOMPARE(textOf(lines, q.body), QStringLiteral("简述水的三态。"));
        QCOMPARE(textOf(lines, q.answerLines), QStringLiteral("固态、液态、气态"));
        QCOMPARE(textOf(lines, q.analysisLines), QStringLiteral("温度决定。"));
        QCOMPARE(q.baseKind, 5);
    }

    void notesForTheTeacher_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("note");
        QTest::newRow("no answer") << QStringLiteral("1. 甲\nA.1\nB.2") << QStringLiteral("未找到答案");
        // Each row's note belongs to the only question in its sheet. Here the answer D lies beyond
        // the options A and B.
        QTest::newRow("answer beyond the options") << QStringLiteral("1. 甲\nA.1\nB.2\n答案：D")
                                                   << QStringLiteral("答案超出选项范围：D");
        QTest::newRow("text answer to a choice") << QStringLiteral("1. 甲\nA.1\nB.2\n答案：北京")
                                                 << QStringLiteral("答案不是选项字母：北京");
        QTest::newRow("choice section without options") << QStringLiteral("一、单选题\n1. 甲\n答案：A")
                                                        << QStringLiteral("选择题未找到选项");
    }
    void notesForTheTeacher()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, note);
        // value(0) yields a default question when none was split, so a missing question shows up
        // as an empty note.
        QCOMPARE(SplitWorksheet(sheet.split(QLatin1Char('\n'))).questions.value(0).note, note);
    }
};

QTEST_GUILESS_MAIN(TestWorksheetSplitter)
#include "tst_worksheetsplitter.moc"
