/*
 * Downloads one file into memory synchronously. fetch checks the address, issues a GET and runs a
 * local event loop until the reply finishes, forwarding progress as the started and progress
 * signals. The error class and text are reset at each call and filled only on failure, so they
 * describe the last fetch.
 */
#include "bank/forms/EngineDownload.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace lv {

EngineDownload::EngineDownload(QObject *parent)
    : QObject(parent)
    , m_net(new QNetworkAccessManager(this))
{
}

bool EngineDownload::fetch(const QString &address, QByteArray *content)
{
    m_errorClass.clear();
    m_errorText.clear();
    const QUrl url(address);
    // Only http and https addresses pass. A relative address with no scheme, or any other scheme,
    // is refused before a request is made.
    if (!url.isValid() || (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https"))) {
        m_errorClass = QStringLiteral("EDownloadError");
        m_errorText = QStringLiteral("下载地址无效: ") + address;
        return false;
    }
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "text/html, */*");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // No byte for this long ends the transfer: a silent server is reported, not waited for.
    request.setTransferTimeout(m_timeoutMs);
    QNetworkReply *reply = m_net->get(request);
    bool announced = false;
    bool tooLarge = false;
    // The lambda captures locals by reference, which holds because the loop below does not return
    // before the reply finishes. started fires once, with 0 when the size is unknown (total -1).
    // Going over MaxFileBytes, whether received or announced (e.g. a Content-Length of 300 MiB),
    // sets tooLarge and aborts.
    connect(reply, &QNetworkReply::downloadProgress, this, [&](qint64 received, qint64 total) {
        if (!announced) {
            announced = true;
            Q_EMIT started(qMax<qint64>(total, 0));
        }
        Q_EMIT progress(received);
        if (received > MaxFileBytes || total > MaxFileBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // An abort also leaves an error on the reply, so tooLarge decides before the network-error
    // branch. A cancel or timeout is reported as 服务器没有响应.
    const bool ok = reply->error() == QNetworkReply::NoError && !tooLarge;
    if (ok) {
        *content = reply->readAll();
    } else if (tooLarge) {
        m_errorClass = QStringLiteral("EDownloadError");
        m_errorText = QStringLiteral("文件过大");
    } else {
        m_errorClass = QStringLiteral("ENetworkError");
        m_errorText = reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError
            ? QStringLiteral("服务器没有响应: ") + url.toDisplayString()
            : reply->errorString();
    }
    reply->deleteLater();
    return ok;
}

} // namespace lv
