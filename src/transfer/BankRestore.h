#pragma once
#include "transfer/BankBackup.h"

namespace lv {

// Bringing a backup back (lvsetup --restore). The file is checked before anything changes; the
// current bank is kept as a time-stamped copy; a failure at any step leaves the current bank as
// it was.
namespace BankRestore {

// Local mode: a SQLite backup replaces db/db.sqlite, which is kept as db/db-<stamp>.sqlite.
// The bank must not be open in another program meanwhile. result.path names the kept copy.
OutcomeWith<MadeFile> restoreLocal(const QString &file, const QString &bankPath);

// Server mode: a pg_dump archive is restored into a new database beside the bank and checked
// there; then the bank is renamed to <name>_<stamp> and the new database takes its name.
// pgRestore is the program to run (findPgTool by default). result.path names the kept database.
OutcomeWith<MadeFile> restoreServer(const QString &file, const ConnectionSettings &s, const QString &pgRestore = QString());

} // namespace BankRestore
} // namespace lv
