/*
 * Declares the 考试设定 form widget, which holds a test's name, mode and times, its papers, its
 * graders and its students. Two read-only grids with their own models list the running tests and
 * the ended tests next to the list m_tests. Edit fields show one test. Two tick lists hold its
 * papers and graders. A student grid with a right-click menu, a count label and an extra-time spin
 * box covers the students. m_current and m_hasTest hold the test the fields refer to.
 */
#pragma once
#include "practice/TestSetup.h"

#include <QList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class QTableWidget;

namespace lv {

class TextTableModel;

// 考试设定: a test's name, mode and times, its papers, its graders and its students.
class Tfrmexamset final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tfrmexamset)
public:
    explicit Tfrmexamset(QWidget *parent = nullptr);

    // The student import of the right-click menu, for a chosen file (the menu asks for it).
    void importFile(const QString &path);

private:
    void buildUi();
    void listTests(const QString &selectGid = {});
    void showTest(const TestRow &test);
    void testChanged(const QModelIndex &current);
    void listStudents();
    TestRow editedTest() const;
    // ticked, fillTicks and setTicks work on either tick list, m_papers or m_graders, passed in as
    // the list argument.
    QStringList ticked(QTableWidget *list) const;
    void fillTicks(QTableWidget *list, const QList<TickItem> &items);
    void setTicks(QTableWidget *list, const QStringList &ids);

    void newClick();
    void saveClick();
    void importClick();
    void deleteClick();
    void setExtraTime();
    void deleteAllClick();
    void templateClick();

    QTabWidget *m_pages = nullptr;
    QTableView *m_runningGrid = nullptr;
    QTableView *m_endedGrid = nullptr;
    TextTableModel *m_runningModel = nullptr;
    TextTableModel *m_endedModel = nullptr;
    QList<TestRow> m_tests;

    QLineEdit *m_name = nullptr;
    QRadioButton *m_fixed = nullptr;
    QRadioButton *m_anyTime = nullptr;
    QDateTimeEdit *m_begin = nullptr;
    QDateTimeEdit *m_end = nullptr;
    QSpinBox *m_duration = nullptr;
    QCheckBox *m_shuffled = nullptr;
    QComboBox *m_template = nullptr;
    QTableWidget *m_papers = nullptr;
    QTableWidget *m_graders = nullptr;
    QTableView *m_studentGrid = nullptr;
    TextTableModel *m_studentModel = nullptr;
    QLabel *m_studentCount = nullptr;
    QSpinBox *m_extra = nullptr;
    QMenu *m_studentMenu = nullptr;

    TestRow m_current;
    bool m_hasTest = false;
};

} // namespace lv
