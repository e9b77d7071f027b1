#pragma once
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace lv {

class EngineDownload;

// 智能比对: downloads the compare engine with its files, writes its settings file, and starts and
// stops the engine of this program directory.
class Tfrmstartcmp final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tfrmstartcmp)
public:
    explicit Tfrmstartcmp(QWidget *parent = nullptr);

    EngineDownload *downloader() const { return m_download; }
    void toggleEngine();
    void download();

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void showState();
    void reflectRunning();
    bool fetchAll();
    // Digest check before a program is saved or started; shows the message when it fails.
    bool passesCheck(const QString &name, const QByteArray &content);

    QLabel *m_hint = nullptr;
    QWidget *m_panel1 = nullptr;
    QWidget *m_panel2 = nullptr;
    QPushButton *m_toggle = nullptr;
    QPushButton *m_fetch = nullptr;
    QLabel *m_progressText = nullptr;
    QProgressBar *m_bar = nullptr;
    EngineDownload *m_download = nullptr;
    QString m_failure;
};

} // namespace lv
