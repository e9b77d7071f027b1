#pragma once
#include "core/Outcome.h"

#include <QString>
#include <QStringList>

namespace lv {

// Empties the bank except the accounts: every table named in alltable.txt, in its order, in one
// transaction. The names come from a file, so each is checked before anything is deleted.
class BankClearer
{
public:
    // What a clearing read: its outcome's message is "清库完成！" or "清库出错:" + class + ":" + text.
    struct Tables
    {
        QStringList tables; // the names read from the list, in order
    };

    // The tables that hold the accounts, their rights and the settings; never emptied.
    static const QStringList &keptTables();
    // The list file of the program directory.
    static QString listPath();

    static OutcomeWith<Tables> clear(const QString &listFile = listPath());

    // The names of the list file (GBK lines, blank lines skipped); throws DbError when the file
    // cannot be read.
    static QStringList readTableList(const QString &listFile);
    // Throws DbError naming the first line that is no plain kx_ identifier, names a kept table or
    // names no table of the bank.
    static void checkTables(const QStringList &tables);
};

} // namespace lv
