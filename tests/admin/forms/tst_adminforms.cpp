/*
 * Qt Test cases drive the admin windows (users, role rights, teachers, password change and system
 * settings) by the object names of their widgets and actions. A ScriptedPrompter records every
 * question and info and supplies scripted answers. Each case opens a TestBank guarded by
 * BANK_OR_SKIP and then checks both what the window shows and the rows left in the kx_ tables.
 * Most cases follow one order: seed rows, build the window, script the answers, act, then compare
 * prompts and stored data. The _data functions feed the same case with several rows of inputs and
 * expected results.
 */
#include "admin/forms/Tfrmchangepwd.h"
#include "admin/forms/Tfrmroleright.h"
#include "admin/forms/TfrmSysset.h"
#include "admin/forms/Tfrmteacher.h"
#include "admin/forms/TfrmUser.h"
#include "admin/UserAccounts.h"
#include "core/BankSetup.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"
#include "core/Passwords.h"
#include "core/Settings.h"
#include "core/forms/ModuleRegistry.h"

#include "Fixtures.h"
#include "FormDriver.h"
#include "ScriptedPrompter.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using namespace lv;

namespace {

// Builds "select count(*) from T" and appends " where W" only when a condition is given, binding
// params by name. For example, countRows("kx_rolemenu", "roleid=:r", {{"r", id}}) counts one
// role's menu rows.
int countRows(const QString &table, const QString &where = {}, const QVariantMap &params = {})
{
    return MainData()
        .scalar(QStringLiteral("select count(*) from ") + table + (where.isEmpty() ? QString() : QStringLiteral(" where ") + where), params)
        .toInt();
}

void trigger(QWidget *form, const char *name)
{
    // A failing QVERIFY returns from this helper, not from the calling test, which records the
    // failure and carries on.
    QAction *a = child<QAction>(form, name);
    QVERIFY(a);
    a->trigger();
}

// Catalogs 语文 (0001) with its child 古诗 (00010001), and 数学 (0002).
void addCatalogs()
{
    // Top-level catalogs have pid '-1' and ilevel 0. C2 hangs under C1 through pid, and its bh
    // extends 0001 to 00010001.
    MainData().exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel) values"
                                   "('C1','-1','语文','0001','0'),('C2','C1','古诗','00010001','1'),('C3','-1','数学','0002','0')"));
}

// Fills the details of TfrmUser after 新增; empty texts stay empty.
void fillUser(QWidget *form, const QString &name, const QString &level, const char *allData)
{
    child<QLineEdit>(form, "DBEdit1")->setText(name);
    // The true name is always name plus 老师. For example, zhang gives zhang老师, which
    // editedUserIsOfferedForSaving expects back after a cancel.
    child<QLineEdit>(form, "DBEdit2")->setText(name + QStringLiteral("老师"));
    child<QComboBox>(form, "DBLookupComboBox1")->setCurrentIndex(0);
    child<QLineEdit>(form, "DBEdit3")->setText(level);
    // A null name leaves both radio buttons unticked, which is the "no catalog choice" row of
    // refusedNewUserStoresNothing.
    if (allData)
        child<QRadioButton>(form, allData)->setChecked(true);
}

QString storedPwd(const QString &name)
{
    // Reads the stored pwd column as it is; the tests only compare it before and after an action.
    return MainData().scalar(QStringLiteral("select pwd from kx_user where name=:n"), {{QStringLiteral("n"), name}}).toString();
}

} // namespace

