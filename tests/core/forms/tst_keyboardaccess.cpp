/*
 * Checks keyboard and screen reader access across the program's windows. It maps button captions
 * to standard keys, walks the accessibility tree of every window, module and dialog a logged-in
 * administrator can open to find inputs without names and keys used by two buttons, and then
 * presses keys on real windows to see that they click the intended buttons. It also checks that
 * the font size follows the logged-in account. Modules are registered and keyboard access is
 * installed once in initTestCase, before any window is built.
 */
#include "Fixtures.h"
#include "ScriptedPrompter.h"

#include "admin/forms/TfrmSysset.h"
#include "admin/forms/Tfrmteacher.h"
#include "bank/forms/Tfrmcatalog.h"
#include "bank/forms/Tfrmcatalogbrow.h"
#include "bank/forms/Tfrmqquery.h"
#include "bank/forms/Tfrmquestiondetail.h"
#include "bank/forms/WorksheetSplitDialog.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"
#include "core/forms/AppFont.h"
#include "core/forms/KeyboardAccess.h"
#include "core/forms/ModuleRegistry.h"
#include "core/forms/TfrmLogin.h"
#include "core/forms/TfrmMain.h"
#include "core/forms/Tfrmhelp.h"
#include "papers/forms/Tfrmexambrow.h"
#include "practice/forms/Tfrmtest.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTextDocument>

#include <functional>
#include <memory>

using namespace lv;

namespace {

template<typename T>
T *child(QWidget *w, const char *name)
{
    // Looks a child up by object name; it gives null when no child of that type has the name.
    return w->findChild<T *>(QString::fromLatin1(name));
}

bool isInputRole(QAccessible::Role role)
{
    // The roles counted as inputs; buttons and labels are not among them.
    return role == QAccessible::EditableText || role == QAccessible::ComboBox || role == QAccessible::SpinBox
        || role == QAccessible::CheckBox || role == QAccessible::RadioButton || role == QAccessible::Slider;
}

// Walks the accessibility tree under the interface and lists every visible input without a name.
void collectUnnamed(QAccessibleInterface *iface, QStringList *missing, int *seen, int depth = 0)
{
    // Invisible nodes are skipped with their whole subtree, and the depth limit of 80 stops the
    // walk on a tree that is deep or loops.
    if (!iface || !iface->isValid() || depth > 80 || iface->state().invisible)
        return;
    // seen counts every visible input, named or not, so the caller can tell that the walk found
    // inputs at all.
    if (isInputRole(iface->role()))
        ++*seen;
    if (isInputRole(iface->role()) && iface->text(QAccessible::Name).trimmed().isEmpty()) {
        // The editor inside a combo or spin box is named by its owner.
        QObject *o = iface->object();
        QAccessibleInterface *parent = iface->parent();
        // An unnamed editor whose parent is a combo box or spin box is not reported, because its
        // owner carries the name.
        const bool inner = parent && (parent->role() == QAccessible::ComboBox || parent->role() == QAccessible::SpinBox);
        if (!inner)
            *missing << (o ? QStringLiteral("%1 (%2)").arg(o->objectName(), QString::fromLatin1(o->metaObject()->className()))
                           : QStringLiteral("?"));
    }
    for (int i = 0; i < iface->childCount(); ++i)
        collectUnnamed(iface->child(i), missing, seen, depth + 1);
}

QStringList unnamedInputs(QWidget *window, int *seen)
{
    QStringList missing;
    // Starts the walk from the window's own accessibility interface at depth 0.
    collectUnnamed(QAccessible::queryAccessibleInterface(window), &missing, seen);
    return missing;
}

void showActive(QWidget *w)
{
    // A fixed size, so every window is laid out the same way on each run.
    w->resize(1000, 700);
    w->show();
    QApplication::setActiveWindow(w);
    w->activateWindow();
    // Key presses go to the active window, so the test waits until the window really is active
    // before sending any.
    QVERIFY(QTest::qWaitForWindowActive(w));
}

} // namespace

