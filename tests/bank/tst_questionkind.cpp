/*
 * Tests the question-kind store. Saving or removing a kind rebuilds the shared kind lists in
 * MainData: KindIds, KindNames and the lookup behind `KindTypeOf`. Kinds are ordered by their sort
 * column compared as text. A fixed mapping between base kind codes and list positions is tested
 * without a database.
 */
#include "Fixtures.h"

#include "bank/QuestionKindStore.h"
#include "core/MainData.h"

#include <QTest>

using namespace lv;

class TestQuestionKind final : public QObject
{
    Q_OBJECT

private slots:
    void sortIsComparedAsText_data() { addEngineRows(); }
    void sortIsComparedAsText();
    void saveAndDeleteRebuildSharedLists_data() { addEngineRows(); }
    void saveAndDeleteRebuildSharedLists();
    void baseKindPositions_data();
    void baseKindPositions();
};

void TestQuestionKind::sortIsComparedAsText()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);
    // Emptying the table leaves only the three kinds saved below in the ordering.
    MainData().exec(QStringLiteral("delete from kx_questionkind"));
    // An empty id makes each save create a new kind; the fields are id, name, kind and sort.
    for (const char *sort : {"2", "10", "1"})
        QuestionKindStore::save({QString(), QStringLiteral("题型") + QString::fromLatin1(sort), QStringLiteral("1"),
                                 QString::fromLatin1(sort)});

    QStringList sorts;
    for (const QuestionKindRow &r : QuestionKindStore::load())
        sorts << r.sort;
    // The sort is compared as text, so "10" comes between "1" and "2".
    QCOMPARE(sorts, (QStringList{QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("2")}));
    // KindNames is rebuilt in the same order as `load()`.
    QCOMPARE(MainData().KindNames, (QStringList{QStringLiteral("题型1"), QStringLiteral("题型10"), QStringLiteral("题型2")}));
}

void TestQuestionKind::saveAndDeleteRebuildSharedLists()
{
    QFETCH(QString, engine);
    TestBank bank(engine);
    BANK_OR_SKIP(bank);

    // Sort "99" puts the new kind after the kinds already in the test bank.
    const QString id = QuestionKindStore::save({QString(), QStringLiteral("作文"), QStringLiteral("0"), QStringLiteral("99")});
    QCOMPARE(MainData().KindNames.last(), QStringLiteral("作文"));
    QCOMPARE(MainData().KindTypeOf(id), 0);

    // Saving with an existing id updates that kind in place, and the shared lists follow.
    QuestionKindStore::save({id, QStringLiteral("默写"), QStringLiteral("4"), QStringLiteral("99")});
    QCOMPARE(MainData().KindNames.last(), QStringLiteral("默写"));
    QCOMPARE(MainData().KindTypeOf(id), 4);

    QuestionKindStore::remove(id);
    QVERIFY(!MainData().KindIds.contains(id));
    // A removed id reports type 0, the same as a kind saved with type "0".
    QCOMPARE(MainData().KindTypeOf(id), 0);
}

void TestQuestionKind::baseKindPositions_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("index");
    // Codes "1", "4" and "5" map to positions 0, 3 and 4. "0", "6" and non-numeric text map to -1.
    QTest::newRow("single") << QStringLiteral("1") << 0;
    QTest::newRow("exact text") << QStringLiteral("4") << 3;
    QTest::newRow("fuzzy text") << QStringLiteral("5") << 4;
    QTest::newRow("none") << QStringLiteral("0") << -1;
    QTest::newRow("unknown") << QStringLiteral("6") << -1;
    QTest::newRow("not a number") << QStringLiteral("x") << -1;
}

void TestQuestionKind::baseKindPositions()
{
    QFETCH(QString, kind);
    QFETCH(int, index);
    QCOMPARE(QuestionKindStore::indexOfBaseKind(kind), index);
    // The reverse mapping is checked only for codes that have a position.
    if (index >= 0)
        QCOMPARE(QuestionKindStore::baseKindOfIndex(index), kind);
}

QTEST_GUILESS_MAIN(TestQuestionKind)
#include "tst_questionkind.moc"
