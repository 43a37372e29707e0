// Speed of the picture upload: N small pictures sent by our FTP client to a
// private pyftpdlib server on loopback, against curl sending the same files
// to the same server over one connection (curl -T "dir/p[0000-N].jpg").
//
//   bench_ftp [--count N] [--size BYTES] [--active]
//
// Needs /usr/bin/python3 with pyftpdlib and curl; the server script is
// found below $MV_SOURCE_DIR (default: the folder above the program).
#include "core/ShopSettings.h"
#include "core/UiHooks.h"
#include "setup/FtpUpload.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace mv;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    int count = 2000, size = 4096;
    bool active = false;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--count") && i + 1 < args.size())
            count = args[++i].toInt();
        else if (args[i] == QLatin1String("--size") && i + 1 < args.size())
            size = args[++i].toInt();
        else if (args[i] == QLatin1String("--active"))
            active = true;
    }
    QTemporaryDir tmp;
    const QString pics = tmp.filePath(QStringLiteral("shop/abilder"));
    const QString root = tmp.filePath(QStringLiteral("root"));
    QDir().mkpath(pics);
    QDir().mkpath(root + QStringLiteral("/ours"));
    QDir().mkpath(root + QStringLiteral("/curl"));
    for (int i = 0; i < count; ++i) {
        QFile f(pics + QStringLiteral("/p%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(size, char('a' + i % 26)));
    }

    QProcess server;
    // The server logs every command: unread, the pipe would stall it.
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start(QStringLiteral("/usr/bin/python3"),
                 {qEnvironmentVariable("MV_SOURCE_DIR", QCoreApplication::applicationDirPath() + QStringLiteral("/.."))
                      + QStringLiteral("/tools/ftp/ftp_server.py"),
                  QStringLiteral("--root"), root,
                  QStringLiteral("--user"), QStringLiteral("bench"), QStringLiteral("--password"),
                  QStringLiteral("bench")});
    if (!server.waitForReadyRead(20000)) {
        std::fprintf(stderr, "FTP server did not start\n");
        return 1;
    }
    const int port = server.readLine().mid(6).trimmed().toInt();

    // curl first: one connection, one STOR per file.
    QElapsedTimer t;
    t.start();
    QProcess curl;
    QStringList curlArgs{QStringLiteral("-sS")};
    if (active)
        curlArgs << QStringLiteral("--ftp-port") << QStringLiteral("127.0.0.1");
    curlArgs << QStringLiteral("-T") << pics + QStringLiteral("/p[0000-%1].jpg").arg(count - 1, 4, 10, QLatin1Char('0'))
             << QStringLiteral("ftp://bench:bench@127.0.0.1:%1/curl/").arg(port);
    curl.start(QStringLiteral("curl"), curlArgs);
    curl.waitForFinished(-1);
    const double curlMs = double(t.elapsed());
    if (curl.exitCode() != 0)
        std::fprintf(stderr, "curl: %s\n", curl.readAllStandardError().constData());

    FtpUploadJob job;
    job.params.host = QStringLiteral("127.0.0.1");
    job.params.port = port;
    job.params.user = QStringLiteral("bench");
    job.params.password = QStringLiteral("bench");
    job.params.passive = !active;
    job.remoteDir = QStringLiteral("ours");
    job.localFolder = pics;
    job.allFiles = true;
    job.manifestPath = tmp.filePath(QStringLiteral("ftpupload.lst"));
    ConsoleUiHooks quietUi;
    quietUi.quiet = true;
    SetUiHooks(&quietUi);
    FtpUpload up;
    t.restart();
    const FtpUploadResult r = up.Run(job);
    const double oursMs = double(t.elapsed());
    // A second run with nothing changed.
    job.allFiles = false;
    t.restart();
    const FtpUploadResult r2 = up.Run(job);
    const double skipMs = double(t.elapsed());
    SetUiHooks(nullptr);

    const int curlFiles = int(QDir(root + QStringLiteral("/curl")).entryList(QDir::Files).size());
    std::printf("%d files of %d bytes, %s mode\n", count, size, active ? "active" : "passive");
    std::printf("curl -T         : %8.0f ms (%d files on the server)\n", curlMs, curlFiles);
    std::printf("FtpUpload       : %8.0f ms (%d sent, ok=%d)  ratio %.2f\n", oursMs, r.sent, int(r.uploadOk),
                oursMs / curlMs);
    std::printf("FtpUpload again : %8.0f ms (%d sent, %d unchanged)\n", skipMs, r2.sent, r2.skipped);
    server.terminate();
    server.waitForFinished(3000);
    return r.uploadOk ? 0 : 1;
}
