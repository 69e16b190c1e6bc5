// Real-time solution inputs: connection, disconnection, stream monitors and
// the timer tick. Until they are built they only trace.
#include "common/trace.h"
#include "plot/plot.h"

void Plot::MenuConnectClick() { trace_log(3, "MenuConnectClick\n"); }

void Plot::MenuDisconnectClick() { trace_log(3, "MenuDisconnectClick\n"); }

void Plot::MenuMonitor1Click() { trace_log(3, "MenuMonitor1Click\n"); }

void Plot::MenuMonitor2Click() { trace_log(3, "MenuMonitor2Click\n"); }

void Plot::TimerTimer() { trace_log(4, "TimerTimer\n"); }
