/*
 * Empties the tables named in a list file: the names are read, then every one is checked before
 * any row is deleted, and the deletes run in list order inside one write transaction. Any DbError
 * thrown by reading, checking or deleting is caught in clear and turned into the outcome's
 * message, so callers never see the exception. ok is set only after the commit and the gathering
 * of bank statistics.
 */
#include "admin/BankClearer.h"

#include "core/BankStatistics.h"
#include "core/MainData.h"
#include "core/SearchIndex.h"
#include "core/Settings.h"
#include "core/TextCodec.h"

#include <QFile>
#include <QRegularExpression>

namespace lv {

const QStringList &BankClearer::keptTables()
{
    static const QStringList kept = {QStringLiteral("kx_user"), QStringLiteral("kx_role"), QStringLiteral("kx_rolemenu"),
                                     QStringLiteral("kx_sysset")};
    return kept;
}

QString BankClearer::listPath()
{
    return ExeDir() + QStringLiteral("alltable.txt");
}

QStringList BankClearer::readTableList(const QString &listFile)
{
    QFile file(listFile);
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("无法打开文件 %1").arg(listFile), QStringLiteral("EFOpenError"));
    QStringList tables;
    // The whole file is decoded as GBK and cut at '\n'; trimming also drops the '\r' of Windows
    // line ends. A name that repeats stays in the list as often as it appears.
    for (const QString &line : fromGbk(file.readAll()).split(u'\n')) {
        const QString name = line.trimmed();
        if (!name.isEmpty())
            tables << name;
    }
    return tables;
}

void BankClearer::checkTables(const QStringList &tables)
{
    // The name goes into the statement text, so it must be a bare identifier of the bank's own
    // kind (prefix kx_), nothing that could carry other SQL.
    static const QRegularExpression identifier(QStringLiteral("^kx_[A-Za-z0-9_]+$"),
                                               QRegularExpression::CaseInsensitiveOption);
    for (const QString &name : tables) {
        // Case does not matter: "KX_Paper" passes, while "kx_a b" or "kx_q;drop" fail.
        if (!identifier.match(name).hasMatch())
            throw DbError(QStringLiteral("表名不合法：%1").arg(name), QStringLiteral("ETableListError"));
        if (keptTables().contains(name, Qt::CaseInsensitive))
            throw DbError(QStringLiteral("用户和权限表不能清除：%1").arg(name), QStringLiteral("ETableListError"));
        // A name for which the server lists no columns is taken as no table.
        if (MainData().ListServerColumns(name).isEmpty())
            throw DbError(QStringLiteral("表不存在：%1").arg(name), QStringLiteral("EDatabaseError"));
    }
}

OutcomeWith<BankClearer::Tables> BankClearer::clear(const QString &listFile)
{
    OutcomeWith<Tables> outcome;
    try {
        // The names stay in the outcome even when a later check or delete fails.
        outcome.tables = readTableList(listFile);
        checkTables(outcome.tables);
        TMainData &data = MainData();
        WriteTransaction tx(data);
        const auto empty = [&] {
            for (const QString &name : outcome.tables)
                data.ExecSql(QStringLiteral("delete from %1").arg(name));
        };
        // Emptying the questions empties the title index at once instead of question by question.
        if (outcome.tables.contains(QStringLiteral("kx_question"), Qt::CaseInsensitive))
            SearchIndex::replacingQuestions(data, empty);
        else
            empty();
        tx.commit();
        BankStatistics::gather(data.db(), data.engine());
        outcome.ok = true;
        outcome.message = QStringLiteral("清库完成！");
    } catch (const DbError &e) {
        outcome.message = e.describe(QStringLiteral("清库出错:"));
    }
    return outcome;
}

} // namespace lv
