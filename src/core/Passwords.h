#pragma once
#include <QString>

namespace lv {

// Stored form of an account password: an Argon2id hash string. It begins with "$", which the
// older base64 form can never begin with.
QString HashPassword(const QString &plain);
bool VerifyPassword(const QString &typed, const QString &stored);
bool IsHashedPassword(const QString &stored);

} // namespace lv
