/*
 * Exercises RecordEditor through NamesModule, a module kept in memory whose overrides load rows,
 * show one row's name in a line edit, judge whether it was edited, and store, refuse or throw by
 * the typed name. The editor calls these overrides and follows the grid's current index, so moving
 * rows, add(), save(), remove(), close() and the window's close all pass through the same check of
 * unsaved details. Each test puts a ScriptedPrompter in scope to record the questions, infos and
 * messages shown and to answer questions in the scripted order.
 */
#include "core/DbError.h"
#include "core/forms/RecordEditor.h"
#include "core/forms/TextTableModel.h"

#include "ScriptedPrompter.h"

#include <QLineEdit>
#include <QTableView>
#include <QTest>

using namespace lv;

namespace {

// The save question, compared word for word with what the editor asks.
const QString kAsk = QStringLiteral("您是否确定保存这条数据");
// The info shown after a store succeeds.
const QString kSaved = QStringLiteral("保存成功！");

// A module of named rows kept in memory: one detail field, the row's name. A name "bad" is
// refused by the store, a name "lost" makes it throw a database error.
class NamesModule final : public RecordEditor::Module
{
public:
    NamesModule()
        : model({QStringLiteral("名称")})
    {
        grid.setModel(&model);
        // The editor belongs to the module's window, as in the modules, and watches it close.
        editor = new RecordEditor(&grid, &model, *this, &window);
        // Loading fills the grid from loadRows and shows the first row, so the field starts at 张.
        editor->reload();
    }

    // Grid row i and rows[i] stay in step, because texts and keys are appended in list order.
    void loadRows(QList<QStringList> &texts, QStringList &keys) override
    {
        for (const auto &[key, name] : std::as_const(rows)) {
            texts << QStringList{name};
            keys << key;
        }
    }
    // Row -1 stands for no record, as for a new one or an empty list, and clears the field; shown
    // keeps the text for detailsEdited.
    void showRecord(int row) override
    {
        shown = row < 0 ? QString() : rows.at(row).second;
        field.setText(shown);
    }
    // A new record counts as edited once anything is typed; an existing one only while the text
    // differs from what was shown, so typing and then restoring the same text counts as unedited.
    bool detailsEdited(bool isNew) const override { return isNew ? !field.text().isEmpty() : field.text() != shown; }
    // "bad" gives a failed outcome whose text the editor shows as an info, and "lost" throws
    // DbError, which reaches the infos prefixed with EDatabaseError:. A new key numbers the list:
    // with two rows it is K3.
    Outcome storeDetails(bool isNew, QString &key) override
    {
        if (field.text() == QStringLiteral("bad"))
            return Outcome::failed(QStringLiteral("名称不合法"));
        if (field.text() == QStringLiteral("lost"))
            throw DbError(QStringLiteral("记录不存在或已被删除"));
        if (isNew) {
            key = QStringLiteral("K%1").arg(rows.size() + 1);
            rows.append({key, field.text()});
        } else {
            // An existing record is found again by the editor's current key, and each row with
            // that key is renamed.
            key = editor->currentKey();
            for (auto &row : rows)
                if (row.first == key)
                    row.second = field.text();
        }
        return Outcome::done();
    }
    Outcome removeRecord(const QString &key) override
    {
        // Drops every row with the key and always reports success.
        rows.removeIf([&](const auto &row) { return row.first == key; });
        return Outcome::done();
    }
    // An empty addRefusal lets add() go ahead; any text refuses it with that text.
    Outcome mayAdd() override { return addRefusal.isEmpty() ? Outcome::done() : Outcome::failed(addRefusal); }

    // Moving the grid's current index is how the tests leave a row, as a click would.
    void moveTo(int row) { grid.setCurrentIndex(model.index(row, 0)); }
    QString stored(int row) const { return rows.at(row).second; }

    // Starts with two rows, K1 张 and K2 王, which the expected texts and keys in the tests rely on.
    QList<std::pair<QString, QString>> rows{{QStringLiteral("K1"), QStringLiteral("张")}, {QStringLiteral("K2"), QStringLiteral("王")}};
    QString shown;
    QString addRefusal;
    TextTableModel model;
    QTableView grid;
    QLineEdit field;
    RecordEditor *editor = nullptr;
    QWidget window; // last: it goes first, with the editor
};

} // namespace

