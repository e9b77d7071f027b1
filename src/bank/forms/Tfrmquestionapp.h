#pragma once
#include "bank/forms/Tfrmquestioninput.h"

class QLabel;
class QPushButton;

namespace lv {

// 题目审核: the entry workbench over the questions waiting at the level below the user's, with the
// button that approves the current question (入库 at the last level).
class Tfrmquestionapp final : public Tfrmquestioninput
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tfrmquestionapp)
public:
    explicit Tfrmquestionapp(QWidget *parent = nullptr);

private:
    void onApprove();

    QPushButton *m_approve = nullptr;
    QLabel *m_notice = nullptr;
};

} // namespace lv
