// Real-time inputs of the plot window: the stream monitor console, a TCP
// client input fed by a server of the test, a file input read in bounded
// ticks, connection errors and passwords kept out of the trace.
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/trace.h"
#include "dialogs/console.h"
#include "plot_test_support.h"
#include "plot_window_support.h"
#include "solution/solution_in.h"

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

    solbuf_t& layer = plot->SolData[0];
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

}  // namespace
