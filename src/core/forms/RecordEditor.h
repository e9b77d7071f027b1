#pragma once
#include "core/Outcome.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QBoxLayout;
class QFormLayout;
class QGroupBox;
class QModelIndex;
class QTableView;
class QWidget;

namespace lv {

class EditGuard;
class TextTableModel;

// The list-and-details behaviour of the modules that show rows in a grid and one row's details
// beside it (accounts, teachers, settings, ...): loading and showing, the 新增/保存/删除 buttons,
// and the question "您是否确定保存这条数据" whenever typed details would otherwise be left: on
// moving to another row, on 新增 and on closing the module. Answering OK stores them and shows
// "保存成功！"; Cancel drops them; a refused store shows why and keeps the typed values on screen.
// A row is shown for browsing: the first key typed (or pasted, or a choice made) into its details
// asks whether this record is to be changed or a new one started, so typing a new person's data
// over a shown account never changes that account by accident.
// The module supplies its rows and details through the Module interface. When the editor's parent
// is the module's window, closing that window makes the offer by itself.
class RecordEditor final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecordEditor)
public:
    class Module
    {
    public:
        virtual ~Module() = default;
        // Reads the rows from the bank: the grid's texts and each row's key.
        virtual void loadRows(QList<QStringList> &texts, QStringList &keys) = 0;
        // Shows the record of that row in the details; -1 shows an empty record (no row, or a new one).
        virtual void showRecord(int row) = 0;
        // True when the details hold what the shown record does not; for a new record, anything typed.
        virtual bool detailsEdited(bool isNew) const = 0;
        // Stores the details (as a new record when isNew); on success sets key to the stored record's.
        virtual Outcome storeDetails(bool isNew, QString &key) = 0;
        // Deletes a stored record; a refusal's message is shown and the record stays.
        virtual Outcome removeRecord(const QString &key)
        {
            Q_UNUSED(key);
            return Outcome::done();
        }
        // Whether a new record may be started; a refusal's message is shown.
        virtual Outcome mayAdd() { return Outcome::done(); }
        // False for lists whose records are never added (typing then simply edits the record).
        virtual bool addsRecords() const { return true; }
    };

    // The grid shows the model; the editor follows its current row.
    RecordEditor(QTableView *grid, TextTableModel *model, Module &module, QObject *parent = nullptr);

    static QString savedMessage();

    // Reads the rows again and shows the row with that key (the first row when it is gone).
    void reload(const QString &selectKey = {});

    // The details whose typing starts an edit (fields, lists, choices; grids are left alone).
    void watchDetails(QWidget *details);

    bool isNew() const { return m_isNew; }
    // True once the user chose to change the shown record (or started a new one).
    bool isEditing() const;
    // The row shown, -1 when none is (an empty list, or a new record).
    int currentRow() const;
    QString currentKey() const;
    bool hasEdits() const;

    // 新增: offers to store what was typed, then starts an empty record. False when no new
    // record was started.
    bool add();
    // 保存: asks, stores the details and shows "保存成功！". False when nothing was stored.
    bool save();
    // 删除: asks, deletes the shown record (or drops the new one).
    void remove();
    // The module is closing: offers to store what was typed. It closes whatever the answer.
    void close();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Offer { NothingTyped, Declined, Stored, Refused };
    Offer offerSave(QString &storedKey);
    // A browsed record's field is about to change: asks to change it or start a new one; false
    // when the change must not happen.
    bool startEditing();
    QString recordName(int row) const;
    bool store(QString &key);
    void rowChanged(const QModelIndex &current);
    void selectRow(int row);

    QTableView *m_grid;
    TextTableModel *m_model;
    Module &m_module;
    bool m_isNew = false;
    EditGuard *m_guard = nullptr;
    int m_shownRow = -1;
    bool m_filling = false;
};

// The page of a simple list-and-details module: the grid at the left; at the right a 详细信息 box
// with a form for the details above an 操作 box holding a row of buttons.
struct RecordPage
{
    QTableView *grid = nullptr;
    TextTableModel *model = nullptr;
    QGroupBox *details = nullptr;
    QFormLayout *form = nullptr;
    QGroupBox *actions = nullptr;
    QBoxLayout *buttons = nullptr;
};
RecordPage buildRecordPage(QWidget *owner, const QStringList &columns, const QString &gridCaption);

} // namespace lv
