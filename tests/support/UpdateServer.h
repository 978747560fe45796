#pragma once

// A loopback HTTPS server for the updater's tests, journeys and benchmark,
// with a certificate made here with libcrypto: the updater trusts it only
// through its seam. Failures leave a null certificate or a server that does
// not listen, for the caller to check.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QString>
#include <QTcpServer>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>
#include <memory>

namespace vantrel::test {

struct ServerIdentity
{
    QSslCertificate certificate;
    QSslKey key;
};

// A self-signed certificate for `host`, valid from `fromSeconds` to
// `untilSeconds` relative to now.
inline ServerIdentity makeServerIdentity(
    const QByteArray &host = "localhost", long fromSeconds = -3600, long untilSeconds = 86400)
{
    ServerIdentity identity;
    EVP_PKEY *key = EVP_EC_gen("P-256");
    if (!key)
        return identity;
    X509 *certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), long(std::rand() & 0x7fffffff) + 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), fromSeconds);
    X509_gmtime_adj(X509_getm_notAfter(certificate), untilSeconds);
    X509_set_pubkey(certificate, key);
    X509_NAME *name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
        reinterpret_cast<const unsigned char *>(host.constData()), -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    const QByteArray alternative = "DNS:" + host;
    for (const auto &[nid, value] : {std::pair {NID_subject_alt_name, alternative.constData()},
             std::pair {NID_basic_constraints, "critical,CA:TRUE"}}) {
        if (X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value)) {
            X509_add_ext(certificate, extension, -1);
            X509_EXTENSION_free(extension);
        }
    }
    const bool signedOnce = X509_sign(certificate, key, EVP_sha256()) > 0;

    BIO *pem = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(pem, certificate);
    char *bytes = nullptr;
    long size = BIO_get_mem_data(pem, &bytes);
    identity.certificate = QSslCertificate(QByteArray(bytes, int(size)), QSsl::Pem);
    BIO_free(pem);
    pem = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(pem, key, nullptr, nullptr, 0, nullptr, nullptr);
    size = BIO_get_mem_data(pem, &bytes);
    identity.key = QSslKey(QByteArray(bytes, int(size)), QSsl::Ec, QSsl::Pem);
    BIO_free(pem);
    X509_free(certificate);
    EVP_PKEY_free(key);
    if (!signedOnce) {
        identity.certificate.clear();
        identity.key.clear();
    }
    return identity;
}

// What the server answers for one path.
struct ServedAnswer
{
    int status = 200;
    QByteArray body;
    // Extra header lines, each ending in "\r\n".
    QByteArray headers;
    // Without Content-Length the body ends when the connection closes.
    bool contentLength = true;
    // Sends only this many bytes of the body and holds the connection open
    // (0: the head alone) until `release`.
    qint64 stallAfter = -1;
};

// Answers GET requests with the answer given for their path (404 for any
// other), each on a connection of its own.
class UpdateServer : public QObject
{
public:
    QHash<QByteArray, ServedAnswer> answers;
    // The paths asked for, in order.
    QList<QByteArray> requests;

    explicit UpdateServer(const ServerIdentity &identity)
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(identity.certificate);
        configuration.setPrivateKey(identity.key);
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(configuration);
        connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (m_server.hasPendingConnections())
                serve(static_cast<QSslSocket *>(m_server.nextPendingConnection()));
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    bool isListening() const { return m_server.isListening(); }

    quint16 port() const { return m_server.serverPort(); }
    QString url(const QByteArray &path, const QString &scheme = QStringLiteral("https")) const
    {
        return QStringLiteral("%1://localhost:%2%3").arg(scheme).arg(port()).arg(QString::fromLatin1(path));
    }

    // Whether an answer has sent all it may before its stall and waits.
    bool stalled() const
    {
        return std::any_of(m_stalled.cbegin(), m_stalled.cend(), [](const Stalled &each) {
            return each.socket && each.sending->sent == each.sending->until;
        });
    }
    // Sends the rest of every stalled answer and closes its connection.
    void release()
    {
        const QList<Stalled> stalled = std::exchange(m_stalled, {});
        for (const Stalled &each : stalled) {
            if (!each.socket)
                continue;
            each.sending->until = each.sending->body.size();
            each.more();
        }
    }

private:
    // One answer's body on its way out.
    struct Sending
    {
        QByteArray body;
        qint64 sent = 0;
        // Where it stops until released.
        qint64 until = 0;
        bool closed = false;
    };
    struct Stalled
    {
        QPointer<QSslSocket> socket;
        std::shared_ptr<Sending> sending;
        std::function<void()> more;
    };

    void serve(QSslSocket *socket)
    {
        socket->setParent(this);
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, request] {
            request->append(socket->readAll());
            if (!request->contains("\r\n\r\n"))
                return;
            const QList<QByteArray> line = request->left(request->indexOf("\r\n")).split(' ');
            const QByteArray path = line.value(1);
            request->clear();
            requests.append(path);
            answer(socket, answers.value(path, ServedAnswer {404, "no such path", {}, true, -1}));
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    }

    void answer(QSslSocket *socket, const ServedAnswer &answer)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\n";
        head += "Connection: close\r\n" + answer.headers;
        if (answer.contentLength)
            head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        socket->write(head + "\r\n");
        const bool stalls = answer.stallAfter >= 0;
        auto sending = std::make_shared<Sending>(Sending {answer.body, 0,
            stalls ? std::min(answer.stallAfter, qint64(answer.body.size())) : answer.body.size(), false});
        // The body goes out a slice at a time as the socket drains: one
        // large write would make the socket copy it again and again. A
        // stalled answer keeps its connection open even when all is sent.
        auto finishes = std::make_shared<bool>(!stalls);
        const auto more = [socket, sending, finishes] {
            constexpr qint64 slice = 1 << 20;
            while (sending->sent < sending->until
                && socket->bytesToWrite() + socket->encryptedBytesToWrite() < slice) {
                const qint64 size = std::min(slice, sending->until - sending->sent);
                socket->write(sending->body.constData() + sending->sent, size);
                sending->sent += size;
            }
            if (sending->sent == sending->body.size() && *finishes && !sending->closed) {
                sending->closed = true;
                socket->disconnectFromHost();
            }
        };
        connect(socket, &QSslSocket::encryptedBytesWritten, socket, more);
        if (stalls) {
            m_stalled.append({QPointer<QSslSocket>(socket), sending, [more, finishes] {
                                  *finishes = true;
                                  more();
                              }});
        }
        more();
    }

    QSslServer m_server;
    QList<Stalled> m_stalled;
};

} // namespace vantrel::test
