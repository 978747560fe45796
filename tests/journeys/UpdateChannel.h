#pragma once

// An update channel of the journeys' own: a throwaway release key, an
// application folder of the installed release ("payload 1") and the signed
// archive of the next one ("payload 2", with its marker file), offered by a
// loopback https server whose certificate only the journey's updater
// trusts.

#include "installer/model/DesktopEntry.h"
#include "installer/model/InstallationFiles.h"
#include "installer/model/TrustTestSupport.h"
#include "installer/payload/PayloadSigner.h"
#include "support/UpdateServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <optional>

#include <unistd.h>

namespace vantrel::journey {

struct UpdateChannel
{
    // What the payloads' program is: a stand-in script, with payload 1 put
    // straight into the prefix; or the built editor, with payload 1 left
    // for the installer (firstPayload).
    enum class Programs { standIns, builtEditor };

    QTemporaryDir scratch;
    QString root = QFileInfo(scratch.path()).canonicalFilePath();
    QString prefix = root + QStringLiteral("/prefix");
    std::optional<PayloadSigningKey> key;
    QByteArray archive;

    explicit UpdateChannel(Programs programs = Programs::standIns)
    {
        test::writeThrowawayKey(root + QStringLiteral("/release.pem"));
        key.emplace(PayloadSigningKey::load(root + QStringLiteral("/release.pem")));
        QDir().mkpath(prefix);
        QDir().mkpath(root + QStringLiteral("/first"));
        writePayload(firstPayload(), QStringLiteral("0.1.0"), "payload 1", programs);
        if (programs == Programs::standIns)
            copyFolderTree(firstPayload(), prefix + QStringLiteral("/vantrel"));
        const QString distribution = root + QStringLiteral("/release");
        QDir().mkpath(distribution + QStringLiteral("/install-vantrel/payload"));
        writePayload(distribution + QStringLiteral("/install-vantrel/payload/vantrel"),
            QStringLiteral("2.0"), "payload 2", programs);
        // As the distribution script packs it: a linked program is stored as
        // the file it links to.
        QProcess tar;
        tar.start(QStringLiteral("tar"),
            {QStringLiteral("--create"), QStringLiteral("--gzip"),
                QStringLiteral("--hard-dereference"),
                QStringLiteral("--file=") + root + QStringLiteral("/update.tar.gz"),
                QStringLiteral("--directory=") + distribution, QStringLiteral("install-vantrel")});
        tar.waitForFinished(300000);
        QFile file(root + QStringLiteral("/update.tar.gz"));
        if (file.open(QIODevice::ReadOnly))
            archive = file.readAll();
    }

    // Payload 1's application folder, as an installer carries it.
    QString firstPayload() const { return root + QStringLiteral("/first/vantrel"); }
    // The installed copy's program.
    QString program() const { return prefix + QStringLiteral("/vantrel/bin/vantrel"); }
    QByteArray marker() const
    {
        QFile file(prefix + QStringLiteral("/vantrel/share/marker"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString publicKey() const { return QString::fromLatin1(key->publicKey().toBase64()); }

    // Offers payload 2 as `version` on `server` ("/feed.json" names
    // "/vantrel-2.0.tar.gz"), its archive answered as `archiveAnswer` says;
    // a tampered archive has one byte changed after signing.
    void offer(test::UpdateServer &server, const QString &version, const QString &notes,
        test::ServedAnswer archiveAnswer = {}, bool tampered = false) const
    {
        QByteArray bytes = archive;
        if (tampered)
            bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
        archiveAnswer.body = bytes;
        server.answers["/vantrel-2.0.tar.gz"] = archiveAnswer;
        server.answers["/feed.json"] = {200,
            feed(version, server.url("/vantrel-2.0.tar.gz"), bytes, archive, notes), {}, true, -1};
    }

    // A feed entry for `archiveBytes` under `address`, signed over
    // `signedBytes` (the archive itself unless a test tampers).
    QByteArray feed(const QString &version, const QString &address, const QByteArray &archiveBytes,
        const QByteArray &signedBytes, const QString &notes) const
    {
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
        quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
        quoted.replace(u'\n', QStringLiteral("\\n"));
        return u'"' + quoted + u'"';
    }

    void writePayload(
        const QString &folder, const QString &version, const QByteArray &marker, Programs programs)
    {
        test::makeFolderWithMode(folder, 0755);
        test::makeFolderWithMode(folder + QStringLiteral("/bin"), 0755);
        test::makeFolderWithMode(folder + QStringLiteral("/share"), 0755);
        if (programs == Programs::standIns) {
            test::writeFileWithMode(folder + QStringLiteral("/bin/vantrel"), "#!/bin/sh\n", 0755);
        } else {
            // Linked, not copied: nothing writes to the payload.
            const QString program = DesktopEntry::programOf(folder);
            if (::link(QFile::encodeName(QStringLiteral(VANTREL_PROGRAM)).constData(),
                    QFile::encodeName(program).constData())
                != 0)
                QFile::copy(QStringLiteral(VANTREL_PROGRAM), program);
            const QString icon = DesktopEntry::iconOf(folder);
            QDir().mkpath(QFileInfo(icon).path());
            test::writeFileWithMode(icon, "\x89PNG\r\n\x1a\n", 0644);
        }
        test::writeFileWithMode(folder + QStringLiteral("/share/marker"), marker, 0644);
        signPayload(*key, version, folder);
    }
};

} // namespace vantrel::journey