class TestRecordEditor : public QObject
{
    Q_OBJECT
private slots:
    void leavingTypedDetailsAsks_data();
    void leavingTypedDetailsAsks();
    void newRecordIsStoredAndShown();
    void saveAsksAndNamesTheResult();
    void nothingTypedAsksNothing();
    void refusedAddStartsNothing();
    void deleteAsksFirst();
};

void TestRecordEditor::leavingTypedDetailsAsks_data()
{
    // how picks the way the details are left; storedName is row 0's stored name afterward, infos
    // the infos expected, and staysOnEdit whether the editor returns to the edited row.
    QTest::addColumn<QString>("how"); // row, add, close
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<QStringList>("infos");
    QTest::addColumn<bool>("staysOnEdit");
    const QStringList saved{kSaved};
    const QStringList refused{QStringLiteral("名称不合法")};
    // A database error is shown with its type name before the message.
    const QStringList lost{QStringLiteral("EDatabaseError:记录不存在或已被删除")};
    for (const char *how : {"row", "add", "close"}) {
        const QByteArray h(how);
        // OK stores 赵 over 张; Cancel drops the edit and keeps 张.
        QTest::newRow(h + ", ok stores") << how << "赵" << mrOk << "赵" << saved << false;
        QTest::newRow(h + ", cancel drops") << how << "赵" << mrCancel << "张" << QStringList() << false;
        // A close goes on whatever the store says: the module was asked to close.
        QTest::newRow(h + ", refused stays") << how << "bad" << mrOk << "张" << refused << (h != "close");
        QTest::newRow(h + ", database error stays") << how << "lost" << mrOk << "张" << lost << (h != "close");
    }
}

void TestRecordEditor::leavingTypedDetailsAsks()
{
    QFETCH(QString, how);
    QFETCH(QString, typed);
    QFETCH(int, answer);
    QFETCH(QString, storedName);
    QFETCH(QStringList, infos);
    QFETCH(bool, staysOnEdit);
    ScriptedPrompter prompter;
    NamesModule m;
    QCOMPARE(m.field.text(), QStringLiteral("张"));
    m.field.setText(typed);
    QVERIFY(m.editor->hasEdits());
    // One answer is scripted for the single save question.
    prompter.answer({answer});
    if (how == QStringLiteral("row"))
        m.moveTo(1);
    else if (how == QStringLiteral("add"))
        m.editor->add();
    else {
        m.window.show();
        // close() returns true in every row of the data, even when the store refused or failed.
        QVERIFY(m.window.close());
    }
    // Asked once, whichever way the details are left.
    QCOMPARE(prompter.questions, QStringList{kAsk});
    QCOMPARE(prompter.infos, infos);
    QCOMPARE(m.stored(0), storedName);
    if (staysOnEdit) {
        // Back on the edited row with the typed value, ready to be corrected.
        QCOMPARE(m.grid.currentIndex().row(), 0);
        QCOMPARE(m.editor->currentRow(), 0);
        QCOMPARE(m.field.text(), typed);
        QVERIFY(!m.editor->isNew());
    } else if (how == QStringLiteral("row")) {
        // Leaving by row after OK or Cancel ends on row 1 with its name shown.
        QCOMPARE(m.editor->currentRow(), 1);
        QCOMPARE(m.grid.currentIndex().row(), 1);
        QCOMPARE(m.field.text(), QStringLiteral("王"));
    } else if (how == QStringLiteral("add")) {
        // Leaving by add ends on a blank new record with no grid row current.
        QVERIFY(m.editor->isNew());
        QVERIFY(!m.grid.currentIndex().isValid());
        QCOMPARE(m.field.text(), QString());
    }
}

