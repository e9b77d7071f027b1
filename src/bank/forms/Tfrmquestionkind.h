/*
 * Declares the 题型设置 widget: a grid of question kinds beside a detail form. Mode says whether 保存
 * updates the selected row or adds a new one.
 */
#pragma once
#include "bank/QuestionKindStore.h"

#include <QWidget>

class QComboBox;
class QLineEdit;
class QTableWidget;

namespace lv {

// 题型设置: the question kinds and the base kind each one maps to.
class Tfrmquestionkind final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tfrmquestionkind)
public:
    enum class Mode { Existing, New };

    explicit Tfrmquestionkind(QWidget *parent = nullptr);
    Mode mode() const { return m_mode; }

private:
    void reload(const QString &selectId = QString());
    void showRow(int row);
    void addNew();
    void save();
    void remove();
    void cellEdited(int row, int column);

    QTableWidget *m_grid = nullptr;
    QLineEdit *m_name = nullptr;
    QComboBox *m_kind = nullptr;
    QLineEdit *m_sort = nullptr;
    QList<QuestionKindRow> m_rows;
    Mode m_mode = Mode::Existing;
    // True while reload fills the grid, so the grid's signals neither show nor save rows.
    bool m_filling = false;
};

} // namespace lv
