// Real-time inputs of the plot window: the stream monitor console, a TCP
// client input fed by a server of the test, an NTRIP caster of the test, a
// serial port behind a pty pair, a file input read in bounded ticks, the
// start-up stream paths, connection errors, passwords kept out of the trace
// and standard error, and the animation when no stream is connected.
#include <QCoreApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/trace.h"
#include "dialogs/console.h"
#include "net_test_support.h"
#include "plot_drawing_support.h"
#include "plot_test_support.h"
#include "plot_window_support.h"
#include "pty_pair.h"
#include "solution/solution_in.h"
#include "trace_capture.h"

namespace {

using plot_test::makePlot;
using plot_test::UofcSolution;
using plot_test::uofcStaticSolution;

QByteArray bytesOf(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values) b.append(static_cast<char>(v));
    return b;
}

void feed(Console& console, const QByteArray& bytes) {
    console.AppendInput(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
}

// The hex dump of a byte string as the monitor shows it: 32 bytes a line in
// four groups of eight bytes, a line feed after each full line.
QStringList hexLines(const QByteArray& bytes) {
    QStringList lines;
    QString line;
    for (int i = 0; i < bytes.size(); i++) {
        const int k = i % 32;
        if (k > 0 && k % 8 == 0) line += QLatin1Char(' ');
        line += QStringLiteral("%1").arg(static_cast<unsigned char>(bytes[i]), 2, 16, QLatin1Char('0')).toUpper();
        if (k == 31) {
            lines << line + QLatin1Char('\n');
            line.clear();
        }
    }
    lines << line;
    return lines;
}

TEST(PlotConsole, AppendsBytesAsTextOrHexDump) {
    {
        Console c(nullptr);
        QByteArray b;
        for (int i = 0; i <= 0x45; i++) b.append(static_cast<char>(i));
        feed(c, b);
        ASSERT_EQ(c.LineBuffer.size(), 3);
        EXPECT_EQ(c.LineBuffer[0].size(), 68);  // 67 characters and the line feed
        EXPECT_EQ(c.LineBuffer[0].left(19), "0001020304050607 08");
        EXPECT_EQ(c.LineBuffer[1].size(), 68);
        EXPECT_EQ(c.LineBuffer[2], "404142434445");
        EXPECT_EQ(c.textEdit->toPlainText(), c.LineBuffer.join(""));
    }
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList lines;
    };
    const Case cases[] = {
        {"A B CR LF C", bytesOf({'A', 'B', 0x0D, 0x0A, 'C'}), {"AB\n", "C"}},
        {"450 printable", QByteArray(450, 'x'),
         {QString(200, 'x') + "\n", QString(200, 'x') + "\n", QString(50, 'x')}},
        {"0x80 and controls", bytesOf({0x80, 0xFF, 0x01, 0x7F, 'a'}), {"....a"}},
    };
    for (const Case& t : cases) {
        Console c(nullptr);
        c.BtnAsc->click();
        ASSERT_TRUE(c.BtnAsc->isChecked() && !c.BtnHex->isChecked()) << t.name;
        feed(c, t.bytes);
        EXPECT_EQ(c.LineBuffer, t.lines) << t.name;
    }
    {
        Console c(nullptr);  // paused input is lost, not queued
        c.BtnStop->setChecked(true);
        feed(c, "lost");
        c.BtnStop->setChecked(false);
        feed(c, QByteArray(1, 'A'));
        EXPECT_EQ(c.LineBuffer, QStringList{"41"});
    }
    {
        Console c(nullptr);  // the 2047th complete line drops the oldest
        c.BtnAsc->click();
        QByteArray lines;
        for (int i = 1; i <= 2046; i++) lines += QByteArray::number(i) + "\n";
        feed(c, lines);
        EXPECT_EQ(c.LineBuffer.size(), 2047);
        EXPECT_EQ(c.LineBuffer.first(), "1\n");
        feed(c, "2047\n");
        EXPECT_EQ(c.LineBuffer.size(), 2047);
        EXPECT_EQ(c.LineBuffer.first(), "2\n");
        EXPECT_EQ(c.LineBuffer[2045], "2047\n");
    }
    {
        Console c(nullptr);  // switching mode mid-line continues the line
        c.BtnAsc->click();
        feed(c, "abc");
        c.BtnHex->click();
        EXPECT_TRUE(c.BtnHex->isChecked() && !c.BtnAsc->isChecked());
        feed(c, QByteArray(1, 'A'));
        EXPECT_EQ(c.LineBuffer, QStringList{"abc41"});
        c.BtnClearClick();
        EXPECT_EQ(c.LineBuffer, QStringList{""});
        EXPECT_TRUE(c.textEdit->toPlainText().isEmpty());
    }
}

