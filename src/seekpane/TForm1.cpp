/*
 * The helper window. A tab of web views loads the start page, submits the question's title once,
 * and shows the hits it opens. ListPage sends every new-window request to catchNewWindow, which
 * puts a NewWindowCatcher into the hidden view. The catcher hands the first main-frame address to
 * showHit, which loads it in the detail view. A single-shot timer, restarted after each check,
 * watches the question window and emits finished when it changed. Without X11 the timer is never
 * started.
 */
#include "seekpane/TForm1.h"

#include "core/x11/WindowFrame.h"
#include "seekpane/SearchRequest.h"

#include <QPointer>
#include <QShowEvent>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace lv::seekpane {

// The page that a new window lands in: it never loads anything itself, it passes the address of
// its first navigation to 搜索明细.
class NewWindowCatcher final : public QWebEnginePage
{
public:
    NewWindowCatcher(TForm1 *form, QObject *parent)
        : QWebEnginePage(QWebEngineProfile::defaultProfile(), parent)
        , m_form(form)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        // about:blank is skipped because new windows often pass through it before their real
        // address.
        if (isMainFrame && url.isValid() && url != QUrl(QStringLiteral("about:blank")))
            m_form->showHit(url);
        // Every navigation is refused, so the catcher itself never loads anything.
        return false;
    }

private:
    TForm1 *m_form;
};

// A page of 搜索列表 or 搜索明细: the new windows it asks for go to the catcher.
class ListPage final : public QWebEnginePage
{
public:
    ListPage(TForm1 *form, QObject *parent)
        : QWebEnginePage(QWebEngineProfile::defaultProfile(), parent)
        , m_form(form)
    {
    }

protected:
    // Both visible views hand their new windows to the form, so hits open in the detail tab
    // instead of a separate window.
    QWebEnginePage *createWindow(WebWindowType) override { return m_form->catchNewWindow(); }

private:
    TForm1 *m_form;
};

QString TForm1::placementError()
{
    return QStringLiteral("答案搜索窗口的位置无效：sys.ini 中 [search] 的 left、top、width、height 必须是整数。"
                          "窗口按默认位置显示。");
}

QString TForm1::unpinnedMessage()
{
    return QStringLiteral("当前桌面没有 X11 显示（XWayland），答案搜索窗口无法跟随题目窗口："
                          "题目窗口移动或关闭后，请自行关闭本窗口。");
}

TForm1::TForm1(Reporter report, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_report(std::move(report))
{
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("搜索答案"));

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("pcanswer"));
    const auto addPage = [this](const QString &name, const QString &caption, QWebEnginePage *page) {
        auto *tab = new QWidget(m_pages);
        auto *layout = new QVBoxLayout(tab);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *view = new QWebEngineView(tab);
        view->setObjectName(name);
        if (page)
            view->setPage(page);
        layout->addWidget(view);
        m_pages->addTab(tab, caption);
        return view;
    };
    // Both visible pages are parented to the form, which is why the destructor removes the views
    // first.
    m_wb = addPage(QStringLiteral("wb"), QStringLiteral("搜索列表"), new ListPage(this, this));
    m_wbdetail = addPage(QStringLiteral("wbdetail"), QStringLiteral("搜索明细"), new ListPage(this, this));
    m_wbhide = addPage(QStringLiteral("wbhide"), QStringLiteral("隐藏"), nullptr);
    // The third tab stays hidden. Its view only hosts the catcher pages.
    m_pages->setTabVisible(2, false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);

    connect(m_wb, &QWebEngineView::loadFinished, this, &TForm1::listLoaded);

    // A missing placement is reported but does not stop the window. It is then shown at the
    // default position.
    if (const std::optional<QRect> place = ReadPlacement())
        setGeometry(*place);
    else if (m_report)
        m_report(placementError());

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setInterval(1000);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &TForm1::tick);
    // Without X11 the watch never starts, so finished is never emitted and the window stays until
    // the user closes it.
    m_pinned = X11Available();
    if (m_pinned)
        m_timer->start();
    else if (m_report)
        m_report(unpinnedMessage());
}

TForm1::~TForm1()
{
    // The views go before their pages, which the window owns.
    delete m_pages;
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The start page is loaded only on the first show. Later shows keep the pages as they are.
    if (m_started)
        return;
    m_started = true;
    m_submitted = false;
    m_pages->setCurrentIndex(0);
    m_wb->load(ReadStartPage());
}

void TForm1::listLoaded()
{
    // The flag is set before the script runs, so the result page loaded by the submission does not
    // submit again. The first finished load uses up the submission, whether or not it succeeded.
    if (m_submitted)
        return;
    m_submitted = true;
    // The script's callback may run after the form is gone. The QPointer keeps it from emitting on
    // a deleted object.
    QPointer<TForm1> self(this);
    // The script runs in the application's isolated script world. It shares the page's document
    // but not the page's own scripts.
    m_wb->page()->runJavaScript(SubmitSearchScript(ReadTitle()), QWebEngineScript::ApplicationWorld,
                                [self](const QVariant &found) {
                                    if (self)
                                        emit self->searchDone(found.toBool());
                                });
}

QWebEnginePage *TForm1::catchNewWindow()
{
    // Each new window gets a fresh catcher; the previous one goes with its content.
    QWebEnginePage *old = m_wbhide->page();
    auto *catcher = new NewWindowCatcher(this, this);
    m_wbhide->setPage(catcher);
    // Only earlier catchers, which are parented to the form, are deleted. They are deleted later
    // because a navigation may still be in progress.
    if (old && old->parent() == this)
        old->deleteLater();
    m_pages->setCurrentIndex(1);
    return catcher;
}

void TForm1::showHit(const QUrl &url)
{
    m_wbdetail->load(url);
    m_pages->setCurrentIndex(1);
}

void TForm1::tick()
{
    // Stopping first keeps the single-shot timer idle during the check. It is restarted only while
    // the window is unchanged, so finished is emitted once.
    m_timer->stop();
    if (!HostWindowUnchanged()) {
        emit finished();
        return;
    }
    m_timer->start();
}

} // namespace lv::seekpane
