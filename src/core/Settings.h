#pragma once
#include "core/ProgramDir.h"

#include <QString>

namespace lv {

enum class ProtectScope { Machine, User };

// Protected values are sealed with a secret key: the machine key is a file beside the program,
// the user key a file in the user's configuration folder. A value that does not open with the
// key is taken as the older form, plain base64 of the text.
QString ReadProtectedIni(const QString &section, const QString &key, ProtectScope scope);
bool WriteProtectedIni(const QString &section, const QString &key, const QString &value, ProtectScope scope);

QString protectText(const QString &plain, ProtectScope scope);
QString unprotectText(const QString &stored, ProtectScope scope);
QString keyFilePath(ProtectScope scope);
// Creates the key file when it is missing; false when it cannot be made.
bool ensureKeyFile(ProtectScope scope, QString *error = nullptr);

bool FileInExeDir(const QString &name);
bool DeleteFileAt(const QString &path);

} // namespace lv
