#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

class QRandomGenerator;

namespace lv {

// The options of a choice question as the bank stores them: "A. ..." paragraphs at the end of the
// question's body (one or several to a paragraph), at most six, A to F.
namespace ChoiceOptions {

inline const QString Letters = QStringLiteral("ABCDEF");

// The options at the end of a stored body taken apart from the stem, in letter order from A. No
// options found: options empty, stem the body.
struct SplitBody
{
    QByteArray stem;
    QList<QByteArray> options; // HTML fragments for an HTML body, plain text otherwise
    bool html = false;
};
SplitBody split(const QByteArray &body);

struct Option
{
    QByteArray text; // an HTML fragment or plain text
    bool html = false;
};
// The stem with the options appended as "A. ..." paragraphs (at most six); always HTML.
QByteArray join(const QByteArray &stem, const QList<Option> &options);

} // namespace ChoiceOptions

// The order in which one student (or one printed version) sees the options of a choice question.
//
// It is kept as a permutation of the six letters A-F, made once (when the attempt starts, or for a
// printed version from its seed), and applied to the options the body has, which keep the order
// the permutation gives them: "CAFBDE" shows a four-option question as its C, A, B, D. Answers and
// keys stay in the bank's letters wherever they are stored; this maps them to the letters the
// student sees and back. A body whose options cannot be taken apart keeps its order.
class OptionOrder
{
public:
    OptionOrder() = default; // the bank's order
    // The order a stored permutation gives the options of body; the bank's order when the
    // permutation is not one of A-F or the body's options cannot be taken apart.
    OptionOrder(const QString &permutation, const QByteArray &body);
    // An order as letters() gives it; the bank's order for anything else.
    static OptionOrder fromLetters(const QString &letters);

    // A permutation of the six letters.
    static QString randomPermutation(QRandomGenerator &random);

    bool isIdentity() const { return m_shown.isEmpty(); }
    // The bank's letters in the order shown ("CABD"); empty for the bank's order.
    QString letters() const;
    // The body with its options in this order, lettered A, B, ... as shown.
    QByteArray shownBody(const QByteArray &body) const;
    // A single-choice letter ("B") or the six flags of a multiple choice ("010100") from the
    // bank's letters to the shown ones, and back. Anything else is returned as it is.
    QString shownLetter(const QString &letter) const { return mapLetter(letter, true); }
    QString bankLetter(const QString &letter) const { return mapLetter(letter, false); }
    QString shownFlags(const QString &flags) const { return mapFlags(flags, true); }
    QString bankFlags(const QString &flags) const { return mapFlags(flags, false); }

private:
    QString mapLetter(const QString &letter, bool toShown) const;
    QString mapFlags(const QString &flags, bool toShown) const;

    QList<int> m_shown; // m_shown[i]: the bank's index of the option shown at i
};

} // namespace lv
