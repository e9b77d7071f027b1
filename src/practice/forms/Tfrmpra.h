#pragma once
#include "practice/Practice.h"

#include <QList>
#include <QWidget>

class QComboBox;
class QGroupBox;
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

// 题库练习: a user answers questions of the bank at his own pace, sees which answers were right
// when he ends the run, and keeps the questions he chooses in his history.
class Tfrmpra final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tfrmpra)
public:
    explicit Tfrmpra(QWidget *parent = nullptr);

    // The catalog filter, as the catalog picker sets it.
    void setCatalog(const QString &id, const QString &caption);

private:
    void buildUi();
    void startRun(bool historyOnly);
    void showQuestion();
    void storeAnswer();
    void move(int step);
    void endRun();
    void listRun();
    void showRunRow();
    void fileRows(bool wrongOnly);
    void listHistory();
    void showHistoryRow();
    int runIndexOf(const QString &qgid) const;
    const PracticeQuestion *questionOf(const QString &qgid) const;

    QTabWidget *m_pages = nullptr;
    QLineEdit *m_catalog = nullptr;
    QString m_catalogId;
    QComboBox *m_kind = nullptr;
    QComboBox *m_level = nullptr;
    QPushButton *m_start = nullptr;
    QPushButton *m_startHistory = nullptr;
    QTextEdit *m_question = nullptr;
    QGroupBox *m_answerGroup = nullptr;
    AnswerPages *m_answer = nullptr;
    QPushButton *m_prev = nullptr;
    QPushButton *m_next = nullptr;
    QPushButton *m_end = nullptr;

    QTableView *m_runGrid = nullptr;
    TextTableModel *m_runModel = nullptr;
    QLabel *m_runFooter = nullptr;
    AnswerPages *m_runAnswer = nullptr;
    AnswerPages *m_runKey = nullptr;
    QTextEdit *m_runAnalyse = nullptr;

    QTableView *m_historyGrid = nullptr;
    TextTableModel *m_historyModel = nullptr;
    QLabel *m_historyFooter = nullptr;
    AnswerPages *m_historyAnswer = nullptr;
    AnswerPages *m_historyKey = nullptr;
    QTextEdit *m_historyQuestion = nullptr;
    QTextEdit *m_historyAnalyse = nullptr;

    QList<PracticeQuestion> m_questions;
    QList<PracticeAnswer> m_answers;
    QList<AnswerRow> m_history;
    int m_position = -1;    // in m_questions
    int m_answerRow = -1;   // in m_answers
};

} // namespace lv
