#pragma once
#include <QDialog>

class QPushButton;

namespace lv {

class Tfrmquestioninput;

// 查看明细: one question in the entry workbench, without list, source text and 新增. Saving or
// deleting closes it with OK; 关闭 (BitBtn4) with Cancel, 关闭 (bcancel) with OK.
class Tfrmquestiondetail final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tfrmquestiondetail)
public:
    explicit Tfrmquestiondetail(const QString &gid, QWidget *parent = nullptr);

    Tfrmquestioninput *workbench() const { return m_bench; }
    void done(int result) override;

private:
    Tfrmquestioninput *m_bench;
};

} // namespace lv
