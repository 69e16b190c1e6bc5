// Real-time solution inputs: connection, disconnection, stream monitors and
// the timer tick. Until they are built they only trace.
#include "common/trace.h"
#include "plot/plot.h"

void Plot::MenuConnectClick() { trace_log(3, "MenuConnectClick\n"); }

void Plot::MenuDisconnectClick() { trace_log(3, "MenuDisconnectClick\n"); }

void Plot::MenuMonitor1Click() { trace_log(3, "MenuMonitor1Click\n"); }

void Plot::MenuMonitor2Click() { trace_log(3, "MenuMonitor2Click\n"); }

void Plot::TimerTimer() { trace_log(4, "TimerTimer\n"); }

void Plot::ConnectStartupStreams(const QString& path1, const QString& path2) {
    // Stream inputs are not built yet: ConnectPath of path1 for input 0 and
    // path2 for input 1, then Connect, belong here.
    Q_UNUSED(path1);
    Q_UNUSED(path2);
    trace_log(3, "ConnectStartupStreams\n");
}
