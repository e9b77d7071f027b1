#include "Fixtures.h"
#include "ScriptedPrompter.h"

#include "bank/CatalogTree.h"
#include "core/Clock.h"
#include "core/Common.h"
#include "core/MainData.h"
#include "core/forms/ModuleRegistry.h"

#include <QAbstractItemModel>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <memory>

using namespace lv;

namespace {

std::unique_ptr<QWidget> openModule(const QString &name)
{
    registerAllModules();
    std::unique_ptr<QWidget> w(ModuleRegistry::create(name, nullptr));
    if (w)
        w->show();
    return w;
}

void click(QWidget *w, const char *name)
{
    auto *b = w->findChild<QPushButton *>(QString::fromLatin1(name));
    QVERIFY2(b, name);
    QVERIFY2(b->isEnabled(), name);
    QTest::mouseClick(b, Qt::LeftButton);
}

} // namespace

class TestTransferForms : public QObject
{
    Q_OBJECT

private slots:
    void backupLocal();
    void moodleButtons();
};

void TestTransferForms::backupLocal()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    Clock::setFixed(QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9)));
    auto w = openModule(QStringLiteral("tfrmbackup"));
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("题库备份"));
    click(w.get(), "BitBtn1");
    QCOMPARE(prompter.infos, QStringList{QStringLiteral("备份成功,系统将自动定位到备份文件")});
    QVERIFY(QFileInfo::exists(bank.dir().path() + QStringLiteral("db/20240131140509.sqlite")));
    // The bank still answers after the backup.
    QCOMPARE(MainData().scalar(QStringLiteral("select count(*) from kx_user")).toInt(), 1);
}

void TestTransferForms::moodleButtons()
{
    TestBank bank;
    BANK_OR_SKIP(bank);
    ScriptedPrompter prompter;
    const QString c = CatalogTree::addNode(QString(), QStringLiteral("数学"));
    for (int i = 0; i < 3; ++i)
        MainData().exec(QStringLiteral("insert into kx_question(gid,catalogid,kind,qlevel,title,question,adx,sta,count1,lrsj) "
                                       "values(:g,:c,:k,'1',:t,:q,'B','0',0,:d)"),
                        {{QStringLiteral("g"), NewId()},
                         {QStringLiteral("c"), c},
                         {QStringLiteral("k"), MainData().KindIds.at(0)},
                         {QStringLiteral("t"), QStringLiteral("题%1").arg(i)},
                         {QStringLiteral("q"), QStringLiteral("<p>题%1</p>").arg(i).toUtf8()},
                         {QStringLiteral("d"), QDateTime(QDate(2024, 1, 1 + i), QTime(8, 0))}});
    auto w = openModule(QStringLiteral("Tfrmquestionbrow"));
    QVERIFY(w);
    auto *grid = w->findChild<QTableView *>(QStringLiteral("DBGridEh1"));
    QCOMPARE(grid->model()->rowCount(), 3);
    const QString path = bank.dir().path() + QStringLiteral("exportxls/out.xml");
    prompter.nextFile(path);
    click(w.get(), "BBmoodleexport");
    QCOMPARE(prompter.lastInfo(), QStringLiteral("导出完成，共导出 3 道题"));
    QVERIFY(QFileInfo(path).size() > 0);
    MainData().exec(QStringLiteral("delete from kx_question"));
    prompter.nextFile(path);
    click(w.get(), "BBmoodleimport");
    QCOMPARE(prompter.lastInfo(), QStringLiteral("导入完成，共导入 3 道题"));
    // The list shows what came in.
    QCOMPARE(grid->model()->rowCount(), 3);
    // Cancelling the dialog does nothing.
    prompter.clear();
    click(w.get(), "BBmoodleimport");
    QVERIFY(prompter.infos.isEmpty());
}

QTEST_MAIN(TestTransferForms)
#include "tst_transferforms.moc"
