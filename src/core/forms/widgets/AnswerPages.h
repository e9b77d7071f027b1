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

// Shows only the answer page of the base kind of kindId (all hidden for an unknown kind).
void ShowAnswerPages(const QString &kindId, QTabWidget *pages);

// The five answer pages of practice, tests and grading, in the order of the base kinds: 单选
// (six letters), 多选 (six tick boxes A..F), 判断 (对/错), 填空 (one line), 问答 (rich text).
// Only the page of the shown question's kind is visible.
class AnswerPages final : public QTabWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AnswerPages)
public:
    struct Values
    {
        QString adx, adxt, apd, awbjq;
        QByteArray awb;
    };

    explicit AnswerPages(const QString &objectName, QWidget *parent = nullptr);

    void setValues(const Values &values);
    Values values() const;
    // Plain text of the fuzzy-text answer.
    QString fuzzyPlain() const;
    void setReadOnly(bool readOnly);
    // Shows only the page of the base kind of kindId.
    void showKind(const QString &kindId);
    // Offers only the first count letters on the choice pages (a letter already chosen stays).
    void setOptionCount(int count);

signals:
    // The user changed the answer; choice means a letter, box or 对/错 (not typing).
    void answerEdited(bool choice);

private:
    QButtonGroup *m_single = nullptr;
    std::array<QCheckBox *, 6> m_ticks{};
    QButtonGroup *m_trueFalse = nullptr;
    QLineEdit *m_exact = nullptr;
    RichTextEdit *m_fuzzy = nullptr;
    bool m_loading = false;
};

} // namespace lv
