// Student lists chosen for 导入 in 考试设定 as .xlsx workbooks: whatever the zip and its XML hold,
// the file either gives its students or a message, within the bounds of every size; nothing in
// between.
#include "FuzzSupport.h"

#include "StudentFileCheck.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    lvfuzz::start(argc, argv, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    lvfuzz::checkStudents(lv::readStudentXlsx(lvfuzz::bytes(data, size)));
    return 0;
}