// The monitor lines hex columns up in a fixed-pitch font without wrapping,
// follows the newest bytes while at the end and keeps a place scrolled back to.
TEST(PlotConsole, FollowsTheNewestBytesInAFixedFont) {
    Console c(nullptr);
    c.resize(640, 434);
    c.show();
    EXPECT_TRUE(plot_test::equalAdvances(c.textEdit->font())) << c.textEdit->font().family().toStdString();
    EXPECT_EQ(c.textEdit->lineWrapMode(), QPlainTextEdit::NoWrap);
    QScrollBar* bar = c.textEdit->verticalScrollBar();
    feed(c, QByteArray(32 * 100, 'x'));
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    QCoreApplication::processEvents();  // the shown view lays its text out
    feed(c, QByteArray(32 * 10, 'y'));
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->setSliderPosition(5);  // as the user drags it
    bar->triggerAction(QAbstractSlider::SliderMove);
    feed(c, QByteArray(32 * 10, 'z'));
    EXPECT_EQ(bar->value(), 5);
    c.BtnDown->click();
    feed(c, QByteArray(32, 'w'));
    EXPECT_EQ(bar->value(), bar->maximum());
}

// Solution lines of a file (headers left out) and the GPS times they carry.
struct SolutionLines {
    QByteArray text;
    std::vector<gnsstime_t> times;
};

SolutionLines readSolutionLines(const std::string& file) {
    SolutionLines out;
    QFile f(QString::fromStdString(file));
    if (!f.open(QIODevice::ReadOnly)) return out;
    out.text = f.readAll();
    for (const QByteArray& line : out.text.split('\n')) {
        if (line.isEmpty() || line[0] == '%') continue;
        calendar_t c{};
        if (std::sscanf(line.constData(), "%lf/%lf/%lf %lf:%lf:%lf", &c.year, &c.month, &c.day, &c.hour,
                        &c.minute, &c.second) == 6)
            out.times.push_back(gnsstime_from_calendar(c));
    }
    return out;
}

void tickUntil(Plot& plot, const std::function<bool()>& done) {
    plot_test::waitFor([&] {
        plot.TimerTimer();
        return done();
    }, 30000);
}

