#pragma once
#include "transfer/ExchangeQuestion.h"

class QIODevice;

namespace lv::AikenFormat {

inline constexpr qint64 MaxFileBytes = 16 * 1024 * 1024;
inline constexpr int MaxQuestions = 100000;

// Moodle's Aiken text: single choice questions only, the question on one line, options "A. ..."
// or "A) ...", then "ANSWER: A". Other kinds, and questions whose options are not set out as
// options, are left out of a written file (the export's message counts them).
bool canWrite(const ExchangeQuestion &q);
bool write(QIODevice &device, const QList<ExchangeQuestion> &questions, QString *error);

bool read(QIODevice &device, ExchangeFile *file, QString *error);
bool read(const QByteArray &data, ExchangeFile *file, QString *error);

} // namespace lv::AikenFormat