void TestRecordEditor::newRecordIsStoredAndShown()
{
    ScriptedPrompter prompter;
    NamesModule m;
    QVERIFY(m.editor->add());
    QVERIFY(m.editor->isNew());
    // A new record has no row: current row -1 and nothing typed yet.
    QCOMPARE(m.editor->currentRow(), -1);
    QVERIFY(!m.editor->hasEdits());
    m.field.setText(QStringLiteral("bad"));
    // Moving to a row offers the new record; refused, it stays new with what was typed.
    m.moveTo(1);
    // The refusal is shown as an info, and the editor keeps the new record with the typed text
    // instead of moving.
    QCOMPARE(prompter.infos, QStringList{QStringLiteral("名称不合法")});
    QVERIFY(m.editor->isNew());
    QVERIFY(!m.grid.currentIndex().isValid());
    QCOMPARE(m.field.text(), QStringLiteral("bad"));
    m.field.setText(QStringLiteral("李"));
    prompter.clear();
    m.moveTo(1);
    // The second attempt asks once and stores 李 as K3.
    QCOMPARE(prompter.questions, QStringList{kAsk});
    QCOMPARE(prompter.infos, QStringList{kSaved});
    QCOMPARE(m.rows.size(), 3);
    // The grid shows the stored list and the row the user moved to.
    QCOMPARE(m.model.rowCount(), 3);
    // The stored record is appended, then the editor lands on the row moved to, K2.
    QCOMPARE(m.editor->currentKey(), QStringLiteral("K2"));
    QCOMPARE(m.field.text(), QStringLiteral("王"));
}

void TestRecordEditor::saveAsksAndNamesTheResult()
{
    ScriptedPrompter prompter;
    NamesModule m;
    m.editor->add();
    m.field.setText(QStringLiteral("李"));
    prompter.answer({mrCancel});
    // Cancel makes save() return false and stores nothing.
    QVERIFY(!m.editor->save());
    QCOMPARE(m.rows.size(), 2);
    QCOMPARE(m.field.text(), QStringLiteral("李")); // Cancel keeps the typed values
    QVERIFY(m.editor->save());
    // Each save asks, so two questions but only one info.
    QCOMPARE(prompter.questions, (QStringList{kAsk, kAsk}));
    QCOMPARE(prompter.infos, QStringList{kSaved});
    // The new key follows the list size: third row, K3, grid row 2.
    QCOMPARE(m.editor->currentKey(), QStringLiteral("K3"));
    QCOMPARE(m.grid.currentIndex().row(), 2);
    QVERIFY(!m.editor->isNew());
    QVERIFY(!m.editor->hasEdits());
}

void TestRecordEditor::nothingTypedAsksNothing()
{
    ScriptedPrompter prompter;
    NamesModule m;
    m.moveTo(1);
    m.editor->add();
    m.moveTo(0);
    m.editor->close();
    // Moving between rows and adding with nothing typed asks nothing.
    QCOMPARE(prompter.messages, QStringList());
    // An empty list has nothing to store.
    m.rows.clear();
    m.editor->reload();
    // With no rows the reload leaves no current row, so save() has nothing to store and remove()
    // nothing to delete, and neither shows anything.
    QCOMPARE(m.editor->currentRow(), -1);
    QVERIFY(!m.editor->save());
    m.editor->remove();
    QCOMPARE(prompter.messages, QStringList());
}

void TestRecordEditor::refusedAddStartsNothing()
{
    ScriptedPrompter prompter;
    NamesModule m;
    m.addRefusal = QStringLiteral("未设定初始密码");
    m.field.setText(QStringLiteral("赵"));
    QVERIFY(!m.editor->add());
    // The refusal text is the only message, and the typed 赵 stays where it was.
    QCOMPARE(prompter.messages, QStringList{m.addRefusal});
    QVERIFY(!m.editor->isNew());
    QCOMPARE(m.field.text(), QStringLiteral("赵"));
}

void TestRecordEditor::deleteAsksFirst()
{
    ScriptedPrompter prompter;
    NamesModule m;
    prompter.answer({mrCancel});
    // The first remove is answered with Cancel and keeps both rows.
    m.editor->remove();
    QCOMPARE(m.rows.size(), 2);
    m.editor->remove();
    // The question names the record by its shown text, 张, both times.
    QCOMPARE(prompter.questions, (QStringList{QStringLiteral("您是否确定删除“张”这条数据"), QStringLiteral("您是否确定删除“张”这条数据")}));
    QCOMPARE(m.rows.size(), 1);
    // After the delete the editor shows the next remaining row.
    QCOMPARE(m.field.text(), QStringLiteral("王"));
    // A new record is dropped, not deleted from the list.
    m.editor->add();
    m.field.setText(QStringLiteral("李"));
    // Removing a new record discards it without touching the list and goes back to the row shown
    // before, 王.
    m.editor->remove();
    QCOMPARE(m.rows.size(), 1);
    QVERIFY(!m.editor->isNew());
    QCOMPARE(m.field.text(), QStringLiteral("王"));
}

QTEST_MAIN(TestRecordEditor)
#include "tst_recordeditor.moc"
