#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QQueue>
#include <QString>

class QWebEnginePage;
class QWebEngineProfile;

namespace lv::mathpane {

// Typesets TeX into SVG with MathJax (Debian's libjs-mathjax) in a page of Qt WebEngine that
// never shows: requests come as JSON lines on standard input ({"id", "tex", "display"}) and
// each answer leaves as one JSON line on standard output ({"id", "svg"} or {"id", "error"}).
// The page reaches nothing but MathJax's own files.
class MathPage final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MathPage)
public:
    explicit MathPage(QObject *parent = nullptr);
    ~MathPage() override;

    // Folder of MathJax.js.
    static QString mathJaxDir();
    // Takes one request line; answers are written in the order the requests came. Requests that
    // wait while a pass runs are typeset together in the next.
    void request(const QByteArray &line);

signals:
    void answered(const QByteArray &line);

private:
    void poll();
    void next();

    QWebEngineProfile *m_profile = nullptr;
    QWebEnginePage *m_page = nullptr;
    bool m_ready = false;
    QList<qint64> m_current; // the requests of the pass under way
    QQueue<QByteArray> m_waiting;
};

} // namespace lv::mathpane
