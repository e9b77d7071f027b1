#pragma once
#include <QString>

namespace lv {

// The logged-in user changes his own password.
class PasswordChange
{
public:
    // Checks the old password and the repeated new one, stores the new password and only then
    // takes it into CurrentUser. Returns the message to show; a DbError leaves everything as it was.
    static QString change(const QString &oldPassword, const QString &newPassword, const QString &confirmation);
};

} // namespace lv
