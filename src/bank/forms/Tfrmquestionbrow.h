#pragma once
#include "bank/QuestionQuery.h"
#include "core/forms/ListActions.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTableView;
class QTableWidget;

namespace lv {

class QuestionCounter;
class QuestionQueryModel;

// What a button another subsystem adds to the question list may ask of it: the list's filter
// and a reload after the button changed the bank.
struct QuestionListContext
{
    std::function<QuestionQueryFilter()> filter;
    std::function<void()> reload;
};
using QuestionListActions = ListActions<QuestionListContext>;

// 题库查看: the question query with its filters, the approval history and the row commands.
class Tfrmquestionbrow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tfrmquestionbrow)
public:
    explicit Tfrmquestionbrow(QWidget *parent = nullptr);

    QuestionQueryFilter filter() const;
    // Runs the query and makes the row with that number current (the last one when fewer remain).
    void runQuery(int keepRow = 0);
    QString currentGid() const;

private:
    void chooseCatalog();
    void loadHistory();
    void editCurrent();
    void showSimilarOfCurrent();
    void deleteCurrent();

    QLineEdit *m_catalog = nullptr;
    QComboBox *m_kind = nullptr;
    QComboBox *m_level = nullptr;
    QLineEdit *m_title = nullptr;
    QComboBox *m_teacher = nullptr;
    QComboBox *m_status = nullptr;
    QTabWidget *m_pages = nullptr;
    QTableView *m_grid = nullptr;
    QLabel *m_count = nullptr;
    QTableWidget *m_history = nullptr;
    QuestionQueryModel *m_model = nullptr;
    QuestionCounter *m_counter = nullptr;
    QString m_catalogId;
    QString m_catalogCaption;
    // The kind ids behind the entries of 题型, taken when the lists were filled.
    QStringList m_kindIds;
};

} // namespace lv
