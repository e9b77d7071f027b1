#pragma once
#include <QObject>

#include <functional>

class QWidget;

namespace lv {

// Keeps a shown record for browsing: the first change typed, pasted, dropped or chosen into one
// of the watched fields goes to ask() first, which decides (usually by asking the user whether to
// change this record or start a new one) whether the change may go on. Changes made by the
// program itself pass.
class EditGuard final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditGuard)
public:
    // ask returns true when the change may go on; the guard then stops asking until browse().
    using Ask = std::function<bool()>;
    EditGuard(Ask ask, QObject *parent);

    // Watches one field, or every field (text, list, choice, number) inside a container.
    void watch(QWidget *field);
    void watchInputsOf(QWidget *container);

    // Starts browsing again (a record was shown) or stops it (a new record, or the user chose to edit).
    void browse(bool browsing = true) { m_browsing = browsing; }
    bool isBrowsing() const { return m_browsing; }
    // For the program's own ways of changing a field (a menu's 粘贴): asks when browsing; true
    // when the change may go on.
    bool allowChange();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Ask m_ask;
    bool m_browsing = false;
    bool m_asking = false;
};

} // namespace lv
