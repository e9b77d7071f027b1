// Aiken question files chosen for 导入GIFT/Aiken, with the checks of every plain-text format.
#include "ExchangeTextFuzz.h"

#include "transfer/AikenFormat.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    lvfuzz::start(argc, argv, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return lvfuzz::exchangeTextInput<&lv::AikenFormat::read, &lv::AikenFormat::write>(data, size);
}
