// Started by the bank import suite: runs a full import and reports its progress on standard
// output, slowly, so that the suite can kill it in the middle.
#include "core/MainData.h"
#include "transfer/BankImport.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

using namespace lv;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    ConnectionSettings s;
    if (args.at(1) == QStringLiteral("postgres")) {
        s = ConnectionSettings::testServer(args.at(2));
    } else {
        s = ConnectionSettings::local(args.at(2));
    }
    try {
        MainData().open(s);
        BankImport::openFile(args.at(3));
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.text()));
        return 1;
    }
    const Outcome r = BankImport::fullImport([](int done, int total) {
        std::printf("progress %d %d\n", done, total);
        std::fflush(stdout);
        QThread::msleep(300);
        return true;
    });
    std::printf("%s\n", qPrintable(r.message));
    return r.ok ? 0 : 1;
}
