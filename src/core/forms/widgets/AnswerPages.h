#pragma once
#include <QByteArray>
#include <QString>
#include <QTabWidget>

#include <array>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace lv {

class RichTextEdit;

// The five answer pages, in the order of the base kinds: 单选 (six letters), 多选 (six tick boxes
// A..F), 判断 (对/错), 填空 (one line), 问答 (rich text). Only the page of the shown question's kind
// is visible. Practice, tests and grading show a student's answer or the key in them; the question
// entry window edits the key of the question.
class AnswerPages final : public QTabWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AnswerPages)
public:
    enum class Role {
        // A student's answer (or the key beside it): the 填空 line takes at most 500 characters.
        Answer,
        // The question's key in the entry window: the controls carry the names of the question's
        // columns, the 填空 line has a caption and takes any length (saving refuses what is too long).
        Key,
    };

    struct Values
    {
        QString adx, adxt, apd, awbjq;
        QByteArray awb;
    };

    explicit AnswerPages(const QString &objectName, QWidget *parent = nullptr, Role role = Role::Answer);

    void setValues(const Values &values);
    Values values() const;
    // One of the plain columns "adx", "adxt", "apd", "awbjq" (empty for any other name).
    QString value(const QString &column) const;
    // Sets one of the plain columns as the user would: changed(column) follows.
    void setValue(const QString &column, const QString &value);
    // The 问答 editor (its menus, undo and modified state belong to the window showing it).
    RichTextEdit *fuzzyEditor() const { return m_fuzzy; }
    // Plain text of the fuzzy-text answer.
    QString fuzzyPlain() const;
    void setReadOnly(bool readOnly);
    // Shows only the page of the base kind of kindId (all hidden for an unknown kind).
    void showKind(const QString &kindId);
    // Offers only the first count letters on the choice pages (a letter already chosen stays).
    void setOptionCount(int count);

signals:
    // The user changed the answer; choice means a letter, box or 对/错 (not typing).
    void answerEdited(bool choice);
    // A plain column ("adx", "adxt", "apd", "awbjq") changed, by the user or by setValue; not
    // while setValues loads a question.
    void changed(const QString &column);

private:
    QButtonGroup *m_single = nullptr;
    std::array<QCheckBox *, 6> m_ticks{};
    QButtonGroup *m_trueFalse = nullptr;
    QLineEdit *m_exact = nullptr;
    RichTextEdit *m_fuzzy = nullptr;
    bool m_loading = false;
};

} // namespace lv
