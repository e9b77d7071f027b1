// An administrator sets up a school from the main window, the way a new user would: catalogs,
// a role with three menu items, a teacher limited to one branch; the teacher then logs in.
#include "Fixtures.h"
#include "FormDriver.h"
#include "ScriptedPrompter.h"

#include "core/CurrentUser.h"
#include "core/MainData.h"
#include "core/MenuCatalog.h"
#include "core/forms/ModuleRegistry.h"
#include "core/forms/TfrmLogin.h"
#include "core/forms/TfrmMain.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

using namespace lv;

namespace {

bool logIn(TfrmLogin &login, const QString &name, const QString &password)
{
    child<QLineEdit>(&login, "eName")->setText(name);
    child<QLineEdit>(&login, "ePassword")->setText(password);
    return login.login();
}

void selectNode(QTreeWidget *tree, const QString &caption)
{
    const auto found = tree->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive, 0);
    QCOMPARE(found.size(), 1);
    tree->scrollToItem(found.first());
    tree->setCurrentItem(found.first());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(found.first()).center());
}

void addNode(QWidget *editor, const char *button, const QString &caption)
{
    child<QPushButton>(editor, button)->click();
    auto *edit = child<QLineEdit>(editor, "edtcaption");
    edit->clear();
    edit->insert(caption);
    child<QPushButton>(editor, "BBsave")->click();
}

} // namespace

class TestAdminJourney final : public QObject
{
    Q_OBJECT

private slots:
    void teacherLimitedToOneBranch();
};

void TestAdminJourney::teacherLimitedToOneBranch()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    TfrmLogin login;
    QVERIFY(logIn(login, QStringLiteral("admin"), QStringLiteral("123456")));
    TfrmMain &main = *login.mainWindow();

    // 分类管理: 语文 with 古诗 below it, and 数学.
    main.menuAction(QStringLiteral("Tfrmcatalog"))->trigger();
    QWidget *catalogs = main.hostedModule();
    QVERIFY2(catalogs, qPrintable(prompter.messages.join(u'|') + ModuleRegistry::names().join(u',')));
    addNode(catalogs, "BBADD", QStringLiteral("语文"));
    addNode(catalogs, "BBADD", QStringLiteral("数学"));
    selectNode(child<QTreeWidget>(catalogs, "DBTL"), QStringLiteral("语文"));
    addNode(catalogs, "BBNEWCHILD", QStringLiteral("古诗"));
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_catalog")).toInt(), 3);

    // 权限设定: a role 教师 with three items. Opening it closes the catalog editor, which codes the tree.
    main.menuAction(QStringLiteral("Tfrmroleright"))->trigger();
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_catalog where bh like '0%'")).toInt(), 3);
    QWidget *rights = main.hostedModule();
    child<QAbstractButton>(rights, "nbInsert")->click();
    auto *roles = child<QTableView>(rights, "DBGrid1");
    QVERIFY(roles->model()->setData(roles->currentIndex(), QStringLiteral("教师")));
    const QStringList items = {QStringLiteral("aa"), QStringLiteral("Tfrmquestioninput"), QStringLiteral("Tfrmquestionbrow")};
    for (const QString &item : items)
        rights->findChild<QCheckBox *>(item)->setChecked(true);
    child<QPushButton>(rights, "BBsave")->click();
    QCOMPARE(prompter.lastInfo(), QStringLiteral("保存成功！"));

    // 用户管理: teacher 王 with the role, limited to 语文.
    main.menuAction(QStringLiteral("TfrmUser"))->trigger();
    QWidget *users = main.hostedModule();
    child<QPushButton>(users, "BBadd")->click();
    child<QLineEdit>(users, "DBEdit1")->setText(QStringLiteral("wang"));
    child<QLineEdit>(users, "DBEdit2")->setText(QStringLiteral("王老师"));
    auto *role = child<QComboBox>(users, "DBLookupComboBox1");
    role->setCurrentIndex(role->findText(QStringLiteral("教师")));
    QVERIFY(role->currentIndex() >= 0);
    child<QLineEdit>(users, "DBEdit3")->setText(QStringLiteral("0"));
    child<QRadioButton>(users, "rbPartData")->setChecked(true);
    child<QPushButton>(users, "BBsave")->click();
    selectNode(child<QTreeWidget>(users, "DBTL"), QStringLiteral("语文"));
    users->findChild<QAction *>(QStringLiteral("N1"))->trigger();
    QCOMPARE(prompter.lastInfo(), QStringLiteral("新增成功"));

    // 切换账号: the teacher sees exactly the three items and only the 语文 branch.
    main.menuAction(QStringLiteral("N5"))->trigger();
    QVERIFY(login.isVisible());
    QVERIFY(logIn(login, QStringLiteral("wang"), QStringLiteral("123456")));
    QStringList visible;
    for (const MenuEntry &e : MenuEntries())
        if (main.menuAction(e.name)->isVisible())
            visible << e.name;
    QCOMPARE(visible, items);
    QStringList captions;
    for (const CatalogListRow &row : MainData().FillCatalogList())
        captions << row.caption.trimmed();
    QVERIFY2(captions == QStringList({QStringLiteral("语文"), QStringLiteral("古诗")}), qPrintable(captions.join(u',') + CurrentUser.CatalogIdList));
    main.menuAction(QStringLiteral("Tfrmquestionbrow"))->trigger();
    QVERIFY(main.hostedModule());
    QCOMPARE(main.hostedModule()->windowTitle(), QStringLiteral("题库查看"));
    QVERIFY2(prompter.infos.count(QStringLiteral("保存成功")) == 3, qPrintable(prompter.infos.join(u'|')));
}

QTEST_MAIN(TestAdminJourney)
#include "tst_adminjourney.moc"
