#pragma once
#include "core/MainData.h"
#include "core/Outcome.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace lv {

// What a backup, restore, export or package made besides its message: the backup file, the kept
// copy of the bank a restore replaced, the exported file or the package's folder.
struct MadeFile
{
    QString path;
};

// Backing up the bank: the local file is compacted and copied consistently while it is in use,
// the server bank is dumped with pg_dump. Neither reports success before the copy is checked.
namespace BankBackup {

// Shows progress text (the form's hint label); may be empty.
using Hint = std::function<void(const QString &)>;
// Asked every few dozen milliseconds while a PostgreSQL tool runs; false stops the tool.
using GoOn = std::function<bool()>;

// Writes db/<stamp>.sqlite beside the live local bank as a compact, consistent copy of one read
// snapshot (VACUUM INTO), which must pass integrity_check before it takes its name; other
// programs keep writing meanwhile. A backup of the same second replaces the earlier one. This
// one copies through the data module's connection, under the limits of long work.
OutcomeWith<MadeFile> backupLocal(const Hint &hint = {});
// The same through a read-only connection of its own to the local bank of s, so it may run on a
// worker thread while the program goes on.
OutcomeWith<MadeFile> backupLocal(const ConnectionSettings &s, const Hint &hint);

// pg_dump in custom format of the server bank to the target of [db] bakpath. The password goes to
// pg_dump through a private password file, never on its command line. pgDump is the program to
// run (findPgTool by default).
OutcomeWith<MadeFile> backupServer(const QString &pgDump = QString(), const Hint &hint = {});
// The same for the server bank of s; it uses nothing of the data module, so it may run on a worker
// thread. goOn returning false stops pg_dump ("备份已停止") and leaves no file.
OutcomeWith<MadeFile> backupServer(const ConnectionSettings &s, const QString &pgDump, const Hint &hint = {},
                                   const GoOn &goOn = {});

// The server backup file: "kx" + bakpath + stamp + ".backup" in the program's db folder; when
// bakpath names an existing folder, "kx" + stamp + ".backup" in that folder.
QString serverTarget(const QString &bakpath, const QString &stamp);

// A PostgreSQL client program: on the PATH, else the newest under /usr/lib/postgresql/*/bin.
// Empty when there is none.
QString findPgTool(const QString &name);

// Removes what backups and restores killed half-way left in the folder of the local bank (a
// backup's "<stamp>.sqlite.part", a restore's "db.sqlite.restoring"), unless a program still has
// the file open, and writes a line to the log for each. Returns the files removed.
QStringList removeLeftovers(const QString &bankDir);

// "ok", or the problems integrity_check reports for a bank file (opened read-only).
QString integrityOf(const QString &path);

// The first trigger or view of a SQLite bank that a bank made by this program does not have
// (compared by name and statement); empty when there is none. Such objects in a file brought in
// from elsewhere could act on later changes, so imports and restores refuse the file.
QString unexpectedSchemaObject(QSqlDatabase db);

// Runs a PostgreSQL client program for the connection s with the password in a private
// password file; returns its exit code (-1 when it did not start or was stopped) and its error
// output. It waits without touching the event loop; goOn returning false kills the program.
int runPgTool(const QString &program, const QStringList &arguments, const ConnectionSettings &s, QString *errorText,
              const GoOn &goOn = {});

} // namespace BankBackup
} // namespace lv
