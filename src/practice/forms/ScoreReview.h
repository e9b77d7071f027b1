#pragma once
#include "practice/TestSitting.h"

#include <QDialog>

class QLabel;
class QListWidget;
class QTableWidget;
class QTextEdit;

namespace lv {

class AnswerPages;

// 成绩查看: a student's graded tests with his score, and question by question his answer, the
// score and the grader's comment; the key once the test has ended.
class ScoreReview final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScoreReview)
public:
    ScoreReview(const QString &loginName, const QDateTime &now, QWidget *parent = nullptr);

private:
    void openAttempt(int index);
    void showRow(int index);

    QString m_login;
    QDateTime m_now;
    QList<GradedAttempt> m_attempts;
    QList<AnswerRow> m_rows;
    bool m_keyShown = false;

    QTableWidget *m_attemptGrid = nullptr;
    QListWidget *m_questions = nullptr;
    QTextEdit *m_question = nullptr;
    AnswerPages *m_answer = nullptr;
    AnswerPages *m_key = nullptr;
    QLabel *m_keyNote = nullptr;
    QLabel *m_score = nullptr;
    QLabel *m_comment = nullptr;
};

} // namespace lv
