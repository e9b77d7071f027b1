#pragma once
#include "core/MainData.h"

#include <QString>

namespace lv {

// Making a bank and a program directory: used by the installation tool and the test fixtures.
namespace BankSetup {

inline const QString DefaultAdminPassword = QStringLiteral("123456");
inline const QString DefaultInitialPassword = QStringLiteral("123456");
inline const QString AdminLogin = QStringLiteral("admin");

// The creation script of an engine, split into statements.
QStringList schemaStatements(Engine engine);
// The statements of a creation script: comment lines dropped, split at lines ending in ';'.
QStringList splitSqlScript(const QString &script);

// Creates every table and the initial rows of a fresh bank in db, in one transaction.
// Throws DbError.
void createBank(QSqlDatabase db, Engine engine, const QString &adminPassword);
// True when db already holds the bank's tables.
bool hasTables(QSqlDatabase db, Engine engine);

// Creates a SQLite bank file at path when there is none; an existing file is left untouched.
// The file appears only when complete. Returns false with a message on failure.
bool createLocalBank(const QString &path, const QString &adminPassword, QString *error);

// Brings the SQLite bank at path up to this program's version in one transaction (see
// SchemaVersion). Returns false with a message on failure; *done names the steps run.
bool upgradeLocalBank(const QString &path, QStringList *done, QString *error);

// Lays out a program directory from the files built into the program: settings, skins, table
// list, student template, support card, and the folders. Existing files are kept.
bool layoutProgramDir(const QString &dir, QString *error);

} // namespace BankSetup
} // namespace lv
