#pragma once
#include <QString>

namespace lv::FileModes {

// The machine key, the banks, their backups and the log are their owner's alone: a lab computer
// has other local users, and a home made by useradd is readable by all of them.

// Creates the folder and any missing parent owner-only (0700); a folder that exists keeps its mode.
bool makePrivateDir(const QString &path);
// Creates an empty owner-only (0600) file for a writer that fills it (SQLite, pg_dump); a file
// that exists is narrowed instead. False with a message when it cannot be made.
bool makePrivateFile(const QString &path, QString *error = nullptr);
// Narrows a file that others may read or write to 0600 (owner's execute bit kept), with a line in
// the log; false only when it is wider and cannot be narrowed.
bool narrow(const QString &path);
// Narrows the program directory's private files: machine.key, the banks and their backups under
// db/ and temple/db/, and the log files.
void narrowProgramFiles(const QString &programDir);

} // namespace lv::FileModes
