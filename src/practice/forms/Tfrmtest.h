#pragma once
#include "practice/TestSitting.h"

#include <QList>
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTextEdit;
class QTimer;

namespace lv {

class AnswerPages;

// 正式考试: a student takes his test against the clock. Every answer is judged and stored when
// he moves on, while the time runs, and when the test is handed in.
class Tfrmtest final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tfrmtest)
public:
    explicit Tfrmtest(QWidget *parent = nullptr);

    // One tick of the one-second timer (tests call it after moving the clock).
    void tick();
    bool isStarted() const { return m_started; }
    // Question numbers (from 1) without an answer yet.
    QList<int> unanswered() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildUi();
    void openForm();
    void chooseTest(int index);
    void showHeader();
    void showCountdown();
    void showProgress();
    void showRow();
    void showOverview();
    void jumpTo(int index);
    // Stores the shown answer (judged); false when it could not be stored.
    bool saveCurrent();
    void handIn();

    void startClick();
    void prevClick();
    void nextClick();
    void finishClick();

    ExamClock m_clock;
    QList<OpenTest> m_tests;
    OpenTest m_test;
    bool m_hasTest = false;
    bool m_started = false;
    bool m_handedIn = false;
    bool m_dirty = false;
    QDateTime m_begin;
    QDateTime m_end;
    QString m_paperId;
    QList<AnswerRow> m_rows;
    QList<PaperScore> m_scores;
    int m_current = -1;

    QLabel *m_header = nullptr;
    QLabel *m_countdown = nullptr;
    QLabel *m_progress = nullptr;
    QLabel *m_saved = nullptr;
    QTextEdit *m_question = nullptr;
    QListWidget *m_overview = nullptr;
    QLabel *m_overviewCount = nullptr;
    QGroupBox *m_answerGroup = nullptr;
    AnswerPages *m_answers = nullptr;
    QComboBox *m_chooser = nullptr;
    QPushButton *m_start = nullptr;
    QPushButton *m_prev = nullptr;
    QPushButton *m_next = nullptr;
    QPushButton *m_finish = nullptr;
    QTimer *m_timer = nullptr;
};

} // namespace lv