TEST(PlotRealtime, TcpClientInputFillsTheCyclicLayerAndDisconnectsOnTheLine) {
    const UofcSolution& fixture = uofcStaticSolution();
    if (fixture.solution.empty()) GTEST_SKIP() << "test data folder not found";
    const SolutionLines file = readSolutionLines(fixture.solution);
    ASSERT_GT(file.times.size(), 1000u);

    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const QString address = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
    QByteArray sent = file.text;
    sent += "$_DISCONNECT\r\n";
    QTcpSocket* peer = nullptr;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        peer = server.nextPendingConnection();
        // Uneven chunks: 1, 7, 49, ... bytes.
        for (int at = 0, n = 1; at < sent.size(); at += n, n = n * 7 % 4093 + 1) peer->write(sent.mid(at, n));
    });

    vexal::testing::TempDir folder;
    auto plot = makePlot(folder);
    plot->RtBuffSize = 100;
    plot->ConnectPath("tcpcli://" + address, 0);
    EXPECT_EQ(plot->RtStream[0], 4);
    EXPECT_EQ(plot->StrPaths[0][1], address);
    plot->Connect();
    ASSERT_EQ(plot->ConnectState, 1);
    EXPECT_EQ(plot->windowTitle(), "CONNECT " + address + " ");
    EXPECT_TRUE(plot->BtnSol1->isChecked());
    EXPECT_FALSE(plot->MenuOpenSol1->isEnabled());

    tickUntil(*plot, [&] { return plot->ConnectState == 0; });
    ASSERT_EQ(plot->ConnectState, 0);
    EXPECT_EQ(plot->windowTitle(), "DISCONNECT " + address + " ");
    EXPECT_EQ(plot->StrStatus1->styleSheet(), "QLabel {color: gray;}");

    auto& layer = plot->SolData[0];
    EXPECT_TRUE(layer.cyclic);
    EXPECT_EQ(layer.nmax, 101);
    ASSERT_EQ(layer.n, 100);
    for (int i = 0; i < 100; i++) {
        const gnsstime_t want = file.times[file.times.size() - 100 + static_cast<size_t>(i)];
        const gnsstime_t got = getsol(&layer, i)->time;
        EXPECT_NEAR(gnsstime_diff(got, want), 0.0, 1e-6) << "solution " << i;
    }
    EXPECT_EQ(plot->SolIndex[0], 99);

    QStringList dump = hexLines(sent);
    dump = dump.mid(dump.size() - 2047);
    EXPECT_EQ(plot->Console1->LineBuffer, dump);
}

TEST(PlotRealtime, FileInputIsReadInBoundedTicks) {
    const UofcSolution& fixture = uofcStaticSolution();
    if (fixture.solution.empty()) GTEST_SKIP() << "test data folder not found";
    const SolutionLines file = readSolutionLines(fixture.solution);
    vexal::testing::TempDir folder;
    // Five copies: more bytes than one tick takes.
    const std::string big = folder.file("big.pos");
    {
        std::ofstream out(big, std::ios::binary);
        for (int i = 0; i < 5; i++) out.write(file.text.constData(), file.text.size());
    }
    const int total = static_cast<int>(file.times.size()) * 5;
    ASSERT_GT(file.text.size() * 5, 1024 * 1024);

    auto plot = makePlot(folder);
    plot->RtBuffSize = total + 10;
    plot->ConnectPath(QString::fromStdString("file://" + big), 0);
    EXPECT_EQ(plot->StrPaths[0][2], QString::fromStdString(big));
    plot->Connect();
    ASSERT_EQ(plot->ConnectState, 1);
    plot->TimerTimer();
    const int first = plot->SolData[0].n;
    EXPECT_GT(first, 0);
    EXPECT_LT(first, total);
    EXPECT_EQ(plot->StrStatus1->styleSheet(), "QLabel {color: rgb(0,255,0);}");
    tickUntil(*plot, [&] { return plot->SolData[0].n >= total; });
    ASSERT_EQ(plot->SolData[0].n, total);
    EXPECT_NEAR(gnsstime_diff(getsol(&plot->SolData[0], total - 1)->time, file.times.back()), 0.0, 1e-6);
    plot->Disconnect();
    EXPECT_EQ(plot->ConnectState, 0);
}

