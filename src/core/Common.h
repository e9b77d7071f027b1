#pragma once
#include <QString>
#include <QStringList>

namespace lv {

inline const QString AppVersion = QStringLiteral("v1.0.0.4");
inline const QString ChineseNumerals = QStringLiteral("一二三四五六七八九十");
inline const QStringList AnswerLetters = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                                          QStringLiteral("D"), QStringLiteral("E"), QStringLiteral("F")};

// Filled by InitLevels at the first login.
extern QStringList LevelCodes;
extern QStringList LevelNames;
void InitLevels();
// Name of a level code ("1" 简单 ...), empty when unknown.
QString LevelName(const QString &code);

// The catalog last confirmed in the catalog picker.
extern QString PickedCatalogId;
extern QString PickedCatalogCaption;

QString NewId();
int ToIntDef0(const QString &text);
QString ZeroPad(qint64 number, int width);
// Captions in the order a reader expects: numbers compared by their value, written in digits or
// in Chinese numerals (第一章 before 第二章, 第9章 before 第10章), the rest by the Chinese collation.
bool NaturalLess(const QString &a, const QString &b);
int RandomBelow(int n);
QString IndentCaption(int level, const QString &caption);

// Name of a base kind "1".."5"; empty for other numbers. ok is false for text that is no number.
QString KindTypeName(const QString &baseKind, bool *ok = nullptr);
QString YesNoText(int value);
bool IsAnswerLetters(const QString &text);
QString LettersToFlags(const QString &letters);
QString FlagsToLetters(const QString &flags);
QStringList SplitText(const QString &text, const QString &separator);

// A question title: the plain text cut to 50 bytes of GBK without splitting a character;
// "暂无标题" when there is no text.
QString QuestionTitle(const QString &plainText);
inline const QString NoTitle = QStringLiteral("暂无标题");

// Local time as yyyyMMddhhmmss, the stamp used in file names.
QString FileStamp();

} // namespace lv
