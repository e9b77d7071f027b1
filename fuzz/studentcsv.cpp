// Student lists chosen for 导入 in 考试设定: every file either gives its students or a message
// naming why (and which line); nothing in between, and every student read keeps within the
// field limits.
#include "FuzzSupport.h"

#include "practice/StudentCsv.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    lvfuzz::start(argc, argv, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const lv::StudentFile file = lv::readStudentCsv(lvfuzz::bytes(data, size));
    if (!file.error.isEmpty()) {
        if (!file.rows.isEmpty())
            __builtin_trap();
        return 0;
    }
    int line = 1;
    for (const lv::StudentLine &s : file.rows) {
        if (s.line <= line || s.loginname.isEmpty() || s.loginname.size() > lv::StudentNameMaxChars
            || s.truename.size() > lv::StudentNameMaxChars || s.password.size() > lv::StudentPasswordMaxChars
            || s.loginname.contains(u',') || s.loginname.contains(u'\n'))
            __builtin_trap();
        line = s.line;
    }
    return 0;
}
