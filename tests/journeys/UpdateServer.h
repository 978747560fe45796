/*
 * ServerIdentity makes the certificate and key that UpdateServer presents on a loopback port,
 * while UpdateChannel prepares the archive and the signed feed text that can be served there. The
 * channel does not know the server: a caller joins the two by passing the archive and the result
 * of `feed` to `offer`, under the same paths it gives to `address`. Requests are answered from
 * socket signals, so an event loop has to run meanwhile. Halfway answers wait in a list that the
 * request handler fills and `release` empties.
 */
#pragma once

// An update channel of the journeys' own: a loopback https server whose
// certificate only the journey's updater trusts, a throwaway release key, an
// installed copy ("payload 1") in a temporary prefix and the archive of the
// next release ("payload 2") signed with that key.

#include "installer/model/TrustTestSupport.h"
#include "installer/payload/PayloadSigner.h"

#include <QHash>
#include <QHostAddress>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/x509v3.h>

#include <memory>

namespace vantrel::journey {

// A self-signed certificate for localhost and 127.0.0.1 with its key.
struct ServerIdentity
{
    QSslCertificate certificate;
    QSslKey key;

    ServerIdentity()
    {
        EVP_PKEY *pkey = EVP_EC_gen("P-256");
        X509 *x509 = X509_new();
        // X.509 counts versions from zero, so 2 means version 3, the one that allows the
        // extensions added below.
        X509_set_version(x509, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x509), 1);
        // Valid from an hour ago until a day from now, so the start already lies in the past at
        // the first handshake.
        X509_gmtime_adj(X509_getm_notBefore(x509), -3600);
        X509_gmtime_adj(X509_getm_notAfter(x509), 86400);
        X509_set_pubkey(x509, pkey);
        X509_NAME *name = X509_get_subject_name(x509);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
            reinterpret_cast<const unsigned char *>("localhost"), -1, -1, 0);
        // Issuer and subject carry the same name, and the context below uses x509 for both. With
        // CA:TRUE the certificate is its own root, so a client needs to trust nothing but this
        // one.
        X509_set_issuer_name(x509, name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, x509, x509, nullptr, nullptr, 0);
        const std::pair<int, const char *> extensions[] = {
            {NID_basic_constraints, "critical,CA:TRUE"},
            {NID_key_usage, "critical,keyCertSign,digitalSignature"},
            {NID_ext_key_usage, "serverAuth"},
            {NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
        };
        for (const auto &[nid, value] : extensions) {
            X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
            // X509_add_ext stores a copy, so the extension made here still has to be freed; -1
            // appends it.
            X509_add_ext(x509, extension, -1);
            X509_EXTENSION_free(extension);
        }
        // The signature covers the name, dates, public key and extensions, so it comes after all
        // of them are set.
        X509_sign(x509, pkey, EVP_sha256());
        certificate = QSslCertificate(pem([&](BIO *bio) { PEM_write_bio_X509(bio, x509); }));
        key = QSslKey(pem([&](BIO *bio) {
            PEM_write_bio_PrivateKey(bio, pkey, nullptr, nullptr, 0, nullptr, nullptr);
        }),
            QSsl::Ec);
        X509_free(x509);
        EVP_PKEY_free(pkey);
    }

private:
    template <typename Write> static QByteArray pem(Write write)
    {
        BIO *bio = BIO_new(BIO_s_mem());
        write(bio);
        char *data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        // `data` points into the BIO's own memory; QByteArray copies the bytes before BIO_free
        // releases it.
        QByteArray bytes(data, int(size));
        BIO_free(bio);
        return bytes;
    }
};

// Answers GET requests for the paths it was given. A path can be held: its
// answer never comes (held), or it stops halfway until `release` (halfway).
class UpdateServer : public QObject
{
public:
    enum class Answer { whole, held, halfway };

    explicit UpdateServer(const ServerIdentity &identity)
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(identity.certificate);
        configuration.setPrivateKey(identity.key);
        // Clients are not asked for a certificate of their own.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(configuration);
        // Without a port argument the system picks a free one, which `address` reads back, so
        // servers running side by side do not collide.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            // One signal may stand for several connections, so the queue is emptied each time.
            while (m_server.hasPendingConnections())
                serve(static_cast<QSslSocket *>(m_server.nextPendingConnection()));
        });
    }

    QString address(const QString &path) const
    {
        return QStringLiteral("https://localhost:%1/%2").arg(m_server.serverPort()).arg(path);
    }
    // `path` has no leading slash, the same as in `address`. Offering a path again replaces its
    // body and answer for later requests.
    void offer(const QByteArray &path, const QByteArray &body, Answer answer = Answer::whole)
    {
        m_paths.insert(path, {body, answer});
    }
    // Whether a halfway answer has sent its first half and waits.
    bool waitsHalfway() const { return !m_waiting.isEmpty(); }
    // Sends the rest of every halfway answer.
    void release()
    {
        for (const auto &[socket, rest] : std::as_const(m_waiting)) {
            if (socket) {
                socket->write(rest);
                // The socket closes only after the bytes just written have gone out.
                socket->disconnectFromHost();
            }
        }
        m_waiting.clear();
    }

