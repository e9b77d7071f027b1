// The settings file sys.ini: reading every key the program reads, the protected values, and a
// write that must keep every other line.
#include "FuzzSupport.h"

#include "core/IniFile.h"
#include "core/Settings.h"

#include <QFile>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    lvfuzz::start(argc, argv, false);
    lv::ensureKeyFile(lv::ProtectScope::Machine);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = lv::SysIniPath();
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const lv::IniFile ini(path);
    for (const QString &section : ini.sections())
        ini.read(section, QStringLiteral("x"));
    const QString ip = lv::ReadIni(QStringLiteral("db"), QStringLiteral("ip"));
    lv::ReadProtectedIni(QStringLiteral("db"), QStringLiteral("pwd"), lv::ProtectScope::Machine);
    lv::ReadProtectedIni(QStringLiteral("conf"), QStringLiteral("initpwd"), lv::ProtectScope::Machine);
    const QString bak = ini.read(QStringLiteral("db"), QStringLiteral("bakpath"));
    // Writing one key leaves the others as they read before.
    ini.write(QStringLiteral("conf"), QStringLiteral("user"), QStringLiteral("张三"));
    if (ini.read(QStringLiteral("conf"), QStringLiteral("user")) != QStringLiteral("张三")
        || lv::ReadIni(QStringLiteral("db"), QStringLiteral("ip")) != ip
        || ini.read(QStringLiteral("db"), QStringLiteral("bakpath")) != bak)
        __builtin_trap();
    return 0;
}