TEST(PlotRealtime, ConnectErrorsAndSecretsInTheTrace) {
    vexal::testing::TempDir folder;
    auto plot = makePlot(folder);
    {
        // No input opened: an error message, no connection.
        plot->ConnectPath("file:///no/such/folder/x.pos", 0);
        plot->Connect();
        EXPECT_EQ(plot->ConnectState, 0);
        EXPECT_EQ(plot->Message1->text(), "connect error: /no/such/folder/x.pos");
        EXPECT_FALSE(plot->windowTitle().startsWith("CONNECT"));
        plot->ConnectPath("udp://127.0.0.1:1", 0);
        EXPECT_EQ(plot->RtStream[0], 0);
    }
    {
        // A connected window that is destroyed closes its stream.
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        const std::string trace = folder.file("t.trace");
        trace_open_file(trace.c_str());
        trace_set_level(3);
        auto connected = makePlot(folder);
        connected->ConnectPath(QStringLiteral("ntrip://user:s3cret@127.0.0.1:%1/MNT").arg(server.serverPort()), 0);
        connected->Connect();
        EXPECT_EQ(connected->ConnectState, 1);
        EXPECT_EQ(connected->windowTitle(), QStringLiteral("CONNECT 127.0.0.1:%1/MNT ").arg(server.serverPort()));
        QTcpSocket* peer = nullptr;
        plot_test::waitFor([&] {
            connected->TimerTimer();
            if (!peer && server.hasPendingConnections()) peer = server.nextPendingConnection();
            return peer && peer->bytesAvailable() > 0;
        }, 30000);
        ASSERT_NE(peer, nullptr);
        connected.reset();
        EXPECT_TRUE(plot_test::waitFor([&] {
            peer->readAll();
            return peer->state() == QAbstractSocket::UnconnectedState;
        }, 30000));
        trace_set_level(0);
        trace_close_file();
        std::ifstream in(trace);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().find("ConnectPath: path=ntrip://user:****@127.0.0.1:"), std::string::npos);
        EXPECT_EQ(text.str().find("s3cret"), std::string::npos);
    }
}

// The first `count` solution lines of a file (with the header lines before
// them) and their times.
SolutionLines firstSolutions(const SolutionLines& file, size_t count) {
    SolutionLines out;
    for (const QByteArray& line : file.text.split('\n')) {
        if (out.times.size() == count) break;
        if (line.isEmpty()) continue;
        out.text += line + '\n';
        if (line[0] != '%') out.times.push_back(file.times[out.times.size()]);
    }
    return out;
}

void expectTimes(plotsolbuf_t& layer, const std::vector<gnsstime_t>& times) {
    ASSERT_EQ(layer.n, static_cast<int>(times.size()));
    for (int i = 0; i < layer.n; i++) {
        EXPECT_NEAR(gnsstime_diff(getsol(&layer, i)->time, times[static_cast<size_t>(i)]), 0.0, 1e-6) << i;
    }
}

// Holds a peer's handler until the test releases it (30 s at most).
void waitRelease(nettest::PeerConn& conn, const std::atomic<bool>& released) {
    for (int i = 0; i < 3000 && !released.load(); i++) conn.read_for(10);
}

