/*
 * The command-line setup tool. It lays out the program directory, ensures the machine key file,
 * and tightens file modes. Then it either restores a backup and stops, or upgrades and creates the
 * local and template banks. After that it writes initial passwords and sets local, server or
 * workstation mode in the settings file. In server mode it creates or upgrades the server bank,
 * and on a workstation it only checks the gate login. Finally it links the installed compare
 * engine. Usage errors return 2, other failures 1, and success 0.
 */
#include "setup/SetupTool.h"

#include "bank/CompareEngine.h"
#include "core/Base64.h"
#include "core/BankSetup.h"
#include "core/FileModes.h"
#include "core/MainData.h"
#include "core/SchemaVersion.h"
#include "core/ServerRights.h"
#include "core/Settings.h"
#include "transfer/BankRestore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

namespace lv {
namespace {

void say(const QString &text)
{
    std::fprintf(stdout, "%s\n", qPrintable(text));
}

void fail(const QString &text)
{
    std::fprintf(stderr, "lvsetup: %s\n", qPrintable(text));
}

// Connects to a server database; the caller removes the connection.
QSqlDatabase serverConnection(const QString &name, const ConnectionSettings &s, const QString &database)
{
    // The connection option limits the connect attempt to ten seconds, so an unreachable server
    // fails instead of hanging.
    return s.serverConnection(name, database, QStringLiteral("connect_timeout=10"));
}

bool setGatePassword(QSqlDatabase &db, const QString &password)
{
    // ALTER ROLE takes no parameters: the server quotes the password into the statement itself.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("select format('alter role %I with login password %L', lv_group_role('gate'), :pwd::text)"));
    q.bindValue(QStringLiteral(":pwd"), password);
    if (!q.exec() || !q.next()) {
        fail(QStringLiteral("无法设定工作站登录的密码: %1").arg(q.lastError().text()));
        return false;
    }
    QSqlQuery alter(db);
    if (!alter.exec(q.value(0).toString())) {
        fail(QStringLiteral("无法设定工作站登录的密码: %1").arg(alter.lastError().text()));
        return false;
    }
    // The reported name comes from groupRole on the database name, and is not read back from the
    // server.
    say(QStringLiteral("已设定工作站登录 %1 的密码").arg(ServerRights::groupRole(db.databaseName(), QStringLiteral("gate"))));
    return true;
}

// A workstation (a student's or a teacher's computer) holds only the bank's gate login: it checks
// that the server takes it.
bool checkWorkstation(const ConnectionSettings &s)
{
    const QString conn = QStringLiteral("lvsetup-workstation");
    bool ok = false;
    {
        QSqlDatabase db = serverConnection(conn, s, s.database);
        if (!db.open()) {
            fail(QStringLiteral("工作站登录 %1 无法连接数据库 %2: %3").arg(s.login, s.database, db.lastError().text()));
        } else {
            try {
                const QString older = SchemaVersion::olderBankMessage(SchemaVersion::read(db, Engine::Postgres));
                if (!older.isEmpty())
                    fail(older);
                // Success needs a readable schema version that is not older than these programs. A
                // DbError leaves ok false.
                ok = older.isEmpty();
            } catch (const DbError &e) {
                fail(e.text());
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(conn);
    return ok;
}

bool prepareServer(const ConnectionSettings &s, const QString &adminPassword, const QString &gatePassword)
{
    const QString conn = QStringLiteral("lvsetup-server");
    const QString maint = QStringLiteral("lvsetup-maint");
    bool ok = false;
    {
        QSqlDatabase db = serverConnection(conn, s, s.database);
        if (!db.open()) {
            // The database itself may be missing: create it when the login may.
            {
                // The server's maintenance database is used to create the missing one. This needs
                // a login that may create databases.
                QSqlDatabase m = serverConnection(maint, s, QStringLiteral("postgres"));
                if (!m.open()) {
                    fail(QStringLiteral("无法连接数据库服务器 %1:%2: %3").arg(s.host).arg(s.port).arg(m.lastError().text()));
                } else {
                    QSqlQuery q(m);
                    QString quoted = s.database;
                    // Double quotes in the name are doubled, so the whole name stays one quoted
                    // identifier.
                    quoted.replace(u'"', QStringLiteral("\"\""));
                    // template0 is used so that the UTF8 encoding can be chosen whatever the
                    // encoding of the default template.
                    if (!q.exec(QStringLiteral("create database \"%1\" encoding 'UTF8' template template0").arg(quoted)))
                        fail(QStringLiteral("无法建立数据库 %1: %2").arg(s.database, q.lastError().text()));
                    else
                        say(QStringLiteral("已建立数据库 %1").arg(s.database));
                }
            }
            QSqlDatabase::removeDatabase(maint);
            // The open is tried again whether or not the creation was reported as done.
            if (!db.open())
                fail(QStringLiteral("无法打开数据库 %1: %2").arg(s.database, db.lastError().text()));
        }
        if (db.isOpen()) {
            try {
                // An existing bank is upgraded step by step, and an empty database gets a new bank
                // with the given admin password.
                if (BankSetup::hasTables(db, Engine::Postgres)) {
                    const QList<SchemaVersion::Step> done = SchemaVersion::upgrade(db, Engine::Postgres);
                    if (done.isEmpty())
                        say(QStringLiteral("数据库 %1 已有题库表，保持不变").arg(s.database));
                    for (const SchemaVersion::Step &step : done)
                        say(QStringLiteral("已升级数据库 %1 中的题库: %2").arg(s.database, step.what));
                } else {
                    BankSetup::createBank(db, Engine::Postgres, adminPassword);
                    say(QStringLiteral("已在数据库 %1 中建立题库").arg(s.database));
                }
                // The gate password is optional. Without one, success rests on the bank step
                // alone.
                ok = gatePassword.isEmpty() || setGatePassword(db, gatePassword);
            } catch (const DbError &e) {
                fail(QStringLiteral("建立题库出错: %1").arg(e.text()));
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(conn);
    return ok;
}

} // namespace

int runSetup(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("墨川智能题库系统安装工具：建立程序目录、本地题库和服务器题库，写入受保护的设置。"));
    parser.addHelpOption();
    const QCommandLineOption adminPwd(QStringLiteral("admin-password"), QStringLiteral("新建题库中 admin 账号的初始密码（默认 123456）"),
                                      QStringLiteral("P"));
    const QCommandLineOption initPwd(QStringLiteral("initpwd"), QStringLiteral("新建账号和重置密码时使用的初始密码"), QStringLiteral("P"));
    const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("PostgreSQL 服务器地址 HOST[:PORT]"), QStringLiteral("HOST"));
    const QCommandLineOption login(QStringLiteral("login"), QStringLiteral("服务器登录名"), QStringLiteral("L"));
    const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("服务器密码"), QStringLiteral("P"));
    const QCommandLineOption gatePwd(QStringLiteral("gate-password"),
                                     QStringLiteral("与 --server 同用：工作站登录（数据库名_gate）的密码"), QStringLiteral("P"));
    const QCommandLineOption workstation(QStringLiteral("workstation"),
                                         QStringLiteral("设为工作站（学生、老师和管理员的电脑）：只保存题库的工作站登录，密码由 --password 给出；"
                                                        "各人用自己的密码登录"),
                                         QStringLiteral("HOST"));
    const QCommandLineOption local(QStringLiteral("local"), QStringLiteral("改回本地模式（清除服务器设置）"));
    const QCommandLineOption restore(QStringLiteral("restore"),
                                     QStringLiteral("恢复备份：本地模式为题库备份文件 (*.sqlite)，服务器模式为 pg_dump 备份 (*.backup)；"
                                                    "原题库保存为带时间的副本"),
                                     QStringLiteral("FILE"));
    parser.addOptions({adminPwd, initPwd, server, login, password, gatePwd, workstation, local, restore});
    if (!parser.parse(arguments)) {
        fail(parser.errorText());
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        say(parser.helpText());
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        fail(QStringLiteral("无法识别的参数: %1").arg(parser.positionalArguments().join(u' ')));
        return 2;
    }

    const QString dir = ExeDir();
    QString error;
    // Checked before anything below writes to the settings file, so it tells whether the file
    // existed before this run.
    const bool freshIni = !QFileInfo::exists(SysIniPath());
    // Settings problems are only reported and do not stop setup.
    for (const QString &problem : SettingsProblems())
        fail(problem);
    if (!BankSetup::layoutProgramDir(dir, &error)) {
        fail(error);
        return 1;
    }
    if (!ensureKeyFile(ProtectScope::Machine, &error)) {
        fail(error);
        return 1;
    }
    FileModes::narrowProgramFiles(dir);
    // A restore returns before any bank is created or any mode is changed. The settings on file
    // decide between a server and a local restore.
    if (parser.isSet(restore)) {
        const QString file = QFileInfo(parser.value(restore)).absoluteFilePath();
        const ConnectionSettings settings = ConnectionSettings::fromIni();
        const OutcomeWith<MadeFile> r = settings.server ? BankRestore::restoreServer(file, settings)
                                                 : BankRestore::restoreLocal(file, dir + QStringLiteral("db/db.sqlite"));
        if (!r.ok) {
            fail(r.message);
            return 1;
        }
        say(r.message);
        return 0;
    }
    const QString adminPassword = parser.isSet(adminPwd) ? parser.value(adminPwd) : BankSetup::DefaultAdminPassword;
    if (adminPassword.isEmpty()) {
        fail(QStringLiteral("admin 的初始密码不能为空"));
        return 2;
    }
    const QString dbPath = dir + QStringLiteral("db/db.sqlite");
    // Taken before the bank is created, so the first-login hint is written only when this run made
    // the bank.
    const bool newBank = !QFileInfo::exists(dbPath);
    const QString templateBank = dir + QStringLiteral("temple/db/db.sqlite");
    // Banks made by an earlier release are brought up to date first, each in one transaction.
    for (const QString &path : {dbPath, templateBank}) {
        if (!QFileInfo::exists(path))
            continue;
        QStringList done;
        if (!BankSetup::upgradeLocalBank(path, &done, &error)) {
            fail(QStringLiteral("无法升级题库 %1: %2").arg(path, error));
            return 1;
        }
        for (const QString &what : done)
            say(QStringLiteral("已升级题库 %1: %2").arg(path, what));
    }
    if (!BankSetup::createLocalBank(dbPath, adminPassword, &error)) {
        fail(QStringLiteral("无法建立本地题库 %1: %2").arg(dbPath, error));
        return 1;
    }
    if (newBank) {
        say(QStringLiteral("已建立本地题库 %1").arg(dbPath));
        WriteIni(QStringLiteral("hint"), QStringLiteral("first"),
                 parser.isSet(adminPwd) ? QStringLiteral("首次登陆用户名为admin，密码为安装时设定的初始密码")
                                        : QStringLiteral("首次登陆用户名为admin，密码为123456"));
    }
    if (!BankSetup::createLocalBank(templateBank, adminPassword, &error)) {
        fail(QStringLiteral("无法建立外发模板题库 %1: %2").arg(templateBank, error));
        return 1;
    }

    // An explicit initial password always overwrites the stored one. Without the option, the
    // default is written only into a settings file this run found missing.
    if (parser.isSet(initPwd)) {
        if (parser.value(initPwd).isEmpty()) {
            fail(QStringLiteral("初始密码不能为空"));
            return 2;
        }
        if (!WriteProtectedIni(QStringLiteral("conf"), QStringLiteral("initpwd"), parser.value(initPwd), ProtectScope::Machine)) {
            fail(QStringLiteral("无法写入 %1").arg(SysIniPath()));
            return 1;
        }
        say(QStringLiteral("已设定初始密码"));
    } else if (freshIni) {
        WriteProtectedIni(QStringLiteral("conf"), QStringLiteral("initpwd"), BankSetup::DefaultInitialPassword,
                          ProtectScope::Machine);
    }

    // --local clears the server settings. When --server is also given, the server values are
    // written after this.
    if (parser.isSet(local)) {
        WriteIni(QStringLiteral("db"), QStringLiteral("ip"), QString());
        WriteIni(QStringLiteral("db"), QStringLiteral("id"), QString());
        WriteIni(QStringLiteral("db"), QStringLiteral("pwd"), QString());
        say(QStringLiteral("已改为本地模式"));
    }
    if (parser.isSet(server)) {
        // Only --login is required here. The password is written as given, even when empty.
        if (!parser.isSet(login)) {
            fail(QStringLiteral("--server 需要同时给出 --login 和 --password"));
            return 2;
        }
        const QString address = parser.value(server).trimmed();
        if (address.isEmpty()) {
            fail(QStringLiteral("服务器地址不能为空"));
            return 2;
        }
        if (!WriteIni(QStringLiteral("db"), QStringLiteral("ip"), EncodeBase64(address))
            || !WriteIni(QStringLiteral("db"), QStringLiteral("id"), EncodeBase64(parser.value(login)))
            || !WriteProtectedIni(QStringLiteral("db"), QStringLiteral("pwd"), parser.value(password), ProtectScope::Machine)) {
            fail(QStringLiteral("无法写入 %1").arg(SysIniPath()));
            return 1;
        }
        // The connection settings are read back from the file just written, so the server is
        // prepared with exactly what was stored.
        if (!prepareServer(ConnectionSettings::fromIni(), adminPassword, parser.value(gatePwd)))
            return 1;
        say(QStringLiteral("已设定服务器模式: %1").arg(address));
    } else if (parser.isSet(workstation)) {
        const QString address = parser.value(workstation).trimmed();
        if (address.isEmpty() || parser.value(password).isEmpty()) {
            fail(QStringLiteral("--workstation 需要服务器地址和 --password（工作站登录的密码）"));
            return 2;
        }
        // A workstation stores no personal login. The login is the bank's gate role, derived from
        // the database name in the settings.
        ConnectionSettings s = ConnectionSettings::atServer(address, QString(), parser.value(password));
        s.login = ServerRights::groupRole(s.database, QStringLiteral("gate"));
        if (!WriteIni(QStringLiteral("db"), QStringLiteral("ip"), EncodeBase64(address))
            || !WriteIni(QStringLiteral("db"), QStringLiteral("id"), EncodeBase64(s.login))
            || !WriteProtectedIni(QStringLiteral("db"), QStringLiteral("pwd"), s.password, ProtectScope::Machine)) {
            fail(QStringLiteral("无法写入 %1").arg(SysIniPath()));
            return 1;
        }
        if (!checkWorkstation(s))
            return 1;
        say(QStringLiteral("已设为工作站: %1，登录 %2（学生和老师各用自己的密码登录）").arg(address, s.login));
    } else if (!parser.isSet(local) && ConnectionSettings::fromIni().server) {
        // A program directory in server mode: its server bank is upgraded as well (a student
        // workstation's login may not, and needs not).
        const ConnectionSettings s = ConnectionSettings::fromIni();
        // A gate login only has its schema checked. Any other login prepares, and so may upgrade,
        // the server bank.
        if (s.login == ServerRights::groupRole(s.database, QStringLiteral("gate"))) {
            if (!checkWorkstation(s))
                return 1;
        } else if (!prepareServer(s, adminPassword, parser.value(gatePwd))) {
            return 1;
        }
    }
    // 智能比对 runs the engine installed with these programs, kept in step with them by links.
    QStringList linked;
    // The engine's settings file is rewritten only when the mode changed in this run and a.txt
    // exists in the program directory.
    if ((parser.isSet(server) || parser.isSet(local)) && QFileInfo::exists(dir + QStringLiteral("a.txt"))
        && !CompareEngine::writeSettingsFile(dir, CompareEngine::currentSettings(), &error)) {
        fail(error);
        return 1;
    }
    // Linking runs on every successful setup, whatever the mode. Newly made links are listed.
    if (!CompareEngine::linkInstalledEngine(dir, CompareEngine::installedDir(), &linked, &error)) {
        fail(error);
        return 1;
    }
    if (!linked.isEmpty())
        say(QStringLiteral("已链接对比系统文件: %1").arg(linked.join(QStringLiteral(", "))));
    say(QStringLiteral("程序目录已就绪: %1").arg(dir));
    return 0;
}

} // namespace lv
