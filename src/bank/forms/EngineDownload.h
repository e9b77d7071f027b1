#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>

class QNetworkAccessManager;

namespace lv {

// Fetches one file of the download service into memory, reporting progress; a server that does
// not answer within the timeout is an error, never a hang.
class EngineDownload final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EngineDownload)
public:
    explicit EngineDownload(QObject *parent = nullptr);

    void setTimeout(int ms) { m_timeoutMs = ms; }
    // At most this many bytes are accepted for one file.
    static constexpr qint64 MaxFileBytes = 256LL * 1024 * 1024;

    // GET of the address, waiting with the event loop running. False with errorClass and
    // errorText on failure.
    bool fetch(const QString &address, QByteArray *content);
    QString errorClass() const { return m_errorClass; }
    QString errorText() const { return m_errorText; }

Q_SIGNALS:
    void started(qint64 size);
    void progress(qint64 received);

private:
    QNetworkAccessManager *m_net;
    int m_timeoutMs = 15000;
    QString m_errorClass;
    QString m_errorText;
};

} // namespace lv
