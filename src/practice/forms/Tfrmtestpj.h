#pragma once
#include "practice/Grading.h"

#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QTableView;
class QTextEdit;

namespace lv {

class AnswerPages;
class TextTableModel;

// 批卷管理: a grader claims a handed-in attempt, scores every question and completes it.
class Tfrmtestpj final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tfrmtestpj)
public:
    explicit Tfrmtestpj(QWidget *parent = nullptr);

private:
    void buildUi();
    void listAttempts();
    void openAttempt(const QString &xsgid, const QString &examid, bool editable);
    void clearDetails();
    void showRow();
    // The typed teacher's score; false (after a message) when it is no number or above the full
    // score.
    bool typedScore(OptScore &score);
    bool saveRow();

    void claimClick();
    void systemScoreClick();
    void prevClick();
    void nextClick();
    void completeClick();

    QTabWidget *m_pages = nullptr;
    QTableView *m_todoGrid = nullptr;
    QTableView *m_doneGrid = nullptr;
    TextTableModel *m_todoModel = nullptr;
    TextTableModel *m_doneModel = nullptr;
    QList<GradingRow> m_attempts;
    QMenu *m_menu = nullptr;

    QWidget *m_bar = nullptr;
    QLabel *m_full = nullptr;
    QLabel *m_total = nullptr;
    QLineEdit *m_systemScore = nullptr;
    QLineEdit *m_teacherScore = nullptr;
    QLineEdit *m_comment = nullptr;
    QTextEdit *m_question = nullptr;
    AnswerPages *m_studentAnswer = nullptr;
    AnswerPages *m_key = nullptr;
    QTextEdit *m_analyse = nullptr;

    QString m_xsgid;
    bool m_grading = false;
    QList<AnswerRow> m_rows;
    QList<PaperScore> m_scores;
    int m_current = -1;
    Score m_runningTotal;
};

} // namespace lv
