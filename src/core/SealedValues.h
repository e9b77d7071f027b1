#pragma once
#include "core/Settings.h"

namespace lv {

// unprotectText, telling a sealed value that does not open (changed, or sealed with another
// machine's key) from one of the older form: such a value gives an empty text and *broken true,
// never its bytes taken as text.
QString unprotectText(const QString &stored, ProtectScope scope, bool *broken);
// The message for such a value of the setting named by where.
QString brokenSealText(const QString &where);

} // namespace lv
