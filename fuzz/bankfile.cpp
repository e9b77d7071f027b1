// A bank file that is not ours (import, offline package, restore, or a damaged local bank): the
// checks that run before anything reads or writes it.
#include "FuzzSupport.h"

#include "core/ForeignBank.h"

#include <QFile>
#include <QSqlQuery>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    lvfuzz::start(argc, argv, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = lvfuzz::workDir() + QStringLiteral("bank.sqlite");
    for (const char *extra : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QString::fromLatin1(extra));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const QString conn = QStringLiteral("fuzzbank");
    {
        const lv::OutcomeWith<lv::ForeignBank::Opened> out =
            lv::ForeignBank::open(path, conn, lv::ForeignBank::Access::ReadOnly, lv::ForeignBank::bankTables());
        if (out.ok) {
            // What an import reads first.
            QSqlQuery q(out.db);
            q.exec(QStringLiteral("select id,name,kind,sort from kx_questionkind"));
            while (q.next())
                q.value(1).toString();
        }
    }
    lv::ForeignBank::close(conn);
    return 0;
}
