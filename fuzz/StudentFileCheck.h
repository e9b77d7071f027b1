#pragma once
// What every student list read from outside input must be: either students or a message, never
// both; lines in order; every field within its limit.
#include "practice/StudentCsv.h"

namespace lvfuzz {

inline void checkStudents(const lv::StudentFile &file)
{
    if (!file.error.isEmpty()) {
        if (!file.rows.isEmpty())
            __builtin_trap();
        return;
    }
    int line = 1;
    for (const lv::StudentLine &s : file.rows) {
        if (s.line <= line || s.loginname.isEmpty() || s.loginname.size() > lv::StudentNameMaxChars
            || s.truename.size() > lv::StudentNameMaxChars || s.password.size() > lv::StudentPasswordMaxChars
            || s.loginname.contains(u',') || s.loginname.contains(u'\n'))
            __builtin_trap();
        line = s.line;
    }
}

} // namespace lvfuzz
