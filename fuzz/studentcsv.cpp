// Student lists chosen for 导入 in 考试设定: every file either gives its students or a message
// naming why (and which line); nothing in between, and every student read keeps within the
// field limits.
#include "FuzzSupport.h"

#include "StudentFileCheck.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    lvfuzz::start(argc, argv, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    lvfuzz::checkStudents(lv::readStudentCsv(lvfuzz::bytes(data, size)));
    return 0;
}
