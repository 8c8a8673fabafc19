#pragma once
// What every fuzz target shares: an application object (some classes need
// one), quiet logging (malformed input is logged on purpose, once per run
// would drown libFuzzer's own output) and a check that stops the run with a
// message when an invariant does not hold, so the fuzzer records the input.
#include <QCoreApplication>
#include <QString>
#include <cstdio>
#include <cstdlib>

namespace FuzzSupport {

inline void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

// Call from LLVMFuzzerInitialize. QUAVEL_FUZZ_VERBOSE=1 keeps the log.
inline void init(int *argc, char ***argv)
{
    static QCoreApplication *app = nullptr;
    if (!app) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = new QCoreApplication(*argc, *argv);
    }
    if (qgetenv("QUAVEL_FUZZ_VERBOSE") != "1")
        qInstallMessageHandler(quiet);
}

[[noreturn]] inline void fail(const char *file, int line, const char *what, const QString &detail)
{
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n  %s\n", file, line, what, qPrintable(detail));
    std::abort();
}

} // namespace FuzzSupport

// FUZZ_CHECK(condition, detail): detail (a QString) says what was seen.
#define FUZZ_CHECK(cond, detail)                                                                                    \
    do {                                                                                                            \
        if (!(cond))                                                                                                \
            FuzzSupport::fail(__FILE__, __LINE__, #cond, (detail));                                                 \
    } while (0)