// An NTRIP caster of the test on 127.0.0.1: the status label runs through
// every colour of the stream states (closed, waiting for the caster's reply,
// connected, error once the caster hangs up, gray after Disconnect), the
// solutions arrive, a dropped file is ignored while connected, and the
// password is neither traced nor printed.
TEST(PlotRealtime, NtripCasterInputShowsEveryStreamStateAndHidesThePassword) {
    const UofcSolution& fixture = uofcStaticSolution();
    if (fixture.solution.empty()) GTEST_SKIP() << "test data folder not found";
    const SolutionLines lines = firstSolutions(readSolutionLines(fixture.solution), 30);
    ASSERT_EQ(lines.times.size(), 30u);

    std::atomic<bool> answer{false}, hangUp{false};
    nettest::Peer caster([&](nettest::PeerConn& conn) {
        conn.read_head();
        waitRelease(conn, answer);
        conn.send("ICY 200 OK\r\n" + lines.text.toStdString());
        waitRelease(conn, hangUp);
    });
    // Released when the test ends early, so the caster's thread ends.
    struct Release {
        std::atomic<bool>&a, &b;
        ~Release() { a = b = true; }
    } release{answer, hangUp};
    const QString address = QStringLiteral("127.0.0.1:%1").arg(caster.port());

    vexal::testing::TempDir folder;
    auto plot = makePlot(folder);
    plot_test::SignalLog log(plot.get());
    TraceCapture trace(3);
    testing::internal::CaptureStderr();
    plot->ConnectPath("ntrip://user:s3cret@" + address + "/MNT", 0);
    plot->ConnectPath("ntrip://user:s3cret@127.0.0.1:badport/MNT", 1);  // cannot be opened
    plot->Connect();
    ASSERT_EQ(plot->ConnectState, 1);
    EXPECT_EQ(plot->Message1->text(), "connect error: 127.0.0.1:badport/MNT");
    EXPECT_EQ(plot->windowTitle(), "CONNECT " + address + "/MNT 127.0.0.1:badport/MNT");
    for (QAction* a : {plot->MenuShowTrack, plot->MenuFixHoriz, plot->MenuFixVert}) {
        EXPECT_TRUE(a->isChecked()) << a->objectName().toStdString();
    }
    EXPECT_TRUE(plot->BtnShowTrack->isChecked() && plot->BtnFixHoriz->isChecked());

    QStringList colours;
    const auto tick = [&] {
        plot->TimerTimer();
        const QString style = plot->StrStatus1->styleSheet();
        if (colours.isEmpty() || colours.last() != style) colours << style;
    };
    const auto tickUntilColour = [&](const QString& rgb) {
        return plot_test::waitFor([&] {
            tick();
            return colours.last().contains(rgb);
        }, 30000);
    };
    EXPECT_TRUE(tickUntilColour("rgb(0,170,255)")) << colours.join(" ").toStdString();
    answer = true;
    ASSERT_TRUE(plot_test::waitFor([&] {
        tick();
        return plot->SolData[0].n == 30;
    }, 30000));
    expectTimes(plot->SolData[0], lines.times);
    EXPECT_EQ(plot->SolIndex[0], 29);
    // The connection text and the status labels are in view, the animation
    // controls are not.
    // Input 2 was not opened: its stream's message is shown too.
    EXPECT_EQ(plot->ConnectMsg->text().toStdString(), "(1) 127.0.0.1 (2) port error: badport ");
    for (QWidget* w : {static_cast<QWidget*>(plot->ConnectMsg), static_cast<QWidget*>(plot->StrStatus1),
                       static_cast<QWidget*>(plot->StrStatus2)}) {
        EXPECT_TRUE(w->isVisibleTo(plot.get())) << w->objectName().toStdString();
    }
    EXPECT_FALSE(plot->BtnAnimate->isVisibleTo(plot.get()));
    EXPECT_FALSE(plot->TimeScroll->isVisibleTo(plot.get()));
    EXPECT_EQ(plot->StrStatus1->text(), QString(QChar(0x25A0)));  // something to take the colour
    for (QAction* a : {plot->MenuOpenSol1, plot->MenuOpenSol2, plot->MenuOpenObs, plot->MenuReload, plot->MenuPort,
                       plot->MenuConnect}) {
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    }
    EXPECT_EQ(caster.received(0).rfind("GET /MNT HTTP/1.0\r\n", 0), 0u) << caster.received(0);

    log.clear();
    EXPECT_TRUE(plot_test::dropFiles(*plot, {QString::fromStdString(fixture.solution)}));
    EXPECT_TRUE(plot->SolFiles[0].isEmpty());
    EXPECT_EQ(plot->SolData[0].n, 30);
    EXPECT_EQ(log.count("LoadingStarted"), 0);

    hangUp = true;
    EXPECT_TRUE(tickUntilColour("rgb(255,0,0)")) << colours.join(" ").toStdString();
    EXPECT_EQ(plot->ConnectState, 1);  // the stream reconnects by itself later
    plot->Disconnect();
    colours << plot->StrStatus1->styleSheet();
    EXPECT_EQ(colours, (QStringList{"QLabel {color: rgb(160,160,164);}", "QLabel {color: rgb(0,170,255);}",
                                    "QLabel {color: rgb(0,255,0);}", "QLabel {color: rgb(255,0,0);}",
                                    "QLabel {color: gray;}"}));
    EXPECT_EQ(plot->windowTitle(), "DISCONNECT " + address + "/MNT 127.0.0.1:badport/MNT");
    EXPECT_TRUE(plot->ConnectMsg->text().isEmpty());
    EXPECT_FALSE(plot->StrStatus1->isVisibleTo(plot.get()));
    EXPECT_TRUE(plot->BtnAnimate->isVisibleTo(plot.get()));

    const std::string printed = testing::internal::GetCapturedStderr();
    const std::string traced = trace.text();
    EXPECT_NE(printed.find("stream open error: ch=2 type=7 path=user:****@127.0.0.1:badport/MNT"), std::string::npos)
        << printed;
    EXPECT_NE(traced.find("ConnectPath: path=ntrip://user:****@" + address.toStdString() + "/MNT ch=0"),
              std::string::npos);
    EXPECT_EQ(printed.find("s3cret"), std::string::npos) << printed;
    EXPECT_EQ(traced.find("s3cret"), std::string::npos);
}

