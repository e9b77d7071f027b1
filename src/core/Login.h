#pragma once
#include <QString>

namespace lv {

// Checking a login against kx_user and filling CurrentUser.
class LoginService
{
public:
    enum class Result { Ok, WrongPassword, DatabaseError };
    struct Outcome
    {
        Result result = Result::WrongPassword;
        QString message; // what to show when not Ok
    };

    // Exactly one account whose name matches and whose password verifies logs in; a password
    // still in the older base64 form is replaced by its hash.
    static Outcome authenticate(const QString &name, const QString &password);
    // CurrentUser.CatalogIdList from the user's granted catalogs and every catalog below them.
    static void buildCatalogIdList();
    // The quoted ids of the catalogs a user may see; empty for a user who sees every catalog.
    static QString catalogIdListFor(const QString &userId, int isAllData);
};

} // namespace lv
