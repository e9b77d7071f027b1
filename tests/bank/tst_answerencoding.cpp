/*
 * Table-driven checks of how typed answer text turns into one column and value for each question
 * kind (1 single choice, 2 multiple choice, 3 true/false, 4 exact fill-in, 5 fuzzy), or into a
 * refusal text. fromText runs AnswerFromText on each row and compares the refusal, column, value
 * and whether rich text moves. pages checks which of the five answer pages AnswerPageVisibility
 * keeps for each kind.
 */
#include "bank/AnswerEncoding.h"

#include <QTest>

using namespace lv;

class TestAnswerEncoding final : public QObject
{
    Q_OBJECT
private slots:
    void fromText_data()
    {
        QTest::addColumn<int>("baseKind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("refusal");
        const QString abcd = QStringLiteral("答案必须是ABCD中的任意一个");
        const QString letters = QStringLiteral("答案中含有不是ABCDEF中的字母");
        const QString trueFalse = QStringLiteral("答案只能是对或者错");
        // Single choice ignores leading blanks and what follows the letter, and upper-cases the
        // letter, so a lower b followed by a caption stores B.
        QTest::newRow("single lower b") << 1 << QStringLiteral("  b. 北京") << "adx" << "B" << QString();
        QTest::newRow("single D") << 1 << QStringLiteral("D") << "adx" << "D" << QString();
        // A letter outside A–D is refused, and a refused change carries neither a column nor a
        // value.
        QTest::newRow("single E refused") << 1 << QStringLiteral("E") << QString() << QString() << abcd;
        QTest::newRow("single empty refused") << 1 << QStringLiteral("   ") << QString() << QString() << abcd;
        // Multiple choice stores six flags, one per letter A–F in order: A, C and D set the first,
        // third and fourth, giving 101100.
        QTest::newRow("multi ACD") << 2 << QStringLiteral("ACD") << "adxt" << "101100" << QString();
        QTest::newRow("multi trimmed F") << 2 << QStringLiteral(" BF\n") << "adxt" << "010001" << QString();
        // A blank multiple-choice answer is not refused; it stores all six flags cleared.
        QTest::newRow("multi empty") << 2 << QStringLiteral(" ") << "adxt" << "000000" << QString();
        // Unlike single choice, multiple choice refuses separators and lower-case letters.
        QTest::newRow("multi comma refused") << 2 << QStringLiteral("A,C") << QString() << QString() << letters;
        QTest::newRow("multi lower refused") << 2 << QStringLiteral("ac") << QString() << QString() << letters;
        QTest::newRow("multi G refused") << 2 << QStringLiteral("AG") << QString() << QString() << letters;
        // Only the leading true/false mark is kept; the reason after it is dropped.
        QTest::newRow("true with reason") << 3 << QStringLiteral("对，因为水往低处流") << "apd" << "对" << QString();
        QTest::newRow("false") << 3 << QStringLiteral(" 错") << "apd" << "错" << QString();
        QTest::newRow("true/false refused") << 3 << QStringLiteral("正确") << QString() << QString() << trueFalse;
        QTest::newRow("exact trimmed") << 4 << QStringLiteral("  长江 黄河 ") << "awbjq" << "长江 黄河" << QString();
        // 501 characters is one past the 500-character limit that the refusal names.
        QTest::newRow("exact too long") << 4 << QString(501, u'字') << QString() << QString()
                                        << QStringLiteral("填空答案不能超过500个字符");
        // Fuzzy answers set column awb with an empty value and are the only kind whose change
        // moves the rich text.
        QTest::newRow("fuzzy moves rich text") << 5 << QStringLiteral("答：略") << "awb" << QString() << QString();
        // Kind 0 yields an empty change, without even a refusal.
        QTest::newRow("unknown kind sets nothing") << 0 << QStringLiteral("A") << QString() << QString() << QString();
    }
    void fromText()
    {
        QFETCH(int, baseKind);
        QFETCH(QString, text);
        QFETCH(QString, column);
        QFETCH(QString, value);
        QFETCH(QString, refusal);
        const AnswerChange change = AnswerFromText(baseKind, text);
        QCOMPARE(change.refusal, refusal);
        QCOMPARE(change.column, column);
        QCOMPARE(change.value, value);
        QCOMPARE(change.movesRichText(), baseKind == 5);
    }

    void pages_data()
    {
        QTest::addColumn<int>("baseKind");
        QTest::addColumn<QList<bool>>("shown");
        const QList<bool> mixed = {true, false, true, false, true};
        // Kind 0 hides all five pages; each known kind keeps only its own page.
        QTest::newRow("unknown") << 0 << QList<bool>{false, false, false, false, false};
        QTest::newRow("single") << 1 << QList<bool>{true, false, false, false, false};
        QTest::newRow("exact") << 4 << QList<bool>{false, false, false, true, false};
        QTest::newRow("fuzzy") << 5 << QList<bool>{false, false, false, false, true};
        // A kind above 5 returns the input mask unchanged.
        QTest::newRow("beyond 5 keeps") << 6 << mixed;
    }
    void pages()
    {
        QFETCH(int, baseKind);
        QFETCH(QList<bool>, shown);
        // Every row passes the same mask, so the exact row showing page four, which the mask had
        // hidden, shows that a known kind overrides the mask.
        QCOMPARE(AnswerPageVisibility(baseKind, {true, false, true, false, true}), shown);
    }
};

QTEST_GUILESS_MAIN(TestAnswerEncoding)
#include "tst_answerencoding.moc"