class tst_AdminForms final : public QObject
{
    Q_OBJECT

private slots:
    void modulesAreRegisteredWithTheirCaptions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::newRow("users") << "TfrmUser" << "用户管理";
        QTest::newRow("rights") << "Tfrmroleright" << "角色权限设定";
        // The lower-case names are the menu spellings; the case compares object names without
        // regard to case.
        QTest::newRow("teachers, menu spelling") << "tfrmteacher" << "教师管理";
        QTest::newRow("password, menu spelling") << "tfrmchangepwd" << "修改密码";
        QTest::newRow("settings") << "TfrmSysset" << "系统设置";
    }
    void modulesAreRegisteredWithTheirCaptions()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        TestBank bank;
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        // Registers every module so ModuleRegistry::create can build the window for each row's
        // name.
        registerAllModules();
        std::unique_ptr<QWidget> w(ModuleRegistry::create(name, nullptr));
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), caption);
        // Compared in lower case because a menu spelling may differ from the object name only in
        // case.
        QCOMPARE(w->objectName().toLower(), name.toLower());
        // Opening a module must not raise any prompt.
        QVERIFY(prompter.messages.isEmpty());
    }

    void newUserGetsIdAndInitialPassword()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        TfrmUser form;
        click(&form, "BBadd");
        QCOMPARE(form.state(), TfrmUser::State::Insert);
        fillUser(&form, QStringLiteral("zhang"), QStringLiteral("1"), "rbAllData");
        click(&form, "BBsave");
        QCOMPARE(prompter.questions, QStringList{QStringLiteral("您是否确定保存这条数据")});
        QCOMPARE(prompter.infos, QStringList{QStringLiteral("保存成功！")});
        const QString id = MainData().scalar(QStringLiteral("select id from kx_user where name='zhang'")).toString();
        // A new account gets a 32-character id.
        QCOMPARE(id.size(), 32);
        // Two rows: the bank's own admin account and zhang.
        QCOMPARE(child<QTableView>(&form, "DBG")->model()->rowCount(), 2);
        // The new account logs in with 123456, the password it is given on creation.
        QVERIFY(loginAs(QStringLiteral("zhang"), QStringLiteral("123456")));
        QCOMPARE(CurrentUser.Id, id);
        // rbAllData stores IsAllData 0, while rbPartData gives 1 in
        // partialUserSeesGrantedCatalogAndBelow.
        QCOMPARE(CurrentUser.IsAllData, 0);
    }

    void refusedNewUserStoresNothing_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("chooseAllData");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty level") << "" << true << "审核级别必须填写整数！";
        // Both an empty level and a non-numeric one like "二" give the same integer message.
        QTest::newRow("level not a number") << "二" << true << "审核级别必须填写整数！";
        QTest::newRow("no catalog choice") << "0" << false << "请选择类目权限（所有或部分）！";
    }
    void refusedNewUserStoresNothing()
    {
        QFETCH(QString, level);
        QFETCH(bool, chooseAllData);
        QFETCH(QString, message);
        TestBank bank;
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        TfrmUser form;
        click(&form, "BBadd");
        fillUser(&form, QStringLiteral("zhang"), level, chooseAllData ? "rbAllData" : nullptr);
        click(&form, "BBsave");
        QCOMPARE(prompter.lastInfo(), message);
        // One row means only the bank's admin account; the refused save stored nothing.
        QCOMPARE(countRows(QStringLiteral("kx_user")), 1);
        // The typed account is still there to be corrected.
        QCOMPARE(form.state(), TfrmUser::State::Insert);
        QCOMPARE(child<QLineEdit>(&form, "DBEdit1")->text(), QStringLiteral("zhang"));
    }

    void missingInitialPasswordRefusesNewAccount()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        // Blanks initpwd before the window opens, so both adding and resetting run without an
        // initial password.
        WriteIni(QStringLiteral("conf"), QStringLiteral("initpwd"), QString());
        ScriptedPrompter prompter;
        TfrmUser form;
        click(&form, "BBadd");
        // 新增 is refused with this info and the window does not enter Insert, so the following save
        // also stores nothing.
        QCOMPARE(prompter.infos, QStringList{QStringLiteral("未设定初始密码，请先用安装工具设定初始密码（lvsetup --initpwd）")});
        QVERIFY(form.state() != TfrmUser::State::Insert);
        click(&form, "BBsave");
        QCOMPARE(countRows(QStringLiteral("kx_user")), 1);

        const QString before = storedPwd(BankSetup::AdminLogin);
        // The prompter is cleared so the checks below see only what the reset raised.
        prompter.clear();
        click(&form, "BBrefresh");
        // The reset is refused before any question is asked, and admin's stored password stays as
        // it was.
        QCOMPARE(prompter.questions, QStringList());
        QCOMPARE(prompter.lastInfo(), QStringLiteral("未设定初始密码，请先用安装工具设定初始密码（lvsetup --initpwd）"));
        QCOMPARE(storedPwd(BankSetup::AdminLogin), before);
    }

    void grantingNeedsASelectedCatalog()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        addCatalogs();
        ScriptedPrompter prompter;
        TfrmUser form;
        auto *tree = child<QTreeWidget>(&form, "DBTL");
        // Two top-level items, 语文 and 数学; 语文 has 古诗 as its only child.
        QCOMPARE(tree->topLevelItemCount(), 2);
        QCOMPARE(tree->topLevelItem(0)->childCount(), 1);
        // With nothing selected, 授权 (N1) is refused and no kx_userdataright row is written.
        tree->clearSelection();
        trigger(&form, "N1");
        QCOMPARE(prompter.infos, QStringList{QStringLiteral("请选择一个类目")});
        QCOMPARE(countRows(QStringLiteral("kx_userdataright")), 0);
    }

    void partialUserSeesGrantedCatalogAndBelow()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        addCatalogs();
        ScriptedPrompter prompter;
        TfrmUser form;
        click(&form, "BBadd");
        fillUser(&form, QStringLiteral("li"), QStringLiteral("0"), "rbPartData");
        click(&form, "BBsave");
        QCOMPARE(prompter.infos, QStringList{QStringLiteral("保存成功！")});

        auto *tree = child<QTreeWidget>(&form, "DBTL");
        const auto found = tree->findItems(QStringLiteral("语文"), Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(found.size(), 1);
        tree->setCurrentItem(found.first());
        // Grants 语文 to the partial user; the grants grid then lists that one catalog.
        trigger(&form, "N1");
        QCOMPARE(prompter.lastInfo(), QStringLiteral("新增成功"));
        auto *grants = child<QTableView>(&form, "DBGCATA");
        QCOMPARE(grants->model()->rowCount(), 1);
        QCOMPARE(grants->model()->index(0, 0).data().toString(), QStringLiteral("语文"));

        QVERIFY(loginAs(QStringLiteral("li"), QStringLiteral("123456")));
        // rbPartData is stored as IsAllData 1.
        QCOMPARE(CurrentUser.IsAllData, 1);
        // The grant of C1 reaches its child C2. The ids come quoted for use in SQL and are sorted
        // because their order is not fixed.
        QStringList ids = CurrentUser.CatalogIdList.split(u',');
        ids.sort();
        QCOMPARE(ids, (QStringList{QStringLiteral("'C1'"), QStringLiteral("'C2'")}));

        // Withdrawing the grant leaves the user no catalog at the next login.
        grants->setCurrentIndex(grants->model()->index(0, 0));
        // MenuItem1 withdraws the grant selected in the grants grid.
        trigger(&form, "MenuItem1");
        QCOMPARE(prompter.lastInfo(), QStringLiteral("移出成功"));
        QCOMPARE(grants->model()->rowCount(), 0);
        QVERIFY(loginAs(QStringLiteral("li"), QStringLiteral("123456")));
        QCOMPARE(CurrentUser.CatalogIdList, QString());
        // With no granted catalog the condition is "1=0", which matches no rows.
        QCOMPARE(CurrentUser.catalogCondition(QStringLiteral("id")), QStringLiteral("1=0"));
    }

    void resetPasswordAsksFirst()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        // Every account's password is set to a hash of "own", so a reset back to 123456 can be
        // seen.
        MainData().exec(QStringLiteral("update kx_user set pwd=:pwd"), {{QStringLiteral("pwd"), HashPassword(QStringLiteral("own"))}});
        const QString before = storedPwd(BankSetup::AdminLogin);
        ScriptedPrompter prompter;
        TfrmUser form;
        // The first answer cancels: the question is asked, no info follows and the stored password
        // is unchanged.
        prompter.answer({mrCancel});
        click(&form, "BBrefresh");
        QCOMPARE(prompter.questions, QStringList{QStringLiteral("确实要重置系统管理员的密码吗？")});
        QCOMPARE(prompter.infos, QStringList());
        QCOMPARE(storedPwd(BankSetup::AdminLogin), before);

        // The second click has no scripted answer and goes through to the reset, after which admin
        // logs in with 123456.
        click(&form, "BBrefresh");
        QCOMPARE(prompter.lastInfo(), QStringLiteral("密码重置成功！"));
        QVERIFY(loginAs(BankSetup::AdminLogin, QStringLiteral("123456")));
    }

    void roleRightsSaveCheckedItems()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        Tfrmroleright form;
        form.show();
        auto *box = child<QGroupBox>(&form, "GB");
        // The group box holds 35 rights check boxes.
        QCOMPARE(box->findChildren<QCheckBox *>().size(), 35);
        auto *check = [&](const char *name) { return child<QCheckBox>(box, name); }("Tfrmquestioninput");
        QCOMPARE(check->text(), QStringLiteral("题目录入"));
        // The item check boxes sit 40 from the left, while "aa" sits at (20, 20).
        QCOMPARE(check->geometry().left(), 40);
        QCOMPARE(child<QCheckBox>(box, "aa")->geometry().topLeft(), QPoint(20, 20));
        // The administrator's role comes with every item.
        QVERIFY(check->isChecked());

        click(&form, "nbInsert");
        auto *grid = child<QTableView>(&form, "DBGrid1");
        // 新增 adds a second row beside the bank's administrator role.
        QCOMPARE(grid->model()->rowCount(), 2);
        // A role without a name is not stored.
        click(&form, "nbPost");
        QCOMPARE(prompter.lastInfo(), QStringLiteral("角色名称不能为空！"));
        QCOMPARE(countRows(QStringLiteral("kx_role")), 1);
        prompter.clear();
        // Naming the new role through the model gives it a 32-character id, and its boxes start
        // unticked.
        QVERIFY(grid->model()->setData(grid->currentIndex(), QStringLiteral("教师")));
        const QString roleId = form.currentRoleId();
        QCOMPARE(roleId.size(), 32);
        QVERIFY(!check->isChecked());
        for (const char *name : {"aa", "Tfrmquestioninput", "N5"})
            child<QCheckBox>(box, name)->setChecked(true);
        click(&form, "BBsave");
        QCOMPARE(prompter.infos, QStringList{QStringLiteral("保存成功！")});
        // Exactly the three ticked items (aa, Tfrmquestioninput and N5) are stored for the new
        // role.
        QCOMPARE(countRows(QStringLiteral("kx_rolemenu"), QStringLiteral("roleid=:r"), {{QStringLiteral("r"), roleId}}), 3);

        // Moving between roles reloads the ticks from the stored rows.
        grid->setCurrentIndex(grid->model()->index(0, 0));
        // Row 0 is the administrator role, whose stored rights include Tfrmcatalog.
        QVERIFY(form.currentRoleId() != roleId);
        QVERIFY(child<QCheckBox>(box, "Tfrmcatalog")->isChecked());
        grid->setCurrentIndex(grid->model()->index(1, 0));
        QCOMPARE(form.currentRoleId(), roleId);
        QVERIFY(!child<QCheckBox>(box, "Tfrmcatalog")->isChecked());
        QVERIFY(child<QCheckBox>(box, "N5")->isChecked());
    }

    void roleRightsSaveFailureNamesTheError()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        Tfrmroleright form;
        const QString roleId = form.currentRoleId();
        // The role's current kx_rolemenu rows are counted before the failing save.
        const int before = countRows(QStringLiteral("kx_rolemenu"), QStringLiteral("roleid=:r"), {{QStringLiteral("r"), roleId}});
        QSqlQuery(MainData().db())
            .exec(QStringLiteral("create trigger lv_fail before insert on kx_rolemenu begin select raise(abort,'disk full'); end"));
        child<QCheckBox>(&form, "Tfrmcatalog")->setChecked(false);
        click(&form, "BBsave");
        // The info starts with "数据库连接出错:" and carries the database's own message.
        QVERIFY2(prompter.lastInfo().startsWith(QStringLiteral("数据库连接出错:")), qPrintable(prompter.lastInfo()));
        QVERIFY(prompter.lastInfo().contains(QStringLiteral("disk full")));
        // The unchanged count shows that a failed save leaves the role's earlier rows in place.
        QCOMPARE(countRows(QStringLiteral("kx_rolemenu"), QStringLiteral("roleid=:r"), {{QStringLiteral("r"), roleId}}), before);
    }

    void newTeacherIsOfferedAfterClose()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        auto *form = new Tfrmteacher;
        // BitBtn1 starts a new teacher and BitBtn2 saves it.
        click(form, "BitBtn1");
        child<QLineEdit>(form, "DBEdit1")->setText(QStringLiteral("李老师"));
        child<QLineEdit>(form, "DBEdit2")->setText(QStringLiteral("13800000000"));
        child<QPlainTextEdit>(form, "DBMemo1")->setPlainText(QStringLiteral("语文组"));
        click(form, "BitBtn2");
        QCOMPARE(prompter.infos, QStringList{QStringLiteral("保存成功！")});
        QCOMPARE(child<QTableView>(form, "DBGrid1")->model()->rowCount(), 1);
        // The saved teacher is not yet in MainData().TeacherNames while the window is open.
        QVERIFY(!MainData().TeacherNames.contains(QStringLiteral("李老师")));
        form->close();
        // The form is deleted by hand because the name list is checked only after the window has
        // been closed and destroyed.
        delete form;
        QVERIFY(MainData().TeacherNames.contains(QStringLiteral("李老师")));
    }

    void editedTeacherIsOfferedForSavingOnRowChange_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("stored");
        QTest::newRow("ok stores") << mrOk << true;
        QTest::newRow("cancel drops") << mrCancel << false;
    }
    void editedTeacherIsOfferedForSavingOnRowChange()
    {
        QFETCH(int, answer);
        QFETCH(bool, stored);
        TestBank bank;
        BANK_OR_SKIP(bank);
        MainData().exec(QStringLiteral("insert into kx_teacher(id,teachername,phonenumber) values('T1','张老师','111'),('T2','王老师','222')"));
        ScriptedPrompter prompter;
        Tfrmteacher form;
        auto *grid = child<QTableView>(&form, "DBGrid1");
        // The edited teacher is the one on row 0 when the window opens.
        const QString edited = child<QLineEdit>(&form, "DBEdit1")->text();
        const QString other = grid->model()->index(1, 0).data().toString();
        auto *phone = child<QLineEdit>(&form, "DBEdit2");
        phone->setText(QStringLiteral("13900000000"));
        prompter.answer({answer});
        // Moving to row 1 with an unsaved phone asks once. mrOk stores the phone and mrCancel
        // drops it.
        grid->setCurrentIndex(grid->model()->index(1, 0));
        QCOMPARE(prompter.questions, QStringList{QStringLiteral("您是否确定保存这条数据")});
        const QString storedPhone = MainData()
                                        .scalar(QStringLiteral("select phonenumber from kx_teacher where teachername=:n"),
                                                {{QStringLiteral("n"), edited}})
                                        .toString();
        QCOMPARE(storedPhone == QStringLiteral("13900000000"), stored);
        // Either way the selected teacher is the one shown now.
        QCOMPARE(child<QLineEdit>(&form, "DBEdit1")->text(), other);
        QCOMPARE(grid->currentIndex().row(), 1);

        // Moving on without typing asks nothing.
        prompter.clear();
        // Moving back without typing raises no question.
        grid->setCurrentIndex(grid->model()->index(0, 0));
        QCOMPARE(prompter.questions, QStringList());
    }

    void refusedTeacherOnRowChangeStaysWithTypedValues()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        MainData().exec(QStringLiteral("insert into kx_teacher(id,teachername,phonenumber) values('T1','张老师','111')"));
        ScriptedPrompter prompter;
        Tfrmteacher form;
        // The new teacher gets only a phone and no name, so the save offered on the row change is
        // refused.
        click(&form, "BitBtn1");
        child<QLineEdit>(&form, "DBEdit2")->setText(QStringLiteral("13900000000"));
        auto *grid = child<QTableView>(&form, "DBGrid1");
        grid->setCurrentIndex(grid->model()->index(0, 0));
        QCOMPARE(prompter.questions, QStringList{QStringLiteral("您是否确定保存这条数据")});
        // Exactly one info follows, and it is not the success message.
        QCOMPARE(prompter.infos.size(), 1);
        QVERIFY(prompter.lastInfo() != QStringLiteral("保存成功！"));
        QCOMPARE(countRows(QStringLiteral("kx_teacher")), 1);
        // The typed phone stays in the field, and the grid keeps no current row, so the new entry
        // is not left.
        QCOMPARE(child<QLineEdit>(&form, "DBEdit2")->text(), QStringLiteral("13900000000"));
        QVERIFY(!grid->currentIndex().isValid());
    }

    void closingAModuleWithEditsAsksToSave_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("stored");
        QTest::newRow("teacher ok") << "Tfrmteacher" << mrOk << true;
        QTest::newRow("teacher cancel") << "Tfrmteacher" << mrCancel << false;
        QTest::newRow("settings ok") << "TfrmSysset" << mrOk << true;
        QTest::newRow("settings cancel") << "TfrmSysset" << mrCancel << false;
    }
    void closingAModuleWithEditsAsksToSave()
    {
        QFETCH(QString, module);
        QFETCH(int, answer);
        QFETCH(bool, stored);
        TestBank bank;
        BANK_OR_SKIP(bank);
        MainData().exec(QStringLiteral("insert into kx_teacher(id,teachername,phonenumber) values('T1','张老师','111')"));
        ScriptedPrompter prompter;
        const bool teacher = module == QStringLiteral("Tfrmteacher");
        // The cast gives both branches of the conditional one type.
        std::unique_ptr<QWidget> form(teacher ? static_cast<QWidget *>(new Tfrmteacher) : new TfrmSysset);
        // In the teacher window DBEdit2 is the phone. In the settings window DBEdit1 is the value
        // of the row it opens on, 审批级数.
        child<QLineEdit>(form.get(), teacher ? "DBEdit2" : "DBEdit1")->setText(QStringLiteral("3"));
        prompter.answer({answer});
        form->close();
        QCOMPARE(prompter.questions, QStringList{QStringLiteral("您是否确定保存这条数据")});
        const QString value = MainData()
                                  .scalar(teacher ? QStringLiteral("select phonenumber from kx_teacher where id='T1'")
                                                  : QStringLiteral("select value1 from kx_sysset where ename='approvenum'"))
                                  .toString();
        // A cancel leaves the seeded phone 111 or the default approvenum 0.
        QCOMPARE(value, stored ? QStringLiteral("3") : QString(teacher ? "111" : "0"));
    }

    void closingAnUneditedModuleAsksNothing()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        MainData().exec(QStringLiteral("insert into kx_teacher(id,teachername,phonenumber) values('T1','张老师','111')"));
        ScriptedPrompter prompter;
        Tfrmteacher teachers;
        teachers.close();
        TfrmSysset settings;
        settings.close();
        // Closing either window without an edit raises no prompt at all.
        QCOMPARE(prompter.messages, QStringList());
    }

    void editedSettingIsOfferedForSavingOnRowChange_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("info");
        QTest::newRow("ok stores") << mrOk << "2" << "2" << "保存成功！";
        // A cancel keeps the stored 0 and shows no info.
        QTest::newRow("cancel drops") << mrCancel << "2" << "0" << "";
        // "两级" is not a count, so the save is refused with the level-count message.
        QTest::newRow("refused stays") << mrOk << "两级" << "0" << "审批级数必须是0或正整数！";
    }
    void editedSettingIsOfferedForSavingOnRowChange()
    {
        QFETCH(int, answer);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QString, info);
        TestBank bank;
        BANK_OR_SKIP(bank);
        // isvisible 0 makes the school row listed beside 审批级数 (settingsListOnlyVisibleRows).
        MainData().exec(QStringLiteral("insert into kx_sysset(ename,name,value1,memo,isvisible) values('school','学校名称','一中','',0)"));
        ScriptedPrompter prompter;
        TfrmSysset form;
        auto *grid = child<QTableView>(&form, "DBGrid1");
        // The row order is not fixed, so from is whichever of rows 0 and 1 holds 审批级数, and 1 -
        // from is the other.
        const int from = grid->model()->index(0, 0).data().toString() == QStringLiteral("审批级数") ? 0 : 1;
        grid->setCurrentIndex(grid->model()->index(from, 0));
        QCOMPARE(child<QLineEdit>(&form, "DBEdit2")->text(), QStringLiteral("审批级数"));
        auto *value = child<QLineEdit>(&form, "DBEdit1");
        value->setText(typed);
        prompter.answer({answer});
        grid->setCurrentIndex(grid->model()->index(1 - from, 0));
        QCOMPARE(prompter.questions, QStringList{QStringLiteral("您是否确定保存这条数据")});
        QCOMPARE(MainData().scalar(QStringLiteral("select value1 from kx_sysset where ename='approvenum'")).toString(), stored);
        QCOMPARE(prompter.lastInfo(), info);
        // Only the refused case's info starts with 审批级数. There the grid stays on from with the
        // typed text kept; otherwise the school row is shown.
        if (!info.startsWith(QStringLiteral("审批级数"))) {
            QCOMPARE(child<QLineEdit>(&form, "DBEdit2")->text(), QStringLiteral("学校名称"));
            QCOMPARE(value->text(), QStringLiteral("一中"));
        } else {
            QCOMPARE(grid->currentIndex().row(), from);
            QCOMPARE(child<QLineEdit>(&form, "DBEdit2")->text(), QStringLiteral("审批级数"));
            QCOMPARE(value->text(), typed);
        }
    }

    void editedUserIsOfferedForSaving_data()
    {
        QTest::addColumn<bool>("byClosing");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("stored");
        QTest::newRow("row change, ok stores") << false << mrOk << true;
        QTest::newRow("row change, cancel drops") << false << mrCancel << false;
        QTest::newRow("close, ok stores") << true << mrOk << true;
        QTest::newRow("close, cancel drops") << true << mrCancel << false;
    }
    void editedUserIsOfferedForSaving()
    {
        QFETCH(bool, byClosing);
        QFETCH(int, answer);
        QFETCH(bool, stored);
        TestBank bank;
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        TfrmUser form;
        click(&form, "BBadd");
        fillUser(&form, QStringLiteral("zhang"), QStringLiteral("1"), "rbAllData");
        click(&form, "BBsave");
        QCOMPARE(prompter.infos, QStringList{QStringLiteral("保存成功！")});
        prompter.clear();
        auto *grid = child<QTableView>(&form, "DBG");
        QCOMPARE(grid->model()->rowCount(), 2);
        // The saved zhang is the current row. With two rows, 1 - zhangRow is admin's row: 0
        // becomes 1 and 1 becomes 0.
        const int zhangRow = grid->currentIndex().row();
        child<QLineEdit>(&form, "DBEdit2")->setText(QStringLiteral("张三"));
        // Typing into a saved row puts the form into Edit.
        QCOMPARE(form.state(), TfrmUser::State::Edit);
        prompter.answer({answer});
        if (byClosing)
            form.close();
        else
            grid->setCurrentIndex(grid->model()->index(1 - zhangRow, 0));
        // Closing and moving rows both raise the same single question.
        QCOMPARE(prompter.questions, QStringList{QStringLiteral("您是否确定保存这条数据")});
        QCOMPARE(prompter.infos, stored ? QStringList{QStringLiteral("保存成功！")} : QStringList());
        const QString trueName = MainData().scalar(QStringLiteral("select truename from kx_user where name='zhang'")).toString();
        // A cancel keeps the true name fillUser stored, zhang老师.
        QCOMPARE(trueName, stored ? QStringLiteral("张三") : QStringLiteral("zhang老师"));
        if (!byClosing) {
            QCOMPARE(grid->currentIndex().row(), 1 - zhangRow);
            QVERIFY(child<QLineEdit>(&form, "DBEdit1")->text() != QStringLiteral("zhang"));
            // After a row change the form is back in Browse on admin's row.
            QCOMPARE(form.state(), TfrmUser::State::Browse);
        }
    }

    // The module opens on admin's row for browsing: typing asks whether to change it or start a
    // new account, and nothing is taken for a change of admin without that answer.
    void typingIntoABrowsedRowAsksNewOrEdit_data()
    {
        QTest::addColumn<int>("choice");
        // For example, "edit this one" keeps "admin" and appends the keys, giving adminli.
        QTest::addColumn<QString>("name");     // in the field after typing "li"
        QTest::addColumn<bool>("isNew");
        QTest::newRow("edit this one") << 0 << "adminli" << false;
        QTest::newRow("start a new one") << 1 << "li" << true;
        QTest::newRow("neither") << 2 << "admin" << false;
    }
    void typingIntoABrowsedRowAsksNewOrEdit()
    {
        QFETCH(int, choice);
        QFETCH(QString, name);
        QFETCH(bool, isNew);
        TestBank bank;
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        TfrmUser form;
        auto *edit = child<QLineEdit>(&form, "DBEdit1");
        QCOMPARE(edit->text(), QStringLiteral("admin"));
        QCOMPARE(form.state(), TfrmUser::State::Browse);
        // The cursor goes to the end so the typed keys append to "admin".
        edit->setCursorPosition(edit->text().size());
        // Two answers are scripted because a refused key asks again for the next one.
        prompter.choice({choice, choice});
        QTest::keyClicks(edit, QStringLiteral("li"));
        // With choice 0 or 1 the first key's answer settles it and the second key asks nothing.
        // With 2 each of the two keys asks, and the text stays "admin".
        QCOMPARE(prompter.questions.size(), choice == 2 ? 2 : 1); // asked once per refused key, once when answered
        QVERIFY(prompter.questions.first().contains(QStringLiteral("admin")));
        // Starting a new account keeps only the typed "li", while "neither" leaves "admin".
        QCOMPARE(edit->text(), name);
        QCOMPARE(form.state() == TfrmUser::State::Insert, isNew);
        // Whatever was chosen, the admin row is neither renamed nor duplicated.
        QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_user where name='admin'")).toInt(), 1);
    }

    // A save or a delete that would leave the bank without anybody who manages accounts is refused
    // with the reason.
    void lastAdministratorStays()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        // R2 is a role without account rights, to which the only administrator is moved.
        MainData().exec(QStringLiteral("insert into kx_role(id,rolename) values('R2','任课老师')"));
        ScriptedPrompter prompter;
        TfrmUser form;
        QCOMPARE(child<QLineEdit>(&form, "DBEdit1")->text(), QStringLiteral("admin"));
        auto *role = child<QComboBox>(&form, "DBLookupComboBox1");
        role->setCurrentIndex(role->findData(QStringLiteral("R2")));
        click(&form, "BBsave");
        // The save is refused with UserAccounts' reason, and admin keeps its stored role.
        QCOMPARE(prompter.lastInfo(), UserAccounts::lastAdministratorMessage());
        QVERIFY(MainData().scalar(QStringLiteral("select roleid from kx_user where name='admin'")).toString() != QStringLiteral("R2"));
        prompter.clear();
        // The combo is set back to admin's stored role before the delete is tried.
        role->setCurrentIndex(role->findData(MainData().scalar(QStringLiteral("select roleid from kx_user where name='admin'"))));
        click(&form, "BBdel");
        // The delete asks first, naming the account, and is then refused with the same reason.
        QCOMPARE(prompter.questions, QStringList{QStringLiteral("您是否确定删除“admin”这条数据")});
        QCOMPARE(prompter.lastInfo(), UserAccounts::lastAdministratorMessage());
        QCOMPARE(countRows(QStringLiteral("kx_user")), 1);

        // With a second administrator the first may become a teacher.
        click(&form, "BBadd");
        fillUser(&form, QStringLiteral("wang"), QStringLiteral("0"), "rbAllData");
        // wang gets admin's role, which makes a second administrator.
        child<QComboBox>(&form, "DBLookupComboBox1")->setCurrentIndex(
            child<QComboBox>(&form, "DBLookupComboBox1")->findData(MainData().scalar(QStringLiteral("select roleid from kx_user where name='admin'"))));
        click(&form, "BBsave");
        QCOMPARE(countRows(QStringLiteral("kx_user")), 2);
        // UserAccounts::remove returns an empty text when it deletes; with wang present, admin can
        // go.
        QVERIFY(UserAccounts::remove(MainData().scalar(QStringLiteral("select id from kx_user where name='admin'")).toString()).isEmpty());
        QCOMPARE(countRows(QStringLiteral("kx_user")), 1);
    }

    // A value typed into 系统设置 and saved at once, the focus still in the field, is stored.
    void settingTypedAndSavedInPlaceIsStored()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        TfrmSysset form;
        form.show();
        auto *value = child<QLineEdit>(&form, "DBEdit1");
        QCOMPARE(child<QLineEdit>(&form, "DBEdit2")->text(), QStringLiteral("审批级数"));
        // The field is focused and its text selected, so typing "2" replaces the stored 0.
        value->setFocus();
        value->selectAll();
        QTest::keyClicks(value, QStringLiteral("2"));
        QVERIFY(prompter.questions.isEmpty()); // settings are only ever edited, never added
        // The save is clicked while the focus is still in the field, and the typed 2 is what gets
        // stored.
        click(&form, "BBsave");
        QCOMPARE(prompter.lastInfo(), QStringLiteral("保存成功！"));
        QCOMPARE(MainData().scalar(QStringLiteral("select value1 from kx_sysset where ename='approvenum'")).toString(),
                 QStringLiteral("2"));
    }

    void deleteNamesTheTeacher()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        MainData().exec(QStringLiteral("insert into kx_teacher(id,teachername,phonenumber,memo) values('T1','李老师','','')"));
        ScriptedPrompter prompter;
        Tfrmteacher form;
        // Canceling the delete question keeps the teacher, whose name the question quotes.
        prompter.answer({mrCancel});
        click(&form, "BitBtn3");
        QCOMPARE(prompter.questions, QStringList{QStringLiteral("您是否确定删除“李老师”这条数据")});
        QCOMPARE(countRows(QStringLiteral("kx_teacher")), 1);
    }

    void refusedNewUserOnRowChangeStaysWithTypedValues()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        TfrmUser form;
        click(&form, "BBadd");
        // The level "二" is not an integer, so the save offered on the row change is refused.
        fillUser(&form, QStringLiteral("zhang"), QStringLiteral("二"), "rbAllData");
        auto *grid = child<QTableView>(&form, "DBG");
        grid->setCurrentIndex(grid->model()->index(0, 0));
        QCOMPARE(prompter.questions, QStringList{QStringLiteral("您是否确定保存这条数据")});
        QCOMPARE(prompter.infos, QStringList{QStringLiteral("审核级别必须填写整数！")});
        QCOMPARE(countRows(QStringLiteral("kx_user")), 1);
        QCOMPARE(form.state(), TfrmUser::State::Insert);
        QCOMPARE(child<QLineEdit>(&form, "DBEdit1")->text(), QStringLiteral("zhang"));
        // The form stays in Insert with the typed name, and the grid has no current row.
        QVERIFY(!grid->currentIndex().isValid());
    }

    void passwordChangeChecksOldPassword()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        // admin logs in first. The last login, with abc, shows that the form changed admin's
        // password.
        QVERIFY(loginAs(BankSetup::AdminLogin, QStringLiteral("123456")));
        const QString before = storedPwd(BankSetup::AdminLogin);
        ScriptedPrompter prompter;
        Tfrmchangepwd form;
        // The new password field hides what is typed.
        QCOMPARE(child<QLineEdit>(&form, "edtnew")->echoMode(), QLineEdit::Password);
        child<QLineEdit>(&form, "edtold")->setText(QStringLiteral("wrong"));
        child<QLineEdit>(&form, "edtnew")->setText(QStringLiteral("abc"));
        child<QLineEdit>(&form, "edtnewcon")->setText(QStringLiteral("abc"));
        click(&form, "BBsave");
        // A wrong old password is refused even though both new entries match, and the stored
        // password is unchanged.
        QCOMPARE(prompter.lastInfo(), QStringLiteral("原密码不对！"));
        QCOMPARE(storedPwd(BankSetup::AdminLogin), before);

        child<QLineEdit>(&form, "edtold")->setText(QStringLiteral("123456"));
        click(&form, "BBsave");
        QCOMPARE(prompter.lastInfo(), QStringLiteral("密码修改成功！"));
        QVERIFY(loginAs(BankSetup::AdminLogin, QStringLiteral("abc")));
    }

    void clearingStopsAtFirstCancel_data()
    {
        QTest::addColumn<int>("cancelAt");
        QTest::newRow("first") << 1;
        QTest::newRow("third") << 3;
    }
    void clearingStopsAtFirstCancel()
    {
        QFETCH(int, cancelAt);
        TestBank bank;
        BANK_OR_SKIP(bank);
        MainData().exec(QStringLiteral("insert into kx_teacher(id,teachername) values('T1','张老师')"));
        ScriptedPrompter prompter;
        TfrmSysset form;
        // Scripts Ok for each question before cancelAt. With cancelAt 3 the answers are Ok, Ok,
        // Cancel, and exactly three questions are asked.
        for (int i = 1; i < cancelAt; ++i)
            prompter.answer({mrOk});
        prompter.answer({mrCancel});
        click(&form, "BitBtn1");
        QCOMPARE(prompter.questions.size(), cancelAt);
        QVERIFY(prompter.infos.isEmpty());
        // A cancel at any of the three questions leaves every row in place.
        QCOMPARE(countRows(QStringLiteral("kx_teacher")), 1);

        // With no answer scripted the clearing goes through.
        click(&form, "BitBtn1");
        QCOMPARE(prompter.lastInfo(), QStringLiteral("清库完成！"));
        QCOMPARE(countRows(QStringLiteral("kx_teacher")), 0);
        // The teachers are gone, but the admin account is kept, and the kind ids held in MainData
        // are emptied.
        QCOMPARE(countRows(QStringLiteral("kx_user")), 1);
        QVERIFY(MainData().KindIds.isEmpty());
    }

    void settingsListOnlyVisibleRows()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        MainData().exec(QStringLiteral("insert into kx_sysset(ename,name,value1,memo,isvisible) values"
                                       "('hidden','内部版本','7','',1),('school','学校名称','一中','显示在试卷上',0)"));
        ScriptedPrompter prompter;
        TfrmSysset form;
        auto *grid = child<QTableView>(&form, "DBGrid1");
        QStringList titles;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            titles << grid->model()->index(r, 0).data().toString();
        titles.sort();
        QCOMPARE(titles, (QStringList{QStringLiteral("学校名称"), QStringLiteral("审批级数")}));
        // The setting's name field cannot be edited.
        QVERIFY(!child<QLineEdit>(&form, "DBEdit2")->isEnabled());
    }

    void settingSaveAsksAndChecksTheLevelCount()
    {
        TestBank bank;
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        TfrmSysset form;
        QCOMPARE(child<QLineEdit>(&form, "DBEdit2")->text(), QStringLiteral("审批级数"));
        auto *value = child<QLineEdit>(&form, "DBEdit1");
        auto stored = [] { return MainData().scalar(QStringLiteral("select value1 from kx_sysset where ename='approvenum'")).toString(); };

        value->setText(QStringLiteral("2"));
        prompter.answer({mrCancel});
        click(&form, "BBsave");
        // Canceling keeps the stored 0 and leaves the typed 2 in the field.
        QCOMPARE(stored(), QStringLiteral("0"));
        QCOMPARE(value->text(), QStringLiteral("2"));

        value->setText(QStringLiteral("两级"));
        click(&form, "BBsave");
        // A value that is not 0 or a positive integer is refused, and 0 stays stored.
        QCOMPARE(prompter.lastInfo(), QStringLiteral("审批级数必须是0或正整数！"));
        QCOMPARE(stored(), QStringLiteral("0"));

        value->setText(QStringLiteral("2"));
        click(&form, "BBsave");
        QCOMPARE(stored(), QStringLiteral("2"));
        // Each of the three saves asks first, including the refused one, so the question comes
        // before the value check.
        QCOMPARE(prompter.questions.size(), 3);
    }
};

// QTEST_MAIN supplies main with the QApplication that the widget tests need.
QTEST_MAIN(tst_AdminForms)
#include "tst_adminforms.moc"
