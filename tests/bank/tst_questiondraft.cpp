/*
 * Tests how a question draft tracks edits and what saving makes of them. The draft is loaded with
 * `show()`; the second argument marks it as new or existing. `setField()` records changed columns
 * and `hasChanges()` reports them. `current()` and `record()` expose the edited values. `save()`
 * lays the changes over the stored row and applies the saving rules, after which the draft is no
 * longer new and has nothing pending. The database tests run once per engine row and are skipped
 * when `BANK_OR_SKIP` rejects the bank.
 */
#include "Fixtures.h"
#include "bank/QuestionDraft.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"

#include <QTest>

using namespace lv;

namespace {

// A missing row yields a default-constructed record, so a failed save shows up as field mismatches
// rather than as a dereferenced empty optional.
QuestionRecord stored(const QString &gid)
{
    return QuestionStore::Load(gid).value_or(QuestionRecord());
}

} // namespace

// The saving state of the question workbench without its window: which columns were changed, and
// what saving makes of them.
class TestQuestionDraft : public QObject
{
    Q_OBJECT
private slots:
    void newQuestionIsSavedWithTheRules_data() { addEngineRows(); }
    void newQuestionIsSavedWithTheRules()
    {
        QFETCH(QString, engine);
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        CurrentUser.Id = QStringLiteral("AUTHOR");
        // With a non-zero approval count and level 0, the saved row gets sta "1" and approvenum
        // "0", as asserted below.
        MainData().SysApproveNum = 1;
        QuestionDraft draft;
        // Passing true marks the record as new, and a freshly shown draft reports no changes until
        // a field is set.
        draft.show(QuestionRules::NewQuestion(), true);
        QVERIFY(draft.isNew());
        QVERIFY(!draft.hasChanges());
        draft.setField(QStringLiteral("kind"), MainData().KindIds.first());
        draft.setField(QStringLiteral("writer"), QStringLiteral("王老师"));
        draft.setField(QStringLiteral("adx"), QStringLiteral("C"));
        draft.setField(QStringLiteral("adx"), QString()); // an unchosen row changes nothing
        QVERIFY(draft.hasChanges());
        QuestionDraft::RichEdits rich;
        rich.question = QByteArray("<p>body</p>");
        // The plain body's lines are joined without their newline, so "第一段\n第二段" becomes "第一段第二段"
        // for both title and questionsm.
        rich.bodyPlain = QStringLiteral("第一段\n第二段");
        // An empty answer leads to an answer keyword of a single space.
        rich.answerPlain = QString();
        // The gid is taken before saving to show that saving a new question keeps the gid it was
        // shown with.
        const QString gid = draft.record().gid;
        draft.save(rich, 0, false);

        // After a save the draft counts as existing and clean, so a further save is an update of
        // this row.
        QVERIFY(!draft.isNew());
        QVERIFY(!draft.hasChanges());
        const QuestionRecord q = stored(gid);
        QCOMPARE(q.gid, gid);
        QCOMPARE(q.writer, QStringLiteral("王老师"));
        QCOMPARE(q.adx, QStringLiteral("C"));
        QCOMPARE(q.question, QByteArray("<p>body</p>"));
        QCOMPARE(q.title, QStringLiteral("第一段第二段"));
        QCOMPARE(q.questionsm, QStringLiteral("第一段第二段"));
        QCOMPARE(q.answerkeyword, QStringLiteral(" "));
        QCOMPARE(q.sta, QStringLiteral("1"));
        QCOMPARE(q.approvenum, QStringLiteral("0"));
        // The saving rules set iscompare to 1.
        QCOMPARE(q.iscompare, 1);
        // The draft's own record is refreshed with the derived title, not only the stored row.
        QCOMPARE(draft.record().title, q.title);
    }

    void onlyChangedColumnsAreLaidOver_data() { addEngineRows(); }
    void onlyChangedColumnsAreLaidOver()
    {
        QFETCH(QString, engine);
        TestBank bank(engine);
        BANK_OR_SKIP(bank);
        CurrentUser.Id = QStringLiteral("AUTHOR");
        QuestionRecord first = QuestionRules::NewQuestion();
        first.memo = QStringLiteral("来源：期中卷");
        first.writer = QStringLiteral("张老师");
        first.question = QByteArray("<p>old</p>");
        first.questionkeyword = QStringLiteral("关键");
        // The row is written straight through the store, so the draft below starts from a stored
        // question rather than from its own save.
        QuestionStore::Save(first, true);

        QuestionDraft draft;
        draft.show(stored(first.gid), false);
        draft.setField(QStringLiteral("writer"), QStringLiteral("李老师"));
        // `current()` overlays only the changed writer; memo still comes from the shown record.
        QCOMPARE(draft.current({}).memo, QStringLiteral("来源：期中卷"));
        QCOMPARE(draft.current({}).question, QByteArray("<p>old</p>")); // the body was not edited
        QuestionDraft::RichEdits rich;
        rich.bodyPlain = QStringLiteral("old");
        // The detail window saves the keyword blank.
        draft.save(rich, 0, true);
        // Only writer was changed, so memo and body keep their stored values, while the title is
        // rederived from the plain body "old".
        const QuestionRecord q = stored(first.gid);
        QCOMPARE(q.writer, QStringLiteral("李老师"));
        QCOMPARE(q.memo, QStringLiteral("来源：期中卷"));
        QCOMPARE(q.question, QByteArray("<p>old</p>"));
        QCOMPARE(q.questionkeyword, QStringLiteral(" "));
        QCOMPARE(q.title, QStringLiteral("old"));
    }

    // No bank is opened here; cutting from a source changes only the in-memory draft.
    void cutFromSourceIsPendingAtOnce()
    {
        QuestionDraft draft;
        QuestionRecord fresh;
        fresh.gid = QStringLiteral("G1");
        draft.show(fresh, true);
        // Each text is trimmed per line and joined: "勾股\n定理" gives "勾股定理", and " a \n b " gives
        // the keyword "ab".
        draft.cutFromSource(QStringLiteral("勾股\n定理"), QStringLiteral(" a \n b "));
        QVERIFY(draft.hasChanges());
        QVERIFY(draft.isCut());
        QCOMPARE(draft.record().title, QStringLiteral("勾股定理"));
        QCOMPARE(draft.record().questionsm, QStringLiteral("勾股定理"));
        QCOMPARE(draft.record().answerkeyword, QStringLiteral("ab"));
        // `clear()` drops both the pending changes and the record itself, leaving an empty gid.
        draft.clear();
        QVERIFY(!draft.hasChanges());
        QVERIFY(draft.record().gid.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestQuestionDraft)
#include "tst_questiondraft.moc"
