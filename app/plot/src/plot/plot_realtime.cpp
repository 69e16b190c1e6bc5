// Real-time solution inputs: connection, disconnection, stream monitors and
// the timer tick (stream reading, or the animation when not connected).
#include <QColor>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/trace.h"
#include "dialogs/console.h"
#include "plot/plot.h"
#include "solution/solution_in.h"

namespace {

constexpr int kReadSize = 16384;            // bytes per read
constexpr int kTickBudget = 1024 * 1024;    // bytes read per input and tick at most

// The input's path cut at "::" and "/:", without the user name and password
// in front of the address. A network path's credentials end at its last "@",
// as the stream reads them (a password may hold "/", "@" or "::"): they go
// before the cuts.
QString displayName(const QString& path, int type) {
    const bool network = type >= 3 && type <= 7;
    QString name = network ? path.mid(path.lastIndexOf(QLatin1Char('@')) + 1) : path;
    int k = name.indexOf(QStringLiteral("::"));
    if (k >= 0) name.truncate(k);
    k = name.indexOf(QStringLiteral("/:"));
    if (k >= 0) name.truncate(k);
    k = name.indexOf(QLatin1Char('@'));
    return k >= 0 ? name.mid(k + 1) : name;
}

// The path with the password (from the first ":" after the type to the last
// "@", the stream's own rule) replaced by "****", for traces and standard
// error.
QByteArray maskedPath(const QString& path) {
    QString text = path;
    const int scheme = text.indexOf(QStringLiteral("://"));
    const int begin = scheme >= 0 ? scheme + 3 : 0;
    const int at = text.lastIndexOf(QLatin1Char('@'));
    const int colon = text.indexOf(QLatin1Char(':'), begin);
    if (at > begin && colon >= 0 && colon < at) text.replace(colon + 1, at - colon - 1, QStringLiteral("****"));
    return text.toUtf8();
}

QByteArray utf8Max(const QString& text, int max) { return text.toUtf8().left(max); }

}  // namespace

void Plot::MenuConnectClick() {
    trace_log(3, "MenuConnectClick\n");
    Connect();
}

void Plot::MenuDisconnectClick() {
    trace_log(3, "MenuDisconnectClick\n");
    Disconnect();
}

void Plot::MenuMonitor1Click() {
    trace_log(3, "MenuMonitor1Click\n");
    Console1->setWindowTitle(tr("Monitor RT Input 1"));
    Console1->show();
}

void Plot::MenuMonitor2Click() {
    trace_log(3, "MenuMonitor2Click\n");
    Console2->setWindowTitle(tr("Monitor RT Input 2"));
    Console2->show();
}

void Plot::ConnectStartupStreams(const QString& path1, const QString& path2) {
    trace_log(3, "ConnectStartupStreams\n");
    ConnectPath(path1, 0);
    ConnectPath(path2, 1);
    Connect();
}

void Plot::ConnectPath(const QString& path, int ch) {
    trace_log(3, "ConnectPath: path=%s ch=%d\n", maskedPath(path).constData(), ch);
    if (ch < 0 || ch > 1) return;
    RtStream[ch] = 0;
    const int sep = path.indexOf(QStringLiteral("://"));
    if (sep < 0) return;
    static const struct {
        const char* name;
        int type;
    } kTypes[] = {{"serial", 1}, {"tcpsvr", 3}, {"tcpcli", 4}, {"ntrip", 7}, {"file", 2}};
    // Only the text in front of "://" names the type: an address or a file
    // name holding one of the names ("/logs/serial/a.pos") keeps its own.
    const QString scheme = path.left(sep);
    for (const auto& t : kTypes) {
        if (scheme.contains(QLatin1String(t.name))) {
            RtStream[ch] = t.type;
            break;
        }
    }
    if (!RtStream[ch]) return;
    // A serial port and a file have slots of their own, where Connect looks.
    const int slot = RtStream[ch] == 1 ? 0 : RtStream[ch] == 2 ? 2 : 1;
    StrPaths[ch][slot] = path.mid(sep + 3);
    RtFormat[ch] = 0;
    RtTimeForm = 0;
    RtDegForm = 0;
    RtFieldSep = QStringLiteral(" ");
    RtTimeOutTime = 0;
    RtReConnTime = 10000;
    // The buttons follow their actions: checking a button alone would be
    // undone by the action's next change and leave the views reading the
    // action unchanged.
    MenuShowTrack->setChecked(true);
    MenuFixHoriz->setChecked(true);
    MenuFixVert->setChecked(true);
}

