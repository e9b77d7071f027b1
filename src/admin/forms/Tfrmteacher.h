/*
 * Declares the teacher page: a widget that privately implements RecordEditor's module callbacks
 * and keeps the loaded rows and the record currently shown.
 */
#pragma once
#include "admin/TeacherBook.h"
#include "core/forms/RecordEditor.h"

#include <QList>
#include <QWidget>

class QLineEdit;
class QPlainTextEdit;
class QTableView;

namespace lv {

class TextTableModel;

// 教师管理: the teachers the question modules offer as authors.
class Tfrmteacher final : public QWidget, private RecordEditor::Module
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

    void loadRows(QList<QStringList> &texts, QStringList &keys) override;
    void showRecord(int row) override;
    bool detailsEdited(bool isNew) const override;
    Outcome storeDetails(bool isNew, QString &key) override;
    Outcome removeRecord(const QString &key) override;

    void BitBtn1Click();

    QTableView *m_grid = nullptr;
    TextTableModel *m_model = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_phone = nullptr;
    QPlainTextEdit *m_memo = nullptr;
    RecordEditor *m_editor = nullptr;
    // The loaded rows in grid order; showRecord indexes this list by grid row.
    QList<TeacherRow> m_rows;
    // The record shown in the fields. detailsEdited compares against it, and storeDetails starts
    // from it.
    TeacherRow m_current;
};

} // namespace lv
