#pragma once
#include "core/EngineContract.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace lv {

// The compare engine beside the program as the main program sees it: its files, the settings it
// hands over (EngineContract), starting and stopping it, and the digest check that every downloaded
// program passes before it is saved or started.
namespace CompareEngine {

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

// The settings of the running program (mode and [db] of sys.ini).
Settings currentSettings();
// Starts the engine of the directory with the directory as its argument, without waiting.
bool startEngine(const QString &dir);
// Asks the engine of the directory to stop (it finishes the batch it is writing), and ends it
// when it has not stopped after a few seconds.
void stopEngine(const QString &dir);

} // namespace CompareEngine
} // namespace lv
