// 找答案 in the question entry window starts the real seekpane over the 搜索答案 page: the helper's
// window has the page's rectangle, and a screenshot shows its page there.
#include "../LoopbackSearchSite.h"
#include "Fixtures.h"
#include "ScriptedPrompter.h"
#include "core/forms/widgets/RichTextEdit.h"
#include "bank/forms/Tfrmquestioninput.h"
#include "core/Processes.h"
#include "core/Settings.h"
#include "core/x11/WindowFrame.h"

#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>

using namespace lv;

namespace {

// The viewable top-level windows whose WM_CLASS names the given program.
QList<quint64> windowsOf(const QByteArray &program)
{
    QList<quint64> found;
    // Without the X11 native interface the list stays empty, so callers waiting for a helper
    // window simply time out.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return found;
    xcb_connection_t *c = x11->connection();
    // Only the first screen's root is searched, and only its direct children, which are the
    // top-level windows; nested windows are not visited.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // A failed tree query gives the empty list; the reply is freed before returning.
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree)
        return found;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        // Attributes are asked for one child at a time; a missing reply counts as not viewable, so
        // unmapped windows of the program are skipped.
        xcb_get_window_attributes_reply_t *attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (!viewable)
            continue;
        // WM_CLASS holds NUL-separated strings, instance then class; the length is in 32-bit
        // units, so up to 1024 bytes are read, and splitting on NUL lets either string match the
        // program name exactly.
        xcb_get_property_reply_t *cls = xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
        if (cls) {
            const QByteArray value(static_cast<const char *>(xcb_get_property_value(cls)),
                                   xcb_get_property_value_length(cls));
            if (value.split('\0').contains(program))
                found << children[i];
        }
        // free of a null pointer does nothing, so cls is freed whether or not the property was
        // read.
        std::free(cls);
    }
    std::free(tree);
    return found;
}

} // namespace

// Drives the question entry form against the real seekpane binary, checking the helper through its
// X11 window frame and a screen grab.
class TestSeekPaneStart final : public QObject
{
    Q_OBJECT

private slots:
    void findAnswerDocksHelperOverSearchPage()
    {
        // The site comes first so its port is known when the start page is written to the
        // settings.
        LoopbackSearchSite site;
        QVERIFY(site.isListening());
        TestBank bank;
        BANK_OR_SKIP(bank);
        ScriptedPrompter prompter;
        QVERIFY(loginAs(QStringLiteral("admin"), QStringLiteral("123456")));
        // QFile::link does not replace an existing file, so a seekpane left in the program
        // directory by an earlier run fails this step.
        QVERIFY(QFile::link(QStringLiteral(LV_SEEKPANE_BIN), ExeDir() + QStringLiteral("seekpane")));
        // The start page is the solid-colour page, so the screen grab can tell the helper's page
        // from the form by colour alone.
        WriteIni(QStringLiteral("search"), QStringLiteral("url"), site.url(QStringLiteral("/plain")));

        Tfrmquestioninput form;
        form.setGeometry(60, 40, 1000, 720);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.findChild<RichTextEdit *>(QStringLiteral("REquestion"))->insertPlainText(QStringLiteral("光合作用的场所是"));
        form.findChild<QAction *>(QStringLiteral("actFindAnswer"))->trigger();
        QVERIFY2(prompter.messages.isEmpty(), qPrintable(prompter.messages.join(u'\n')));
        QWidget *page = form.findChild<QWidget *>(QStringLiteral("TabSheet2"));
        QCOMPARE(form.findChild<QTabWidget *>(QStringLiteral("pcanswer"))->currentWidget(), page);
        const QRect pageRect(page->mapToGlobal(QPoint(0, 0)), page->size());
        // The expected frame is the page rectangle moved one pixel up and left and one pixel
        // narrower and shorter; a page at (70,100) of 980x600 gives (69,99) of 979x599.
        const QRect expected(pageRect.left() - 1, pageRect.top() - 1, pageRect.width() - 1, pageRect.height() - 1);

        // The request for /plain shows the helper has started and loaded its page before its
        // window is looked for.
        QTRY_VERIFY_WITH_TIMEOUT(site.paths().contains(QStringLiteral("/plain")), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(windowsOf("seekpane").size(), 1, 10000);
        const std::optional<QRect> helper = X11WindowFrame(windowsOf("seekpane").first());
        QVERIFY(helper);
        QCOMPARE(*helper, expected);

        // On screen the helper's page covers the search page; just outside it the question window
        // shows.
        const QList<QPoint> inside = {expected.center(),
                                      {expected.left() + 4, expected.bottom() - 4},
                                      {expected.right() - 4, expected.bottom() - 4},
                                      {expected.center().x(), expected.top() + expected.height() / 4}};
        // Alpha is masked off so a grabbed pixel is compared by its RGB only.
        const auto colourAt = [](const QImage &shot, QPoint p) { return shot.pixel(p) & 0xffffff; };
        const QRgb plain = LoopbackSearchSite::PlainColour & 0xffffff;
        QImage shot;
        // The screen is grabbed again on each try until the centre shows the plain colour, since
        // painting lags behind mapping; the last grab is then checked at the other points.
        QTRY_VERIFY_WITH_TIMEOUT((shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage(),
                                  colourAt(shot, expected.center()) == plain),
                                 15000);
        for (const QPoint &p : inside)
            QVERIFY2(colourAt(shot, p) == plain, qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
        // Three pixels past the right and bottom edges the colour must differ, so the helper
        // reaches no further than the page.
        for (const QPoint &p : {QPoint(expected.right() + 3, expected.center().y()),
                                QPoint(expected.center().x(), expected.bottom() + 3)})
            QVERIFY2(colourAt(shot, p) != plain, qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));

        // Back on 原始稿 the helper is ended.
        form.findChild<QTabWidget *>(QStringLiteral("pcanswer"))->setCurrentIndex(0);
        QTRY_VERIFY_WITH_TIMEOUT(windowsOf("seekpane").isEmpty(), 10000);
        // Ends any seekpane still running so it cannot disturb later suites.
        KillProcess(QStringLiteral("seekpane"));
    }
};

QTEST_MAIN(TestSeekPaneStart)
#include "tst_seekpanestart.moc"
