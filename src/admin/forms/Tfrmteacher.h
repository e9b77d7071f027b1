#pragma once
#include "admin/TeacherBook.h"

#include <QList>
#include <QWidget>

class QLineEdit;
class QPlainTextEdit;
class QTableView;

namespace lv {

class TextTableModel;

// 教师管理: the teachers the question modules offer as authors.
class Tfrmteacher final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tfrmteacher)
public:
    explicit Tfrmteacher(QWidget *parent = nullptr);

protected:
    // Other modules offer the new list from now on.
    void closeEvent(QCloseEvent *event) override;

private:
    void buildUi();
    void reload(const QString &selectId = {});
    void showTeacher(const TeacherRow &row);
    void rowChanged(const QModelIndex &current, const QModelIndex &previous);
    // True when the details hold something the shown row (or the started new row) does not.
    bool hasEdits() const;
    // Stores the details as 保存 does; false (after the message) when the book refuses them.
    bool storeDetails(TeacherRow &row);

    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();

    QTableView *m_grid = nullptr;
    TextTableModel *m_model = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_phone = nullptr;
    QPlainTextEdit *m_memo = nullptr;
    QList<TeacherRow> m_rows;
    TeacherRow m_current;
    bool m_inserting = false;
};

} // namespace lv
