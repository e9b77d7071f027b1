#pragma once
#include <QString>

namespace lv {

// The values of the logged-in user.
struct CurrentUserInfo
{
    QString Id;
    QString LoginName;
    QString TrueName;
    QString RoleId;
    int ApproveNum = 0;
    int IsAllData = 0; // 0 sees every catalog, otherwise only CatalogIdList
    QString StoredPwd;
    QString CatalogIdList; // 'A','B',... without blanks

    bool isLimited() const { return IsAllData != 0; }
    // The condition that limits a column holding catalog ids to the user's catalogs: empty for an
    // unlimited user, "1=0" for a limited user with no catalog (who then sees nothing).
    QString catalogCondition(const QString &column) const;
    // The account id as a folder, file or key name: ASCII letters and digits only ("nobody" when
    // none is left), so the per-account copies and layouts of one computer never meet.
    QString fileName() const;
};

extern CurrentUserInfo CurrentUser;

} // namespace lv
