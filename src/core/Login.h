#pragma once
#include "core/Outcome.h"

#include <QString>

namespace lv {

// Checking a login against kx_user and filling CurrentUser.
class LoginService
{
public:
    // Why a login failed (the outcome's message says it): a wrong name or password, or the
    // database could not be reached.
    struct Refusal
    {
        bool databaseError = false;
    };

    // Exactly one account whose name matches and whose password verifies logs in; a password
    // still in the older base64 form is replaced by its hash.
    static OutcomeWith<Refusal> authenticate(const QString &name, const QString &password);
    // CurrentUser.CatalogIdList from the user's granted catalogs and every catalog below them.
    static void buildCatalogIdList();
    // The quoted ids of the catalogs a user may see; empty for a user who sees every catalog.
    static QString catalogIdListFor(const QString &userId, int isAllData);
};

} // namespace lv
