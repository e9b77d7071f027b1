#pragma once
#include <QWidget>

#include <functional>

class QTabWidget;
class QTimer;
class QWebEnginePage;
class QWebEngineView;

namespace lv::seekpane {

class NewWindowCatcher;

// The helper window: borderless, always on top, laid over the search page of the question
// window. 搜索列表 holds the search service's page (wb), where the question's title is searched
// once, on the first page that finishes loading; 搜索明细 (wbdetail) shows the hit opened last;
// the hidden third page (wbhide) only receives the new windows the hit list asks for, to learn
// their address. Every second the question window is checked; when it moved, changed size or
// vanished, finished() is emitted and the program ends.
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    using Reporter = std::function<void(const QString &message)>;
    // report shows an error to the user; it must not block.
    explicit TForm1(Reporter report, QWidget *parent = nullptr);
    ~TForm1() override;

    // False where the question window cannot be watched (no X11): the helper then stays put.
    bool pinned() const { return m_pinned; }
    bool searchSubmitted() const { return m_submitted; }

    static QString placementError();
    static QString unpinnedMessage();

signals:
    // The question window moved, changed size or vanished.
    void finished();
    // The search was handed to the first loaded page; found says whether it had "kw" and "su".
    void searchDone(bool found);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void listLoaded();
    void tick();
    QWebEnginePage *catchNewWindow();
    void showHit(const QUrl &url);

    Reporter m_report;
    QTabWidget *m_pages = nullptr;
    QWebEngineView *m_wb = nullptr;
    QWebEngineView *m_wbdetail = nullptr;
    QWebEngineView *m_wbhide = nullptr;
    QTimer *m_timer = nullptr;
    bool m_started = false;
    bool m_submitted = false;
    bool m_pinned = false;

    friend class NewWindowCatcher;
    friend class ListPage;
};

} // namespace lv::seekpane