void Plot::Connect() {
    trace_log(3, "Connect\n");
    if (ConnectState) return;
    int mode = STR_MODE_R;
    QString names[2];
    QString error;
    for (int i = 0; i < 2; i++) {
        const int type = RtStream[i];
        if (type < 1 || type > 7) continue;
        const QString& path = type == 1 ? StrPaths[i][0] : type == 2 ? StrPaths[i][2] : StrPaths[i][1];
        const QByteArray bytes = utf8Max(path, 1023);
        if (type == 2 || !SolData[i].cyclic || SolData[i].nmax != RtBuffSize + 1) {
            Clear();
            freesolbuf(&SolData[i]);
            initsolbuf(&SolData[i], 1, RtBuffSize + 1);
            SolutionsChanged(i);
        }
        // The stream's text is decoded into a ring of one solution (with the
        // line being assembled); each solution goes on to the layer.
        if (!RtInput[i].cyclic || RtInput[i].nmax != 2) {
            freesolbuf(&RtInput[i]);
            initsolbuf(&RtInput[i], 1, 2);
        }
        names[i] = displayName(path, type);
        if (type == 1) mode |= STR_MODE_W;
        if (stropen(&Stream[i], type, mode, bytes.constData())) {
            strsettimeout(&Stream[i], RtTimeOutTime, RtReConnTime);
            if (StrCmdEna[i][0]) {
                const QByteArray cmd = utf8Max(StrCmds[i][0], 1023);
                strwrite(&Stream[i], reinterpret_cast<const uint8_t*>(cmd.constData()), cmd.size());
            }
            ConnectState = 1;
        } else {
            error = tr("connect error: %1").arg(names[i]);
            ShowMessage(error);
            ShowLegend(QStringList());
            trace_log(1, "stream open error: ch=%d type=%d path=%s\n", i + 1, type,
                      maskedPath(path).constData());
        }
    }
    if (!ConnectState) return;

    setWindowTitle(!Title.isEmpty() ? Title : tr("CONNECT %1 %2").arg(names[0], names[1]));
    BtnConnect->setChecked(true);
    if (!names[0].isEmpty()) BtnSol1->setChecked(true);
    if (!names[1].isEmpty()) BtnSol2->setChecked(true);
    BtnSol12->setChecked(false);
    MenuShowTrack->setChecked(true);
    MenuFixHoriz->setChecked(true);
    UpdateEnable();
    UpdateTime();
    UpdatePlot();
    UpdateEnable();
    // The redraw wrote the status texts: an input that failed beside one that
    // opened is still reported.
    if (!error.isEmpty()) ShowMessage(error);
}

void Plot::CloseStreams() {
    for (int i = 0; i < 2; i++) {
        if (StrCmdEna[i][1]) {
            const QByteArray cmd = utf8Max(StrCmds[i][1], 1023);
            strwrite(&Stream[i], reinterpret_cast<const uint8_t*>(cmd.constData()), cmd.size());
        }
        strclose(&Stream[i]);
    }
}

void Plot::Disconnect() {
    trace_log(3, "Disconnect\n");
    if (!ConnectState) return;
    ConnectState = 0;
    CloseStreams();
    const QString title = windowTitle();
    if (title.startsWith(tr("CONNECT"))) setWindowTitle(tr("DISCONNECT%1").arg(title.mid(7)));
    StrStatus1->setStyleSheet(QStringLiteral("QLabel {color: gray;}"));
    StrStatus2->setStyleSheet(QStringLiteral("QLabel {color: gray;}"));
    ConnectMsg->setText(QString());
    UpdateTime();
    UpdatePlot();
    UpdateEnable();
}

