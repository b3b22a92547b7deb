#include "driver/signal_cleanup.h"

#include <signal.h>

#include <initializer_list>

#include "base/temp_registry.h"

namespace {

// Only async-signal-safe calls: unlink() through the registry, then the signal again with its
// default action (set by SA_RESETHAND), which ends the process once the handler returns.
extern "C" void removeTempFilesAndDie(int signal) {
    temp_registry::removeRegisteredTempFiles();
    ::raise(signal);
}

}  // namespace

void installSignalCleanup() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = removeTempFilesAndDie;
        sigemptyset(&action.sa_mask);
        // Any of the three arriving during the cleanup waits for it.
        sigaddset(&action.sa_mask, SIGINT);
        sigaddset(&action.sa_mask, SIGTERM);
        sigaddset(&action.sa_mask, SIGHUP);
        action.sa_flags = SA_RESETHAND;
        ::sigaction(signal, &action, nullptr);
    }
}
