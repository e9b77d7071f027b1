// Claims attempts of a local bank for one grader, as a second grading program would, and prints
// the attempts it won. Started several times at once by the claim race test.
#include "core/MainData.h"
#include "practice/Grading.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5)
        return 2;
    // args: bank path, grader id, start time (ms since the epoch), attempt ids...
    const qint64 startAt = args.at(3).toLongLong();
    try {
        lv::MainData().open(lv::ConnectionSettings::local(args.at(1)));
        while (QDateTime::currentMSecsSinceEpoch() < startAt)
            QThread::usleep(200);
        for (qsizetype i = 4; i < args.size(); ++i)
            if (lv::Grading::claim(args.at(i), args.at(2)))
                std::printf("%s\n", qPrintable(args.at(i)));
    } catch (const lv::DbError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.describe(QString())));
        lv::MainData().close();
        return 1;
    }
    lv::MainData().close();
    return 0;
}
