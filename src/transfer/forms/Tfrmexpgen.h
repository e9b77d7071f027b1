#pragma once
#include <QWidget>

class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace lv {

// 外发程序制作: an offline package for one teacher and one account with the ticked catalogs.
class Tfrmexpgen final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tfrmexpgen)
public:
    explicit Tfrmexpgen(QWidget *parent = nullptr);
    void BitBtn1Click();

private:
    void loadLists();
    void ticked(QListWidgetItem *item);

    QListWidget *m_catalogs = nullptr;
    QTableWidget *m_teachers = nullptr;
    QTableWidget *m_users = nullptr;
    QPlainTextEdit *m_memo = nullptr;
    QPushButton *m_start = nullptr;
    bool m_ticking = false;
};

} // namespace lv
