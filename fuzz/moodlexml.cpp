// Moodle XML question files chosen for 导入Moodle XML: every file either reads or gives a message,
// and what was read writes out as a file that reads again.
#include "FuzzSupport.h"

#include "transfer/MoodleXml.h"

#include <QBuffer>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    lvfuzz::start(argc, argv, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    lv::ExchangeFile file;
    QString error;
    if (!lv::MoodleXml::read(lvfuzz::bytes(data, size), &file, &error)) {
        if (error.isEmpty())
            __builtin_trap();
        return 0;
    }
    QByteArray written;
    QBuffer out(&written);
    out.open(QIODevice::WriteOnly);
    if (!lv::MoodleXml::write(out, file.questions, &error))
        __builtin_trap();
    lv::ExchangeFile again;
    if (!lv::MoodleXml::read(written, &again, &error))
        __builtin_trap();
    return 0;
}
