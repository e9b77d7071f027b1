#pragma once
#include <QHash>
#include <QMainWindow>
#include <QPointer>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QFrame;

namespace lv {

// 墨川智能题库系统: the main window. Its menu opens one module at a time in the client area.
class TfrmMain final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmMain)
public:
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    // Closes the hosted module and opens the one registered under name; false when none is.
    bool OpenModule(const QString &name);
    QWidget *hostedModule() const { return m_module; }
    // The menu item (group or item) of that component name.
    QAction *menuAction(const QString &name) const;
    void applyMenuRights();
    // One tick of the clock and the compare engine's error flag watch.
    void tick();
    QString helpAddress() const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildMenu();
    // Closes the open module; false when it refuses (its long work still runs), unless forced.
    bool closeModule(bool force = false);
    void chooseStyle(const QString &skin);
    void placeCard(bool centred);

    QHash<QString, QAction *> m_actions; // lower-case name -> item
    QHash<QString, QMenu *> m_groups;
    QPointer<QWidget> m_module;
    QWidget *m_client;
    QFrame *m_card;
    QLabel *m_user;
    QLabel *m_time;
    QTimer *m_timer;
};

} // namespace lv
