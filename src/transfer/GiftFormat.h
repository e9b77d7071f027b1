#pragma once
#include "transfer/ExchangeQuestion.h"

class QIODevice;

namespace lv::GiftFormat {

// Files larger than this are refused before they are read.
inline constexpr qint64 MaxFileBytes = 16 * 1024 * 1024;
inline constexpr int MaxQuestions = 100000;

// Moodle's GIFT text: "::title::text{answers}", one question to a block of lines, $CATEGORY:
// lines, "// [id:...] [tag:...]" comments. Texts are written as plain text: pictures and
// formatting do not travel in GIFT.
bool write(QIODevice &device, const QList<ExchangeQuestion> &questions, QString *error);

// Questions GIFT cannot carry are listed in the file's report; a file that is not text gives false.
bool read(QIODevice &device, ExchangeFile *file, QString *error);
bool read(const QByteArray &data, ExchangeFile *file, QString *error);

} // namespace lv::GiftFormat
