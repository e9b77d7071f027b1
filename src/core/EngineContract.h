#pragma once
#include "core/MainData.h"

#include <QByteArray>
#include <QString>

namespace lv {

// What the main program and the compare engine agree on in the program directory: the settings
// file a.txt the program writes and the engine reads, the failure file b.txt the engine leaves and
// the main window reports, and the lock file the running engine holds.
namespace CompareEngine {

// The engine's process and file name.
QString programName();
// The lock file the running engine holds in its program directory, naming its process.
QString lockFileName();
// b.txt: left by the engine when it fails; holds the reason.
QString failureFileName();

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

// Why the engine may not work with these settings, empty when it may. The engine stores flags and
// pairs across the whole bank and needs the bank owner's login, which on a server bank only the
// administrator's computer holds; a workstation holds the gate login, which reads no question.
QString refusal(const Settings &settings);

// Writes a.txt into the directory; false with a message when it cannot be written.
bool writeSettingsFile(const QString &dir, const Settings &settings, QString *error);
bool readSettingsFile(const QString &dir, Settings *settings, QString *error);

// The engine working on a program directory: the process named in the lock file it holds there,
// when that process is alive and is the engine. 0 when none runs.
qint64 runningEngine(const QString &dir);
// Leaves b.txt with the reason in the directory.
bool writeFailureFile(const QString &dir, const QString &reason);

} // namespace CompareEngine
} // namespace lv
