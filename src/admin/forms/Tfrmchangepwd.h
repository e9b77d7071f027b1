#pragma once
#include <QWidget>

class QLineEdit;

namespace lv {

// 修改密码: the logged-in user changes his own password.
class Tfrmchangepwd final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tfrmchangepwd)
public:
    explicit Tfrmchangepwd(QWidget *parent = nullptr);

private:
    void BBsaveClick();

    QLineEdit *m_old = nullptr;
    QLineEdit *m_new = nullptr;
    QLineEdit *m_confirm = nullptr;
};

} // namespace lv
