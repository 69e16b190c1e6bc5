// A program that starts crash reporting the way the suite's programs do, then
// acts on its remaining arguments in order:
//   tag:KEY=VALUE  adds a tag
//   message        captures a message event (logger "probe", level info)
//   crash          raises SIGSEGV
// Every log line of the library is printed to standard output as
// "<level>|<category>|<text>"; "continued" follows when the program got
// past its set-up and actions.
//
//   faultline_probe <settings file> <dsn> [action...]

#include <faultline/faultline.h>

#include <QtGlobal>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

void printMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const char* level = "debug";
    switch (type) {
    case QtInfoMsg: level = "info"; break;
    case QtWarningMsg: level = "warning"; break;
    case QtCriticalMsg: level = "critical"; break;
    case QtFatalMsg: level = "fatal"; break;
    case QtDebugMsg: break;
    }
    std::printf("%s|%s|%s\n", level, context.category ? context.category : "",
                message.toUtf8().constData());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <settings file> <dsn> [tag:KEY=VALUE|message|crash]...\n",
                     argv[0]);
        return 2;
    }
    qInstallMessageHandler(printMessage);

    sentry::Client::setup(argv[1], argv[2]);
    sentry::Client::run();

    for (int i = 3; i < argc; ++i) {
        const std::string action = argv[i];
        if (action.rfind("tag:", 0) == 0) {
            const std::size_t equals = action.find('=');
            sentry::Client::addTag(action.substr(4, equals - 4),
                                   equals == std::string::npos ? "" : action.substr(equals + 1));
        } else if (action == "message") {
            sentry::events::Message("probe", sentry::Level::Info, "probe message").capture();
        } else if (action == "crash") {
            std::raise(SIGSEGV);
        } else {
            std::fprintf(stderr, "unknown action %s\n", action.c_str());
            return 2;
        }
    }
    std::printf("continued\n");
    return 0;
}
