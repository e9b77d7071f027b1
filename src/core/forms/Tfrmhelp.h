#pragma once
#include <QDialog>

namespace lv {

// 帮助: the support contact card and a close button.
class Tfrmhelp final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tfrmhelp)
public:
    explicit Tfrmhelp(QWidget *parent = nullptr);
};

} // namespace lv