class TestKeyboardAccess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Modules are registered first so ModuleRegistry::names lists them all in
        // everyWindowIsReachable.
        registerAllModules();
        // Installed once, before any window is built, so each window built later gets its keys.
        InstallKeyboardAccess();
    }

    void keysOfCaptions_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QKeySequence>("key");
        QTest::newRow("save") << QStringLiteral("保存") << QKeySequence(QKeySequence::Save);
        QTest::newRow("new") << QStringLiteral("新增") << QKeySequence(QKeySequence::New);
        // A caption that only starts with a known word gets the same key, here Ctrl+N like the
        // plain caption.
        QTest::newRow("new sibling") << QStringLiteral("新增同级") << QKeySequence(QKeySequence::New);
        QTest::newRow("find") << QStringLiteral("查询") << QKeySequence(QKeySequence::Find);
        QTest::newRow("refresh") << QStringLiteral("刷新") << QKeySequence(Qt::Key_F5);
        QTest::newRow("delete") << QStringLiteral("删除") << QKeySequence(Qt::Key_Delete);
        QTest::newRow("previous") << QStringLiteral("上一题") << QKeySequence(Qt::Key_PageUp);
        QTest::newRow("next") << QStringLiteral("下一题") << QKeySequence(Qt::Key_PageDown);
        // The "(&S)" mnemonic part does not stop the caption from being recognised.
        QTest::newRow("mnemonic in caption") << QStringLiteral("保存(&S)") << QKeySequence(QKeySequence::Save);
        // A caption with no standard action gets an empty key sequence.
        QTest::newRow("no standard key") << QStringLiteral("清库") << QKeySequence();
    }
    void keysOfCaptions()
    {
        QFETCH(QString, caption);
        QFETCH(QKeySequence, key);
        QCOMPARE(StandardKeyFor(caption), key);
    }

    // Every window and module, as an administrator opens them: each input has a name a screen
    // reader can say, and each frequent action its key named in the tooltip.
    void everyWindowIsReachable()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        QVERIFY(loginAs(QStringLiteral("admin"), QStringLiteral("123456")));
        QStringList failures;
        int seen = 0;
        // Shows the window and processes events so the layout and the accessibility tree match
        // what a user sees before the walk.
        const auto check = [&](QWidget *w, const QString &name) {
            w->resize(1000, 700);
            w->show();
            QCoreApplication::processEvents();
            for (const QString &m : unnamedInputs(w, &seen))
                failures << name + QStringLiteral(": input without a name: ") + m;
            // Two buttons on one key at once: Qt then clicks neither.
            QMultiHash<QString, QString> shown;
            // For each visible button both its standard key and its Alt mnemonic are recorded
            // under the key's text, so a key held by two buttons shows up as two entries.
            for (QAbstractButton *b : w->findChildren<QAbstractButton *>())
                if (b->isVisibleTo(w))
                    for (const QKeySequence &k : {StandardKeyFor(b->text()), MnemonicFor(b->text())})
                        if (!k.isEmpty())
                            shown.insert(k.toString(), b->text());
            for (const QString &k : shown.uniqueKeys())
                if (shown.count(k) > 1)
                    failures << name + QStringLiteral(": %1 on %2").arg(k, QStringList(shown.values(k)).join(u'/'));
            // Hidden buttons are checked too: any button with a standard caption must have that
            // key as its shortcut, and its tooltip must show both the key and an Alt+ mnemonic.
            for (QAbstractButton *b : w->findChildren<QAbstractButton *>()) {
                const QKeySequence key = StandardKeyFor(b->text());
                if (key.isEmpty())
                    continue;
                if (b->shortcut() != key)
                    failures << name + QStringLiteral(": no key on ") + b->text();
                // NativeText gives the key as the platform writes it, which is the form expected
                // in the tooltip.
                if (!b->toolTip().contains(key.toString(QKeySequence::NativeText)) || !b->toolTip().contains(QStringLiteral("Alt+")))
                    failures << name + QStringLiteral(": key not in the tooltip of ") + b->text();
            }
        };
        {
            TfrmLogin login;
            check(&login, QStringLiteral("TfrmLogin"));
        }
        {
            TfrmMain main;
            check(&main, QStringLiteral("TfrmMain"));
        }
        for (const QString &name : ModuleRegistry::names()) {
            // Each module is built without a parent and owned here, so it is destroyed at the end
            // of its turn.
            std::unique_ptr<QWidget> w(ModuleRegistry::create(name, nullptr));
            QVERIFY2(w, qPrintable(name));
            check(w.get(), name);
            w->close();
        }
        // The dialogs the modules open.
        const QString question = MainData().scalar(QStringLiteral("select min(gid) from kx_question")).toString();
        const QTextDocument worksheet(QStringLiteral("1. 题目"));
        // Factories rather than objects, so each dialog is built, checked and destroyed in turn;
        // the lambdas that capture by reference use question and worksheet while both are still in
        // scope.
        const std::pair<QString, std::function<QWidget *()>> dialogs[] = {
            {QStringLiteral("Tfrmqquery"), [] { return new Tfrmqquery(); }},
            {QStringLiteral("Tfrmcatalogbrow"), [] { return new Tfrmcatalogbrow(QString()); }},
            {QStringLiteral("Tfrmquestiondetail"), [&] { return new Tfrmquestiondetail(question); }},
            {QStringLiteral("WorksheetSplitDialog"), [&] { return new WorksheetSplitDialog(worksheet, FilingChoice{}); }},
            {QStringLiteral("Tfrmhelp"), [] { return new Tfrmhelp; }},
        };
        for (const auto &[name, make] : dialogs) {
            std::unique_ptr<QWidget> w(make());
            check(w.get(), name);
            w->close();
        }
        // All failures are gathered first and reported together, so one run lists every window at
        // fault.
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
        qInfo("%d inputs named", seen);
        // More than 100 inputs must have been seen, so the test cannot pass by walking an empty or
        // broken tree.
        QVERIFY(seen > 100);
    }

    // A list-and-details window: Ctrl+N starts a record, Ctrl+S stores it.
    void recordWindowKeys()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        QVERIFY(loginAs(QStringLiteral("admin"), QStringLiteral("123456")));
        Tfrmteacher form;
        showActive(&form);
        // A key clicks its button the way a mouse does, pressed and released a moment later.
        QSignalSpy added(child<QAbstractButton>(&form, "BitBtn1"), &QAbstractButton::clicked);
        QTest::keyClick(&form, Qt::Key_N, Qt::ControlModifier);
        // QTRY_COMPARE waits, since the click comes a moment after the key.
        QTRY_COMPARE(added.count(), 1);
        child<QLineEdit>(&form, "DBEdit1")->setText(QStringLiteral("李老师"));
        child<QLineEdit>(&form, "DBEdit1")->setFocus();
        // The key goes to the focused line edit, so the save key must work from inside an input,
        // not only from the form.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        // Exactly one message, the save confirmation, and no other prompt.
        QTRY_COMPARE(prompter.infos, QStringList{QStringLiteral("保存成功！")});
        QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_teacher where teachername='李老师'")).toInt(), 1);
        // Delete in an input edits the text: the stored record shown asks only whether it is to be
        // changed (yes), never whether to delete it.
        const int asked = prompter.questions.size();
        // The next question is answered with the first choice.
        prompter.choice({0});
        child<QLineEdit>(&form, "DBEdit1")->setCursorPosition(0);
        QTest::keyClick(child<QLineEdit>(&form, "DBEdit1"), Qt::Key_Delete);
        // The first character is gone, which shows Delete edited the text instead of clicking the
        // delete button.
        QCOMPARE(child<QLineEdit>(&form, "DBEdit1")->text(), QStringLiteral("老师"));
        // Gives any delayed prompt time to appear before the questions are counted.
        QTest::qWait(200);
        // Exactly one new question, the one about changing the record.
        QCOMPARE(prompter.questions.size(), asked + 1);
        QVERIFY2(prompter.questions.last().contains(QStringLiteral("要修改这条数据")), qPrintable(prompter.questions.last()));
    }

    // A tree window and a query window: their keys click their buttons; the mnemonic does too.
    void treeAndQueryWindowKeys()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        QVERIFY(loginAs(QStringLiteral("admin"), QStringLiteral("123456")));
        {
            Tfrmcatalog form;
            showActive(&form);
            QSignalSpy added(child<QAbstractButton>(&form, "BBADD"), &QAbstractButton::clicked);
            QSignalSpy child_(child<QAbstractButton>(&form, "BBNEWCHILD"), &QAbstractButton::clicked);
            QTest::keyClick(&form, Qt::Key_N, Qt::ControlModifier);
            QTRY_COMPARE(added.count(), 1);
            // Adding Shift makes the key click the new-child button instead of the add button.
            QTest::keyClick(&form, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
            QTRY_COMPARE(child_.count(), 1);
        }
        {
            Tfrmexambrow form;
            showActive(&form);
            QSignalSpy queried(child<QAbstractButton>(&form, "BitBtn1"), &QAbstractButton::clicked);
            QTest::keyClick(&form, Qt::Key_F, Qt::ControlModifier);
            QTRY_COMPARE(queried.count(), 1);
            // The Alt mnemonic clicks the same query button, so the count reaches two.
            QTest::keyClick(&form, Qt::Key_Q, Qt::AltModifier);
            QTRY_COMPARE(queried.count(), 2);
        }
    }

    // The test window: Page Up and Page Down are 上一题 and 下一题.
    void testWindowKeys()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        QVERIFY(loginAs(QStringLiteral("admin"), QStringLiteral("123456")));
        Tfrmtest form;
        showActive(&form);
        auto *prev = child<QAbstractButton>(&form, "BitBtn2");
        auto *next = child<QAbstractButton>(&form, "BitBtn3");
        // Both buttons are enabled first, since they may start disabled and a disabled button is
        // not clicked by its key.
        prev->setEnabled(true);
        next->setEnabled(true);
        QSignalSpy back(prev, &QAbstractButton::clicked);
        QSignalSpy forward(next, &QAbstractButton::clicked);
        QTest::keyClick(&form, Qt::Key_PageDown);
        QTRY_COMPARE(forward.count(), 1);
        QTest::keyClick(&form, Qt::Key_PageUp);
        QTRY_COMPARE(back.count(), 1);
    }

    // 系统设置: the font size is the account's own and changes every window at once.
    void fontSizeIsPerAccount()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        // Sets the application font before the first check, so the font read next is the one the
        // program picked.
        SetupAppFont();
        const int desktopSize = QApplication::font().pointSize();
        // The desktop's own font and size, not a fixed family.
        const QFont desktop = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        QCOMPARE(QApplication::font().family(), desktop.family());
        QCOMPARE(desktopSize, desktop.pointSize());
        QVERIFY(loginAs(QStringLiteral("admin"), QStringLiteral("123456")));
        {
            TfrmSysset form;
            showActive(&form);
            auto *size = child<QSpinBox>(&form, "sefontsize");
            QVERIFY(size);
            QCOMPARE(size->accessibleName(), QStringLiteral("字体大小"));
            // Setting the spin box changes the application font at once.
            size->setValue(18);
            QCOMPARE(QApplication::font().pointSize(), 18);
            // A widget built afterwards also gets the new size.
            QCOMPARE(QWidget().font().pointSize(), 18);
        }
        const QString admin = CurrentUser.Id;
        // An account with no stored size gets the desktop size.
        CurrentUser.Id = QStringLiteral("another-account");
        ApplyAccountFont();
        QCOMPARE(QApplication::font().pointSize(), desktopSize);
        CurrentUser.Id = admin;
        // Going back to the administrator restores the size stored for that account.
        ApplyAccountFont();
        QCOMPARE(QApplication::font().pointSize(), 18);
        // Zero sets the size back to the desktop's.
        SetAccountFontSize(0);
        QCOMPARE(QApplication::font().pointSize(), desktopSize);
    }
};

QTEST_MAIN(TestKeyboardAccess)
#include "tst_keyboardaccess.moc"
