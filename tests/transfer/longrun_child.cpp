// A long working day of one program, started by the long-run suite: backup, merges, the file
// dialog over the bank's folder, a teacher and a test saved, in one process. After each step it
// prints "step NAME QUESTIONS TEACHERS" as it sees the bank and waits for a line on standard input,
// so that the suite can look at the bank from another program in between; after the last step it
// waits to be killed.
//
//   lv_longrun_child sqlite|postgres BANK-OR-DATABASE FILE-A FILE-B
#include "Fixtures.h"
#include "admin/TeacherBook.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/ForeignBank.h"
#include "core/MainData.h"
#include "core/ProgramDir.h"
#include "core/forms/WidgetPrompter.h"
#include "practice/TestSetup.h"
#include "transfer/BankBackup.h"
#include "transfer/BankImport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <iostream>
#include <string>

using namespace lv;

namespace {

void step(const char *name)
{
    const int questions = MainData().scalar(QStringLiteral("select count(*) from kx_question")).toInt();
    const int teachers = MainData().scalar(QStringLiteral("select count(*) from kx_teacher")).toInt();
    std::printf("step %s %d %d\n", name, questions, teachers);
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
}

void fail(const QString &text)
{
    std::printf("failed %s\n", qPrintable(text));
    std::fflush(stdout);
    std::exit(1);
}

void merge(const QString &file, const QString &catalog)
{
    BankImport::openFile(file);
    const OutcomeWith<MergeCounts> r = BankImport::mergeImport(BankImport::preview(), catalog);
    BankImport::closeFile();
    if (!r.ok || r.failures != 0)
        fail(r.message);
}

// The open-file dialog over the folder of the bank and its backups, shown until every file in it
// has its icon and type, as a teacher looking for a backup to import sees it.
void browseBankFolder()
{
    QTimer::singleShot(0, [] {
        const auto waitFor = [](const std::function<bool()> &done) {
            for (int i = 0; i < 100 && !done(); ++i)
                QTest::qWait(50);
            return done();
        };
        QFileDialog *dialog = nullptr;
        if (!waitFor([&] { return (dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) != nullptr; }))
            fail(QStringLiteral("no file dialog"));
        if (auto *model = dialog->findChild<QFileSystemModel *>()) {
            const QModelIndex folder = model->index(ExeDir() + QStringLiteral("db"));
            waitFor([&] { return model->rowCount(folder) > 0; });
            for (int i = 0; i < model->rowCount(folder); ++i) {
                model->fileIcon(model->index(i, 0, folder));
                model->data(model->index(i, 2, folder));
            }
            // Icons are gathered in the background.
            QTest::qWait(1500);
        }
        dialog->reject();
    });
    WidgetPrompter().openFileName(QStringLiteral("选择导入文件"), ExeDir() + QStringLiteral("db"),
                                  QStringLiteral("备份文件 (*.sqlite *.db)"));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return 2;
    const bool server = args.at(1) == QStringLiteral("postgres");
    try {
        MainData().open(server ? ConnectionSettings::testServer(args.at(2)) : ConnectionSettings::local(args.at(2)));
        if (!loginAs(QStringLiteral("admin"), QStringLiteral("123456")))
            fail(QStringLiteral("login"));
        step("open");

        if (!server) {
            const OutcomeWith<MadeFile> backup = BankBackup::backupLocal();
            if (!backup.ok)
                fail(backup.message);
        }
        step("backup");

        const QString catalog = NewId();
        MainData().exec(QStringLiteral("insert into kx_catalog(id,pid,caption,bh,ilevel,isselect) values(:id,'','合并目录','0009','0',' ')"),
                        {{QStringLiteral("id"), catalog}});
        merge(args.at(3), catalog);
        step("merge-a");

        browseBankFolder();
        step("dialog");

        if (!server) {
            // The bank itself offered as a file to import: refused, and nothing else happens.
            try {
                BankImport::openFile(args.at(2));
                fail(QStringLiteral("the bank itself was opened as an import file"));
            } catch (const DbError &) {
            }
            // A second look at the bank file from this program, checked and closed again.
            {
                const OutcomeWith<ForeignBank::Opened> second = ForeignBank::open(args.at(2), QStringLiteral("second-look"),
                                                                                  ForeignBank::Access::ReadOnly, ForeignBank::bankTables());
                if (!second.ok)
                    fail(second.message);
            }
            ForeignBank::close(QStringLiteral("second-look"));
        }
        step("self");

        TeacherRow teacher{QString(), QStringLiteral("晚来的老师"), QString(), QString()};
        if (const QString refused = TeacherBook::save(teacher); !refused.isEmpty())
            fail(refused);
        TestRow test = TestSetup::newTest();
        test.tname = QStringLiteral("期末考试");
        if (const QString refused = TestSetup::save(test, {}, {}); !refused.isEmpty())
            fail(refused);
        step("teacher");

        merge(args.at(4), catalog);
        step("merge-b");
    } catch (const DbError &e) {
        fail(e.text());
    }
    // Killed here.
    for (;;)
        QThread::sleep(1);
}
