#pragma once

// The application folder the installer's benchmarks work on (200 MB in 2,000
// files under 40 folders, with a link in each folder), a throwaway release
// key, and the system tools they are measured beside.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace vantrel::bench {

constexpr int folderCount = 40;
constexpr int filesPerFolder = 50;
constexpr qsizetype fileSize = 100 * 1024;
constexpr qint64 treeBytes = qint64(folderCount) * filesPerFolder * fileSize;

// Writes the tree at `root`; returns its files' paths relative to it.
inline QStringList writeBenchTree(const QString &root)
{
    QStringList files;
    QByteArray bytes(fileSize, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131 + i / 977) & 0xff);
    for (int folder = 0; folder < folderCount; ++folder) {
        const QString relative = QStringLiteral("lib/part%1").arg(folder);
        const QString path = root + u'/' + relative;
        if (!QDir().mkpath(path))
            std::abort();
        for (int file = 0; file < filesPerFolder; ++file) {
            bytes[0] = char(file);
            const QString name = relative + QStringLiteral("/file%1.so").arg(file);
            QFile out(root + u'/' + name);
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
                std::abort();
            files.append(name);
        }
        if (::symlink(
                "file0.so", QFile::encodeName(path + QStringLiteral("/current.so")).constData())
            != 0)
            std::abort();
    }
    return files;
}

// A throwaway release key, written as PEM for the signer to read.
inline void writeBenchKey(const QString &pemFile)
{
    EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY *key = nullptr;
    if (!context || EVP_PKEY_keygen_init(context) != 1 || EVP_PKEY_keygen(context, &key) != 1)
        std::abort();
    EVP_PKEY_CTX_free(context);
    std::FILE *file = std::fopen(QFile::encodeName(pemFile).constData(), "wb");
    if (!file || PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        std::abort();
    std::fclose(file);
    EVP_PKEY_free(key);
}

// Runs a command found on PATH, its standard output discarded; true when it
// exits with 0.
inline bool runQuietly(const std::vector<QByteArray> &arguments)
{
    std::vector<char *> argv;
    for (const QByteArray &argument : arguments)
        argv.push_back(const_cast<char *>(argument.constData()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    int status = 0;
    const bool ran = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0
        && ::waitpid(child, &status, 0) == child && status == 0;
    posix_spawn_file_actions_destroy(&actions);
    return ran;
}

} // namespace vantrel::bench
