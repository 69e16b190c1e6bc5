// Socket stream throughput over loopback: a TCP server stream writing to a
// TCP client stream, and the same bytes read through an NTRIP client stream,
// in 4 KiB and 32 KiB writes, both ends polled from one thread as the plot
// window polls its streams. A disconnect stops the benchmark with an error.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "stream/stream.h"
#include "stream_bench_support.h"

namespace {

constexpr size_t CHUNK = 1u << 20;  // bytes moved per iteration

using streambench::listening_port;
using streambench::message;

// Polls `reader` (and what `done` polls itself) until `done` holds, at
// most about 500000 times.
template <class Done>
bool pump(bytestream_t* reader, Done done) {
    uint8_t buffer[4096];
    for (int i = 0; i < 500000; i++) {
        if (done()) return true;
        strread(reader, buffer, sizeof(buffer));
    }
    return done();
}

// Moves CHUNK bytes per iteration from `server` to `reader`: each round the
// writer offers up to 64 KiB in writes of `piece` bytes (stopping at the
// first one refused because the reader is behind), then the reader drains
// what has arrived, as a timer-driven reader does.
void run_transfer(benchmark::State& state, bytestream_t* server, bytestream_t* reader, const char* connected) {
    const int piece = static_cast<int>(state.range(0));
    const int burst = 65536 / piece;
    std::vector<uint8_t> data(static_cast<size_t>(piece), 0x5a);
    std::vector<uint8_t> in(65536);
    size_t moved = 0;
    for (auto _ : state) {
        size_t sent = 0, received = 0;
        while (received < CHUNK) {
            for (int k = 0; k < burst && sent < CHUNK; k++) {
                if (strwrite(server, data.data(), piece) != piece) break;
                sent += static_cast<size_t>(piece);
            }
            if (sent >= CHUNK) strread(server, in.data(), 1);  // lets the server send what it keeps
            int n;
            while ((n = strread(reader, in.data(), static_cast<int>(in.size()))) > 0) received += static_cast<size_t>(n);
        }
        moved += received;
    }
    state.SetBytesProcessed(static_cast<int64_t>(moved));
    if (message(reader) != connected) state.SkipWithError(("reader disconnected: " + message(reader)).c_str());
}

void BM_TcpServerToClient(benchmark::State& state) {
    bytestream_t server, client;
    strinit(&server);
    strinit(&client);
    stropen(&server, STR_TCPSVR, STR_MODE_RW, ":0");
    const std::string path = "127.0.0.1:" + std::to_string(listening_port(&server));
    stropen(&client, STR_TCPCLI, STR_MODE_RW, path.c_str());
    uint8_t buffer[16];
    if (!pump(&client, [&] {
            strread(&server, buffer, sizeof(buffer));
            return message(&server) == "127.0.0.1" && message(&client) == "127.0.0.1";
        })) {
        state.SkipWithError("no connection");
    } else {
        run_transfer(state, &server, &client, "127.0.0.1");
    }
    strclose(&client);
    strclose(&server);
}
BENCHMARK(BM_TcpServerToClient)->Arg(4096)->Arg(32768)->UseRealTime();

// The TCP server stream plays the caster: it answers the request and then
// sends the data.
void BM_NtripClientRead(benchmark::State& state) {
    bytestream_t caster, client;
    strinit(&caster);
    strinit(&client);
    stropen(&caster, STR_TCPSVR, STR_MODE_RW, ":0");
    const std::string path = "127.0.0.1:" + std::to_string(listening_port(&caster)) + "/MNT";
    stropen(&client, STR_NTRIPCLI, STR_MODE_R, path.c_str());
    std::string request;
    uint8_t buffer[4096];
    const bool asked = pump(&client, [&] {
        const int n = strread(&caster, buffer, sizeof(buffer));
        if (n > 0) request.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
        return request.find("\r\n\r\n") != std::string::npos;
    });
    const char reply[] = "ICY 200 OK\r\n";
    if (!asked || strwrite(&caster, reinterpret_cast<const uint8_t*>(reply), sizeof(reply) - 1) !=
                      static_cast<int>(sizeof(reply) - 1) ||
        !pump(&client, [&] { return message(&client) == "127.0.0.1/MNT"; })) {
        state.SkipWithError("no NTRIP connection");
    } else {
        run_transfer(state, &caster, &client, "127.0.0.1/MNT");
    }
    strclose(&client);
    strclose(&caster);
}
BENCHMARK(BM_NtripClientRead)->Arg(4096)->Arg(32768)->UseRealTime();

}  // namespace
