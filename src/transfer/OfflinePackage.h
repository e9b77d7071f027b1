#pragma once
#include "transfer/BankBackup.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace lv {

// Offline packages: a copy of the template folder "temple" whose bank receives one teacher, one
// account, the chosen catalogs, the roles with their menu rights and the kinds.
namespace OfflinePackage {

// A teacher name as part of a folder name: path separators, "..", control characters and the
// characters other systems cannot hold in a name become "_", a leading dot too; never empty and
// never too long for a folder name.
QString safeFolderName(const QString &teacherName);

// One account a package may be made for.
struct PackageAccount
{
    QString id;
    QString trueName;
};

// The teachers' names, in order, for the choice of teacher.
QStringList teacherNames();
// Every account but the hidden ones (attr 1), by login name.
QList<PackageAccount> accounts();

// exp/<safe teacher name><stamp> under the program directory.
QString packageFolder(const QString &teacherName, const QString &stamp);

// Makes a package; every step is reported through log ("创建新目录", "复制文件", "初始化数据",
// "制作成功"), an error as its text. result.path is the package folder.
OutcomeWith<MadeFile> make(const QString &teacherName, const QString &userId, const QStringList &catalogIds,
                           const std::function<void(const QString &)> &log = {});

} // namespace OfflinePackage
} // namespace lv
