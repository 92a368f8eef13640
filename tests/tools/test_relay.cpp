// The test relay as a program of its own, for trying the program on one
// machine: it listens on 127.0.0.1, prints its port on the first line of
// stdout and serves until it is stopped. The version file of the update
// check is served beside the websocket and the REST calls. With --state it
// keeps what it knows in a file, and the files uploaded to it in a folder
// beside that file, and goes on from there when started again.

#include "support/relay/relay_hostility.h"
#include "support/relay/relay_server.h"
#include "support/relay/relay_update_host.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[]) {
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local relay for the Velorin desktop"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (default: a free one)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption versionOption(QStringLiteral("published-version"),
                                           QStringLiteral("Text of the version file (default: the program's own version)."),
                                           QStringLiteral("version"), QStringLiteral(VELORIN_VERSION));
    const QCommandLineOption logOption(QStringLiteral("frame-log"),
                                       QStringLiteral("Appends every frame and REST call to this file as JSON lines."),
                                       QStringLiteral("file"));
    const QCommandLineOption stateOption(
        QStringLiteral("state"),
        QStringLiteral("Keeps accounts, prekeys, groups and messages in this file, and the uploaded files in a "
                       "folder beside it (relay-state-uploads beside relay-state.json), and starts from them when "
                       "they exist."),
        QStringLiteral("file"));
    const QCommandLineOption hostileOption(
        QStringLiteral("hostile"),
        QStringLiteral("Acts as a hostile relay; repeatable. One of:\n") + velorin::test::RelayHostility::help(),
        QStringLiteral("act=value"));
    parser.addOptions({portOption, versionOption, logOption, stateOption, hostileOption});
    parser.process(application);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "velorin_test_relay: \"%s\" is not a port\n", qPrintable(parser.value(portOption)));
        return 2;
    }
    velorin::test::RelayServer relay;
    QString stateError;
    if (parser.isSet(stateOption) && !relay.keepStateIn(parser.value(stateOption), &stateError)) {
        std::fprintf(stderr, "velorin_test_relay: cannot start from %s: %s\n", qPrintable(parser.value(stateOption)),
                     qPrintable(stateError));
        return 1;
    }
    if (!relay.listenOn(static_cast<quint16>(port))) {
        std::fprintf(stderr, "velorin_test_relay: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    if (parser.isSet(logOption) && !relay.writeFrameLog(parser.value(logOption))) {
        std::fprintf(stderr, "velorin_test_relay: cannot write %s\n", qPrintable(parser.value(logOption)));
        return 1;
    }
    relay.answerRestWith(velorin::test::RelayUpdateHost::kVersionPath, parser.value(versionOption).toUtf8());
    for (const QString &setting : parser.values(hostileOption)) {
        QString error;
        if (!velorin::test::RelayHostility::apply(relay, setting, &error)) {
            std::fprintf(stderr, "velorin_test_relay: --hostile %s: %s\n", qPrintable(setting), qPrintable(error));
            return 2;
        }
    }
    std::printf("%u\n", relay.port());
    std::fflush(stdout);
    return application.exec();
}
