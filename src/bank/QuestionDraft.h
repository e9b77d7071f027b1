#pragma once
#include "bank/QuestionEntry.h"

#include <QHash>
#include <QString>

#include <optional>

namespace lv {

// The question a workbench edits, apart from its widgets: the question as shown, the columns the
// user changed with their values, whether it exists only in the window, and the saving rules
// (title, questionsm and the keyword texts recomputed, approval state set). Saving lays only the
// changed columns over the shown question, so a column nobody touched is written back as read.
class QuestionDraft
{
public:
    // What the rich-text editors hold: each column's stored form when it was edited, and the
    // plain texts of the body and the model answer that the saving rules read.
    struct RichEdits
    {
        std::optional<QByteArray> question;
        std::optional<QByteArray> awb;
        std::optional<QByteArray> analyse;
        QString bodyPlain;
        QString answerPlain;
    };

    // The columns the windows edit through plain fields and choices.
    static const QStringList &FieldColumns();

    // Shows a stored question, or a new one (isNew); nothing is changed yet.
    void show(const QuestionRecord &record, bool isNew);
    // Forgets the shown question (it was deleted); nothing is pending afterwards.
    void clear();

    const QuestionRecord &record() const { return m_record; }
    bool isNew() const { return m_isNew; }

    // The user set a column to a value. A single or true/false choice that is empty changes
    // nothing: such a row of choices cannot be emptied by the user, only left unchosen.
    void setField(const QString &column, const QString &value);
    bool isChanged(const QString &column) const { return m_fields.contains(column); }
    // A new question cut out of the source text: its body is pending before any edit, and the
    // title, questionsm and answerkeyword shown follow the cut text at once.
    void cutFromSource(const QString &bodyPlain, const QString &answerPlain);
    // Changed columns, or a cut body, wait to be saved (the editors' own changes aside).
    bool hasChanges() const { return !m_fields.isEmpty() || m_cut; }
    bool isCut() const { return m_cut; }

    // The question as saving would store it, before the saving rules.
    QuestionRecord current(const RichEdits &rich) const;
    // Why the question cannot be stored as it stands (an exact answer over the length the bank
    // keeps), or empty text.
    QString refusal(const RichEdits &rich) const;
    // Applies the saving rules and stores the question (questionkeyword " " when blankKeyword);
    // afterwards the stored question is shown with nothing changed. Throws DbError.
    void save(const RichEdits &rich, int saveApproveLevel, bool blankKeyword);

private:
    QuestionRecord m_record;
    QHash<QString, QString> m_fields;
    bool m_isNew = false;
    bool m_cut = false;
};

} // namespace lv
