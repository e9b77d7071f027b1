#pragma once
// A search service on loopback for the helper's suites and benchmark: "/" is a search form with
// the box "kw" and the button "su"; "/s?wd=..." is a hit list (again with "kw" and "su", as the
// real service has) whose links open new windows; "/hit/N" is a hit; "/plain" is a page of one
// solid colour without a search box. Every request path is logged; every search text is decoded
// and kept.
#include <QByteArray>
#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <memory>

class LoopbackSearchSite
{
public:
    static constexpr QRgb PlainColour = 0xff2a7ab0;

    LoopbackSearchSite()
        : m_server(std::make_unique<QTcpServer>())
    {
        m_server->listen(QHostAddress::LocalHost);
        QObject::connect(m_server.get(), &QTcpServer::newConnection, m_server.get(), [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        m_clock.start();
    }

    bool isListening() const { return m_server->isListening(); }
    QString url(const QString &path = QStringLiteral("/")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->serverPort()).arg(path);
    }
    // Search texts received, in order.
    const QStringList &searches() const { return m_searches; }
    // Milliseconds since the site started (or restart()) when the first search arrived; -1 before.
    qint64 firstSearchAt() const { return m_firstSearchAt; }
    // The same for the first request of the start page "/".
    qint64 firstPageAt() const { return m_firstPageAt; }
    const QStringList &paths() const { return m_paths; }
    int hits(const QString &path) const { return int(m_paths.count(path)); }
    void restart()
    {
        m_searches.clear();
        m_paths.clear();
        m_firstSearchAt = -1;
        m_firstPageAt = -1;
        m_clock.restart();
    }

private:
    static QString formField(const QByteArray &query, const QByteArray &name)
    {
        for (const QByteArray &pair : query.split('&')) {
            const qsizetype eq = pair.indexOf('=');
            if (eq > 0 && pair.left(eq) == name) {
                QByteArray value = pair.mid(eq + 1);
                value.replace('+', ' ');
                return QUrl::fromPercentEncoding(value);
            }
        }
        return {};
    }

    static QByteArray searchForm()
    {
        return "<form action=\"/s\" method=\"get\" accept-charset=\"utf-8\">"
               "<input type=\"text\" id=\"kw\" name=\"wd\"><input type=\"submit\" id=\"su\" value=\"search\"></form>";
    }

    void serve(QTcpSocket *socket)
    {
        QByteArray &buffer = m_pending[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        m_pending.remove(socket);
        const QByteArray target = requestLine.value(1);
        const qsizetype q = target.indexOf('?');
        const QByteArray path = q < 0 ? target : target.left(q);
        const QByteArray query = q < 0 ? QByteArray() : target.mid(q + 1);
        m_paths << QString::fromLatin1(path);

        QByteArray body;
        int status = 200;
        if (path == "/") {
            if (m_firstPageAt < 0)
                m_firstPageAt = m_clock.elapsed();
            body = "<html><head><meta charset=\"utf-8\"><title>start</title></head><body>" + searchForm() + "</body></html>";
        } else if (path == "/s") {
            if (m_firstSearchAt < 0)
                m_firstSearchAt = m_clock.elapsed();
            m_searches << formField(query, "wd");
            body = "<html><head><meta charset=\"utf-8\"><title>list</title></head><body>" + searchForm()
                + "<p><a id=\"h1\" href=\"/hit/1\" target=\"_blank\">hit 1</a></p>"
                  "<p><a id=\"h2\" href=\"/hit/2\" target=\"_blank\">hit 2</a></p></body></html>";
        } else if (path.startsWith("/hit/")) {
            body = "<html><head><title>" + path.mid(1) + "</title></head><body>" + path + "</body></html>";
        } else if (path == "/plain") {
            body = "<html><head><title>plain</title></head><body style=\"margin:0;background:"
                + QColor(PlainColour).name().toLatin1() + "\"></body></html>";
        } else {
            status = 404;
            body = "not here";
        }
        QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Not Found")
            + "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n"
              "Content-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        socket->write(response);
        socket->disconnectFromHost();
    }

    std::unique_ptr<QTcpServer> m_server;
    QHash<QTcpSocket *, QByteArray> m_pending;
    QStringList m_searches;
    QStringList m_paths;
    QElapsedTimer m_clock;
    qint64 m_firstSearchAt = -1;
    qint64 m_firstPageAt = -1;
};
