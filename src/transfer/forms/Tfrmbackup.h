#pragma once
#include <QWidget>

class QLabel;
class QPushButton;

namespace lv {

class LongTask;

// 题库备份: one button backs the bank up, locally as a compacted checked copy, on the server with
// pg_dump.
class Tfrmbackup final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tfrmbackup)
public:
    explicit Tfrmbackup(QWidget *parent = nullptr);

    void BitBtn1Click();

private:
    QLabel *m_hint = nullptr;
    QPushButton *m_start = nullptr;
    LongTask *m_task = nullptr;
};

} // namespace lv
