#pragma once
#include <QWidget>

class QLabel;
class QPushButton;

namespace lv {

class LongTask;

// 外部数据导入: the questions of an offline package's bank in one transaction.
class Tfrmexpimport final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tfrmexpimport)
public:
    explicit Tfrmexpimport(QWidget *parent = nullptr);
    ~Tfrmexpimport() override;
    void BitBtn1Click();
    void BitBtn2Click();

private:
    QLabel *m_path = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_open = nullptr;
    QPushButton *m_import = nullptr;
    LongTask *m_task = nullptr;
};

} // namespace lv
