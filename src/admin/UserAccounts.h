#pragma once
#include "core/CatalogNodes.h"

#include <QList>
#include <QString>

namespace lv {

// One account as the users module edits it. approvenum and isalldata are kept as typed text so
// that the check before saving sees exactly what the user entered.
struct UserRecord
{
    QString id;
    QString name;
    QString truename;
    QString roleid;
    QString approvenum;
    QString isalldata; // "0" 所有, "1" 部分, empty when none chosen yet
};


// One grant of kx_userdataright as the users module lists it.
struct GrantRow
{
    QString id; // the grant row
    QString caption;
};


// Accounts, their initial password and their catalog grants. Database errors arrive as DbError;
// refusals come back as the message to show (empty text when the work was done).
class UserAccounts
{
public:
    static QList<UserRecord> loadUsers();
    // Every catalog node, for the tree that grants catalogs.
    static QList<CatalogTreeNode> loadCatalogs();
    static QList<GrantRow> grantsOf(const QString &userId);

    // The installation's initial password ([conf] initpwd); empty when it was never set.
    static QString initialPassword();
    // The refusal shown when a new account or a reset would get no usable password.
    static QString missingInitialPasswordMessage();

    // Why the record cannot be stored, or the empty text when it can.
    static QString validate(const UserRecord &user);
    // Stores the record: a record without id becomes a new account with a new id and the initial
    // password; an existing one keeps its password.
    static QString save(UserRecord &user);
    // The user's grants stay behind, as they always have; they are never shown again. Returns
    // why the account was kept (the last administrator), or the empty text.
    static QString remove(const QString &userId);
    // The refusal of a save or delete that would leave the bank without an administrator.
    static QString lastAdministratorMessage();
    static QString resetPassword(const QString &userId);

    static QString grant(const QString &userId, const QString &catalogId);
    static void withdraw(const QString &grantId);
};

} // namespace lv