int Plot::ReadStream(int i, const solfmtopt_t& opt, double tint, bool* disconnected) {
    static uint8_t buffer[kReadSize];
    // The monitor takes the tick's bytes in one piece: it redraws its whole
    // text on every call, which per read made a busy tick last about a second.
    QByteArray seen;
    const auto monitor = [&] {
        (i == 0 ? Console1 : Console2)
            ->AppendInput(reinterpret_cast<const unsigned char*>(seen.constData()), seen.size());
    };
    int added = 0;
    for (int total = 0; total < kTickBudget;) {
        const int n = strread(&Stream[i], buffer, qMin(kReadSize, kTickBudget - total));
        if (n <= 0) break;
        total += n;
        seen.append(reinterpret_cast<const char*>(buffer), n);
        for (int j = 0; j < n; j++) {
            const int r = inputsol(buffer[j], gnsstime_t{0, 0.0}, gnsstime_t{0, 0.0}, tint, 0, &opt,
                                   &RtInput[i]);
            // The reference position comes with the stream's header lines.
            if (buffer[j] == '\n') std::copy(RtInput[i].ref_pos, RtInput[i].ref_pos + 3, SolData[i].ref_pos);
            if (r > 0 && !addsol(&SolData[i], getsol(&RtInput[i], RtInput[i].n - 1))) continue;
            if (r < 0) {
                monitor();
                *disconnected = true;
                return added;
            }
            if (r > 0) {
                added++;
                if (Week == 0 && SolData[i].n == 1) {
                    if (PlotType > 4) UpdateType(0);
                    gnsstime_to_gpsweek(getsol(&SolData[i], 0)->time, &Week);
                    UpdateOrigin();
                }
            }
        }
    }
    monitor();
    if (added) SolutionsChanged(i);
    return added;
}

void Plot::TimerTimer() {
    trace_log(4, "TimeTimer\n");
    if (ConnectState) {
        QLabel* status[2] = {StrStatus1, StrStatus2};
        QString text;
        bool updated = false;
        for (int i = 0; i < 2; i++) {
            solfmtopt_t opt{};
            opt.format = RtFormat[i];
            opt.time_fmt = RtTimeForm == 0 ? TIMEFMT_WEEK_TOW : TIMEFMT_CALENDAR;
            opt.time_sys = RtTimeForm > 0 ? RtTimeForm - 1 : TIMESYS_GPST;
            opt.time_decimals = 3;
            opt.deg_fmt = RtDegForm;
            const QByteArray sep = RtFieldSep.toUtf8().left(63);
            std::memset(opt.separator, 0, sizeof(opt.separator));
            std::memcpy(opt.separator, sep.constData(), static_cast<size_t>(sep.size()));
            opt.out_header = 1;
            const double tint = TimeEna[2] ? TimeInt : 0.0;

            char message[1024] = "";
            const int s = strstat(&Stream[i], message);
            const QColor color = s < 0    ? QColor(255, 0, 0)
                                 : s == 0 ? QColor(160, 160, 164)
                                 : s == 1 ? QColor(0, 170, 255)
                                          : QColor(0, 255, 0);
            status[i]->setStyleSheet(QStringLiteral("QLabel {color: %1;}").arg(ColorToCss(color)));
            if (message[0] && std::strcmp(message, "localhost") != 0)
                text += QStringLiteral("(%1) %2 ").arg(i + 1).arg(QString::fromUtf8(message));

            bool disconnected = false;
            const int added = ReadStream(i, opt, tint, &disconnected);
            // Solutions that came with the disconnect line are shown too.
            if (added > 0) SolIndex[i] = SolData[i].n - 1;
            if (disconnected) {
                Disconnect();
                return;
            }
            if (added > 0) {
                status[i]->setStyleSheet(
                    QStringLiteral("QLabel {color: %1;}").arg(ColorToCss(QColor(0, 255, 0))));
                SolIndex[i] = SolData[i].n - 1;
                updated = true;
            }
        }
        ConnectMsg->setText(text);
        if (!updated) return;
        UpdateTime();
        UpdatePlot();
        return;
    }

    if (!BtnAnimate->isEnabled() || !BtnAnimate->isChecked()) return;
    const int step = AnimCycle < 1 ? 1 : AnimCycle;
    if (PlotType < 6) {
        const int sel = BtnSol1->isChecked() || !BtnSol2->isChecked() ? 0 : 1;
        SolIndex[sel] += step;
        if (SolIndex[sel] >= SolData[sel].n - 1) {
            SolIndex[sel] = qMax(SolData[sel].n - 1, 0);
            BtnAnimate->setChecked(false);
        }
    } else {
        const int epochs = IndexObs.empty() ? 0 : static_cast<int>(IndexObs.size()) - 1;
        ObsIndex += step;
        if (ObsIndex >= epochs - 1) {
            ObsIndex = qMax(epochs - 1, 0);
            BtnAnimate->setChecked(false);
        }
    }
    UpdateTime();
    UpdatePlot();
}
