#pragma once
#include "core/MainData.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace lv {

// The compare engine beside the program: its files, its settings file a.txt and the digest check
// that every downloaded program passes before it is saved or started.
namespace CompareEngine {

// The engine's process and file name.
QString programName();
// The files fetched by 下载, in order: the engine, its dictionary and stop-word list, the driver
// repair script and the driver installer.
QStringList downloadFiles();
// Files that must all be present for the engine to be usable.
QStringList requiredFiles();
QString driverRepairName();

// The folder of the installed programs (the running program's own folder), with a trailing slash.
QString installedDir();
// The engine files the installation ships: the engine, its word lists and the driver repair script.
QStringList installedFiles();
// Whether the file of the program directory is the installed program's own file, in place or
// through a link: it came with the programs and needs no digest of its own.
bool isInstalledFile(const QString &dir, const QString &fileName, const QString &installed = installedDir());
// Whether the program directory's engine is the one installed with the programs.
bool hasInstalledEngine(const QString &dir, const QString &installed = installedDir());
// Links each engine file of installedDir into the program directory (replacing an older link or a
// downloaded copy), so the engine of the installed version is the one that runs; writes a.txt
// when it is missing. Nothing happens when the two folders are one or nothing is installed. The
// files changed are appended to done.
bool linkInstalledEngine(const QString &dir, const QString &installed, QStringList *done, QString *error);
// The [cmp] key of sys.ini that holds the expected SHA-256 of a program file; empty for the data
// files, which are never run.
QString digestKey(const QString &fileName);

QString sha256Hex(const QByteArray &content);
enum class Digest { Ok, NotConfigured, Mismatch };
// Compares the content's digest, as hexadecimal text ignoring case, with the configured one.
Digest checkDigest(const QString &fileName, const QByteArray &content);
// The message shown when a file fails the check.
QString digestMessage(const QString &fileName, Digest result);

// a.txt: GBK text lines. Server mode: "1", the server address (host or host:port), the login and
// the password as a protected value (sealed with the machine key, never clear text); local mode
// the single line "2".
struct Settings
{
    bool server = false;
    QString address;
    QString login;
    QString password;

    QByteArray encode() const;
    // False with a message for a file that is not a settings file of the engine.
    static bool decode(const QByteArray &bytes, Settings *settings, QString *error);
    // The bank the engine works on: the server's database, or db/db.sqlite under programDir.
    ConnectionSettings connection(const QString &programDir) const;
};

// The settings of the running program (mode and [db] of sys.ini).
Settings currentSettings();
// Writes a.txt into the directory; false with a message when it cannot be written.
bool writeSettingsFile(const QString &dir, const Settings &settings, QString *error);
bool readSettingsFile(const QString &dir, Settings *settings, QString *error);

// The engine working on a program directory: the process named in the lock file it holds there,
// when that process is alive and is the engine. 0 when none runs.
qint64 runningEngine(const QString &dir);
// Starts the engine of the directory with the directory as its argument, without waiting.
bool startEngine(const QString &dir);
// Asks the engine of the directory to stop (it finishes the batch it is writing), and ends it
// when it has not stopped after a few seconds.
void stopEngine(const QString &dir);

// b.txt: left by the engine when it fails; holds the reason.
bool writeFailureFile(const QString &dir, const QString &reason);

} // namespace CompareEngine
} // namespace lv