// A serial port (one end of a pty pair): the enabled start command reaches
// the peer on Connect, the peer's solution lines become solutions, the
// enabled stop command reaches it on Disconnect.
TEST(PlotRealtime, SerialInputSendsItsCommandsAndReadsThePeersLines) {
    const UofcSolution& fixture = uofcStaticSolution();
    if (fixture.solution.empty()) GTEST_SKIP() << "test data folder not found";
    const SolutionLines lines = firstSolutions(readSolutionLines(fixture.solution), 12);
    const struct {
        int startEnabled;
        std::string peerSees;  // everything the peer received, after Disconnect
    } cases[] = {
        {1, "START\r\nSTOP\r\n"},
        {0, "STOP\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.startEnabled);
        vexal::testing::TempDir folder;
        const std::string a = folder.file("ttyA"), b = folder.file("ttyB");
        streamtest::PtyPair pair(a, b);
        pair.start();
        streamtest::Peer peer(b);

        auto plot = makePlot(folder);
        const QString path = QString::fromStdString(a) + ":115200:8:n:1:off";
        plot->ConnectPath("serial://" + path, 0);
        EXPECT_EQ(plot->RtStream[0], 1);
        EXPECT_EQ(plot->StrPaths[0][0], path);
        plot->StrCmds[0][0] = "START\r\n";
        plot->StrCmds[0][1] = "STOP\r\n";
        plot->StrCmdEna[0][0] = c.startEnabled;
        plot->StrCmdEna[0][1] = 1;
        plot->Connect();
        ASSERT_EQ(plot->ConnectState, 1);
        std::string seen = c.startEnabled ? streamtest::read_peer(peer, 7) : std::string();
        EXPECT_EQ(seen, c.startEnabled ? "START\r\n" : "");

        // A line at a time: the pty holds a few KiB until the window reads.
        for (const QByteArray& line : lines.text.split('\n')) {
            if (!line.isEmpty()) peer.write_all(line.toStdString() + "\n");
            plot->TimerTimer();
        }
        tickUntil(*plot, [&] { return plot->SolData[0].n == 12; });
        expectTimes(plot->SolData[0], lines.times);
        EXPECT_EQ(plot->StrStatus1->styleSheet(), "QLabel {color: rgb(0,255,0);}");

        plot->Disconnect();
        seen += streamtest::read_peer(peer, 6);
        EXPECT_EQ(seen, c.peerSees);
    }
}

// Stream paths given on the window's command line are connected when it is
// first shown; option 1 wins over option p, option 2 feeds input 2.
TEST(PlotRealtime, StartUpStreamPathsOpenTheInputs) {
    nettest::Peer a([](nettest::PeerConn& conn) { conn.hold(); });
    nettest::Peer b([](nettest::PeerConn& conn) { conn.hold(); });
    const QString pathA = QStringLiteral("tcpcli://127.0.0.1:%1").arg(a.port());
    const QString pathB = QStringLiteral("tcpcli://127.0.0.1:%1").arg(b.port());
    const QString nameB = QStringLiteral("127.0.0.1:%1").arg(b.port());
    const struct {
        QStringList args;
        int input;  // the input connected to b
        QString title;
    } cases[] = {
        {{"-p", pathB}, 0, "CONNECT " + nameB + " "},
        {{"-p", pathA, "-1", pathB}, 0, "CONNECT " + nameB + " "},
        {{"--path", pathA, "-1", pathB, "-t", "Rover"}, 0, "Rover"},
        {{"-2", pathB}, 1, "CONNECT  " + nameB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const int before = b.connections();
        vexal::testing::TempDir folder;
        auto plot = makePlot(folder);
        plot->CommandLine = QStringList{"plot"} + c.args;
        plot->show();
        ASSERT_EQ(plot->ConnectState, 1);
        EXPECT_EQ(plot->RtStream[c.input], 4);
        EXPECT_EQ(plot->RtStream[1 - c.input], 0);
        EXPECT_EQ(plot->StrPaths[c.input][1], nameB);
        EXPECT_EQ(plot->windowTitle(), c.title);
        EXPECT_EQ(plot->BtnSol1->isChecked(), c.input == 0);
        EXPECT_EQ(plot->BtnSol2->isChecked(), c.input == 1);
        EXPECT_TRUE(plot_test::waitFor([&] {
            plot->TimerTimer();
            return b.connections() > before;
        }, 30000));
        plot->close();
    }
    EXPECT_EQ(a.connections(), 0);
}

// The type comes from the text in front of "://", whatever the address or
// file name holds; the address goes to the input's slot of that type.
TEST(PlotRealtime, ConnectPathTakesTheTypeFromTheScheme) {
    const struct {
        QString path;
        int type;
        int slot;
        QString stored;
    } cases[] = {
        {"tcpcli://127.0.0.1:2101", 4, 1, "127.0.0.1:2101"},
        {"tcpsvr://:2102", 3, 1, ":2102"},
        {"ntrip://u:p@127.0.0.1:2101/MNT", 7, 1, "u:p@127.0.0.1:2101/MNT"},
        {"serial://ttyUSB0:115200:8:n:1:off", 1, 0, "ttyUSB0:115200:8:n:1:off"},
        {"file:///data/serial/tcpcli.pos", 2, 2, "/data/serial/tcpcli.pos"},
        {"udp://127.0.0.1:1", 0, 1, ""},
        {"udp://127.0.0.1:1/ntrip", 0, 1, ""},
        {"ttyUSB0:115200", 0, 0, ""},
    };
    vexal::testing::TempDir folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        auto plot = makePlot(folder);
        plot->ConnectPath(c.path, 0);
        EXPECT_EQ(plot->RtStream[0], c.type);
        for (int slot = 0; slot < 3; slot++) {
            EXPECT_EQ(plot->StrPaths[0][slot].toStdString(), slot == c.slot ? c.stored.toStdString() : "") << slot;
        }
    }
}

// A password may hold "/", "@" or "::" (the stream takes the credentials up
// to the last "@"): titles, messages, the trace and standard error show
// none of it.
TEST(PlotRealtime, PasswordsStayOutOfTitlesTracesAndStandardError) {
    const struct {
        QString path;
        QString title;    // after Connect; empty: the input is not opened
        QString message;  // Message1 after Connect, when not opened
    } cases[] = {
        {"ntrip://user:Qx7/Zr9@127.0.0.1:2101/MNT", "CONNECT 127.0.0.1:2101/MNT ", ""},
        {"ntrip://user:Qx7@Zr9@127.0.0.1:2101/MNT", "CONNECT 127.0.0.1:2101/MNT ", ""},
        {"ntrip://user:Qx7/:Zr9@127.0.0.1:2101/MNT", "CONNECT 127.0.0.1:2101/MNT ", ""},
        {"tcpcli://user:Qx7::Zr9@127.0.0.1:2101", "CONNECT 127.0.0.1:2101 ", ""},
        {"ntrip://user:Qx7/Zr9@127.0.0.1:badport/MNT", "", "connect error: 127.0.0.1:badport/MNT"},
    };
    vexal::testing::TempDir folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        auto plot = makePlot(folder);
        TraceCapture trace(3);
        testing::internal::CaptureStderr();
        plot->ConnectPath(c.path, 0);
        plot->Connect();
        const std::string printed = testing::internal::GetCapturedStderr();
        const std::string traced = trace.text();
        EXPECT_EQ(plot->ConnectState, c.title.isEmpty() ? 0 : 1);
        if (!c.title.isEmpty()) EXPECT_EQ(plot->windowTitle().toStdString(), c.title.toStdString());
        if (!c.message.isEmpty()) EXPECT_EQ(plot->Message1->text().toStdString(), c.message.toStdString());
        for (const std::string& text : {plot->windowTitle().toStdString(), plot->Message1->text().toStdString(),
                                        printed, traced}) {
            EXPECT_EQ(text.find("Qx7"), std::string::npos) << text;
            EXPECT_EQ(text.find("Zr9"), std::string::npos) << text;
        }
        EXPECT_NE(traced.find("ConnectPath: path="), std::string::npos);
    }
}