private:
    void serve(QSslSocket *socket)
    {
        socket->setParent(this);
        // Shared by every call of the lambda below, because a request's head can arrive in pieces;
        // nothing is answered until its closing blank line is there.
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, this, [this, socket, request] {
            request->append(socket->readAll());
            if (!request->contains("\r\n\r\n"))
                return;
            // From "GET /feed.json HTTP/1.1" the second word is "/feed.json", and mid(1) leaves
            // "feed.json", the form that `offer` stores.
            const QByteArray path = request->split(' ').value(1).mid(1);
            request->clear();
            const auto found = m_paths.constFind(path);
            if (found == m_paths.cend()) {
                socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n"
                              "Connection: close\r\n\r\n");
                socket->disconnectFromHost();
                return;
            }
            const auto &[body, answer] = *found;
            // The connection stays open without a single byte, so the client goes on waiting.
            if (answer == Answer::held)
                return;
            const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                    "Connection: close\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\n\r\n";
            // The head already states the full length, so the client knows that more is due. A
            // body of 7 bytes sends 3 now and leaves 4 for `release`.
            if (answer == Answer::halfway) {
                socket->write(head + body.left(body.size() / 2));
                m_waiting.append({QPointer<QSslSocket>(socket), body.mid(body.size() / 2)});
                return;
            }
            socket->write(head + body);
            socket->disconnectFromHost();
        });
    }

    QSslServer m_server;
    QHash<QByteArray, std::pair<QByteArray, Answer>> m_paths;
    // QPointer turns null when its socket is deleted, which `release` checks before writing.
    QList<std::pair<QPointer<QSslSocket>, QByteArray>> m_waiting;
};

// The throwaway release key, payload 1 installed in a prefix of its own and
// the signed archive of payload 2.
struct UpdateChannel
{
    // Members are initialized in the order declared: `root` needs `scratch`, and `prefix` needs
    // `root`. Destroying `scratch` removes the folder with everything in it.
    QTemporaryDir scratch;
    QString root = QFileInfo(scratch.path()).canonicalFilePath();
    QString prefix = root + QStringLiteral("/prefix");
    // Optional because the key can be loaded only once the constructor has written its file.
    std::optional<PayloadSigningKey> key;
    QByteArray archive;

    UpdateChannel()
    {
        test::writeThrowawayKey(root + QStringLiteral("/release.pem"));
        key.emplace(PayloadSigningKey::load(root + QStringLiteral("/release.pem")));
        QDir().mkpath(prefix);
        // writePayload signs with `key`, so the key has to be loaded before this call.
        writePayload(prefix + QStringLiteral("/vantrel"), QStringLiteral("0.1.0"), "payload 1");
        const QString distribution = root + QStringLiteral("/release");
        QDir().mkpath(distribution + QStringLiteral("/install-vantrel/payload"));
        writePayload(distribution + QStringLiteral("/install-vantrel/payload/vantrel"),
            QStringLiteral("2.0"), "payload 2");
        QProcess tar;
        // With -C the entries start at install-vantrel/ instead of carrying the temporary path.
        tar.start(QStringLiteral("tar"),
            {QStringLiteral("-czf"), root + QStringLiteral("/update.tar.gz"), QStringLiteral("-C"),
                distribution, QStringLiteral("install-vantrel")});
        tar.waitForFinished(60000);
        QFile file(root + QStringLiteral("/update.tar.gz"));
        if (file.open(QIODevice::ReadOnly))
            archive = file.readAll();
    }

    QString program() const { return prefix + QStringLiteral("/vantrel/bin/vantrel"); }
    // Tells the installed payloads apart: the constructor leaves "payload 1" here, and the release
    // in the archive carries "payload 2". Empty when the file cannot be read.
    QByteArray marker() const
    {
        QFile file(prefix + QStringLiteral("/vantrel/share/marker"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString publicKey() const { return QString::fromLatin1(key->publicKey().toBase64()); }

    // A feed entry for `archiveBytes` under `address`, signed over
    // `signedBytes` (the archive itself unless a test tampers).
    QByteArray feed(const QString &version, const QString &address, const QByteArray &archiveBytes,
        const QByteArray &signedBytes, const QString &notes) const
    {
        // One arg call with all the strings fills the places in a single pass, so a "%1" within
        // the notes stays plain text. %5 stands without quotes because jsonString adds them.
        return QStringLiteral(R"({"releases":[{"version":"%1","archive":"%2","length":%3,)"
                              R"("signature":"%4","notes":%5}]})")
            .arg(version, address, QString::number(archiveBytes.size()),
                QString::fromLatin1(key->sign(signedBytes).toBase64()), jsonString(notes))
            .toUtf8();
    }

private:
    static QString jsonString(const QString &text)
    {
        QString quoted = text;
        // Backslashes are doubled first; done later, this would also double the ones put before
        // quotes and line breaks.
        quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
        quoted.replace(u'\n', QStringLiteral("\\n"));
        return u'"' + quoted + u'"';
    }

    void writePayload(const QString &folder, const QString &version, const QByteArray &marker)
    {
        test::makeFolderWithMode(folder, 0755);
        test::makeFolderWithMode(folder + QStringLiteral("/bin"), 0755);
        test::makeFolderWithMode(folder + QStringLiteral("/share"), 0755);
        test::writeFileWithMode(folder + QStringLiteral("/bin/vantrel"), "#!/bin/sh\n", 0755);
        test::writeFileWithMode(folder + QStringLiteral("/share/marker"), marker, 0644);
        // Signing comes last, when the folder holds all its files.
        signPayload(*key, version, folder);
    }
};

} // namespace vantrel::journey