// With no stream connected the timer steps the current layer (or the
// observation epochs) by AnimCycle and stops on the last epoch.
TEST(PlotRealtime, AnimationStepsWhenNotConnected) {
    const struct {
        const char* name;
        int plotType;
        int layer;  // 0, 1, or -1 for the observation epochs
        int epochs;
        int cycle;
        bool animate;
        std::vector<int> indexes;  // after each tick
    } cases[] = {
        {"layer 1 by 10", 0, 0, 25, 10, true, {10, 20, 24, 24}},
        {"layer 2 by 1 (cycle 0)", 1, 1, 3, 0, true, {1, 2, 2}},
        {"not animating", 0, 0, 25, 10, false, {0, 0}},
        {"observation epochs by 3", 6, -1, 5, 3, true, {3, 4, 4}},
    };
    vexal::testing::TempDir folder;
    const gnsstime_t start = plot_test::gpst(2007, 11, 20, 12, 0, 0.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto plot = plot_test::sizedPlot(folder, 400, 300);
        plot_test::setOriginN1(*plot);
        if (c.layer >= 0) {
            std::vector<plot_test::LocalSolution> sols;
            for (int i = 0; i < c.epochs; i++) sols.push_back({static_cast<double>(i), 0.1 * i, 0.0, 0.0, 1});
            plot_test::setLayer(*plot, c.layer, start, sols);
            plot->BtnSol1->setChecked(c.layer == 0);
        } else {
            std::vector<satobs_t> records(static_cast<size_t>(c.epochs));
            for (int i = 0; i < c.epochs; i++) {
                records[static_cast<size_t>(i)].time = gnsstime_add(start, i);
                records[static_cast<size_t>(i)].sat = 1;
                records[static_cast<size_t>(i)].P[0] = 2.2e7;
            }
            plot_test::setObservationRecords(*plot, records, std::vector<double>(records.size(), 1.0),
                                             std::vector<double>(records.size(), 0.5));
        }
        plot_test::preparePlot(*plot, c.plotType, 400, 300);
        plot->AnimCycle = c.cycle;
        plot->BtnAnimate->setChecked(c.animate);
        const int last = c.epochs - 1;
        for (int index : c.indexes) {
            plot->TimerTimer();
            EXPECT_EQ(c.layer >= 0 ? plot->SolIndex[c.layer] : plot->ObsIndex, index);
            EXPECT_EQ(plot->BtnAnimate->isChecked(), c.animate && index < last);
        }
    }
}

}  // namespace
