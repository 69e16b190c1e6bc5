// NTRIP caster throughput over loopback: one NTRIP server stream sends to the
// caster's sources side, the bytes read there are written to the clients side
// for their mount point, and 8 NTRIP client streams read them; everything is
// polled from one thread. Reported: bytes per second received by each
// client. For comparison the same fan-out through a plain TCP server stream
// to 8 TCP client streams. A lost connection or a client that received other
// amounts than the others stops the benchmark with an error.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "stream/stream.h"
#include "stream_bench_support.h"

namespace {

constexpr size_t CHUNK = 1u << 20;  // bytes each client receives per iteration
constexpr int CLIENTS = 8;

struct OwnedStream {
    bytestream_t s;
    bool probe_seen = false;
    OwnedStream() { strinit(&s); }
    ~OwnedStream() { strclose(&s); }
};

using streambench::listening_port;
using streambench::message;

// Polls `step` until it holds, at most about 500000 times.
template <class Step>
bool pump(Step step) {
    for (int i = 0; i < 500000; i++) {
        if (step()) return true;
    }
    return false;
}

// One fan-out: `source` is written in pieces; `relay` (may be null) moves
// what arrived to the writing side; the clients drain what reached them.
class FanOut {
public:
    FanOut(bytestream_t* source, bytestream_t* reading_side, bytestream_t* writing_side,
           std::vector<std::unique_ptr<OwnedStream>>* clients)
        : source_(source), reading_(reading_side), writing_(writing_side), clients_(clients) {}

    // Moves CHUNK bytes to every client; false (with the reason in failure())
    // when one of them stops receiving.
    bool run(int piece) {
        std::vector<uint8_t> data(static_cast<size_t>(piece), 0x5a);
        const int burst = 65536 / piece;
        std::vector<size_t> received(clients_->size(), 0);
        size_t sent = 0;
        for (int idle = 0; idle < 1000000; idle++) {
            for (int k = 0; k < burst && sent < CHUNK; k++) {
                if (strwrite(source_, data.data(), piece) != piece) break;
                sent += static_cast<size_t>(piece);
            }
            relay();
            bool all = true;
            for (size_t c = 0; c < clients_->size(); c++) {
                int n;
                while ((n = strread(&(*clients_)[c]->s, in_, sizeof(in_))) > 0) {
                    received[c] += static_cast<size_t>(n);
                    idle = 0;
                }
                if (received[c] < CHUNK) all = false;
            }
            if (all) break;
        }
        failure_.clear();
        for (size_t c = 0; c < received.size(); c++) {
            if (received[c] != CHUNK) {
                failure_ = "client " + std::to_string(c) + " received " + std::to_string(received[c]) + " of " +
                           std::to_string(CHUNK) + " bytes: " + message(&(*clients_)[c]->s);
            }
        }
        return failure_.empty();
    }
    const std::string& failure() const { return failure_; }

private:
    // The caster's own loop: bytes read from the sources side go to the
    // clients side for the mount point they came from.
    void relay() {
        if (!reading_) {
            strread(source_, in_, 1);  // lets a TCP server send what it keeps
            return;
        }
        strread(source_, in_, 1);   // lets the NTRIP server stream send what it keeps
        strread(writing_, in_, 1);  // lets the caster send what it keeps for its clients
        for (;;) {
            if (held_ == 0) {
                const int n = strread(reading_, held_bytes_, sizeof(held_bytes_));
                if (n <= 0) return;
                held_ = n;
                char mntpnt[STR_FIELD_LEN];
                strgetmntpnt(reading_, mntpnt);
                strsetmntpnt(writing_, mntpnt);
            }
            if (strwrite(writing_, held_bytes_, held_) != held_) return;  // clients busy: next round
            held_ = 0;
        }
    }

    bytestream_t* source_;
    bytestream_t* reading_;
    bytestream_t* writing_;
    std::vector<std::unique_ptr<OwnedStream>>* clients_;
    uint8_t in_[65536];
    uint8_t held_bytes_[32768];
    int held_ = 0;
    std::string failure_;
};

// The timed loop: CHUNK bytes to every client per iteration, in source
// writes of state.range(0) bytes; bytes per second are those of one client.
bool measure(benchmark::State& state, FanOut& fan) {
    size_t moved = 0;
    for (auto _ : state) {
        if (!fan.run(static_cast<int>(state.range(0)))) {
            state.SkipWithError(fan.failure().c_str());
            return false;
        }
        moved += CHUNK;
    }
    state.SetBytesProcessed(static_cast<int64_t>(moved));
    state.counters["clients"] = CLIENTS;
    return true;
}

void BM_CasterToEightClients(benchmark::State& state) {
    OwnedStream sources, clients_side, server;
    stropen(&sources.s, STR_NTRIPCAS_S, STR_MODE_RW, ":0/:STR;MNT;bench");
    stropen(&clients_side.s, STR_NTRIPCAS_C, STR_MODE_RW, "user:pw@:0/:STR;MNT;bench");
    const std::string at_clients = "user:pw@127.0.0.1:" + std::to_string(listening_port(&clients_side.s)) + "/MNT";
    std::vector<std::unique_ptr<OwnedStream>> clients;
    uint8_t buffer[4096];
    for (int i = 0; i < CLIENTS; i++) {
        clients.push_back(std::make_unique<OwnedStream>());
        stropen(&clients.back()->s, STR_NTRIPCLI, STR_MODE_R, at_clients.c_str());
    }
    const bool clients_on = pump([&] {
        strread(&clients_side.s, buffer, sizeof(buffer));
        for (auto& c : clients) strread(&c->s, buffer, sizeof(buffer));
        for (auto& c : clients) {
            if (message(&c->s) != "127.0.0.1/MNT") return false;
        }
        return true;
    });
    const std::string at_sources = "127.0.0.1:" + std::to_string(listening_port(&sources.s)) + "/MNT";
    stropen(&server.s, STR_NTRIPSVR, STR_MODE_RW, at_sources.c_str());  // reads flush what it keeps
    // One byte offered until the server stream is on, then relayed to every
    // client, before the measured transfers.
    const uint8_t probe = 0;
    bool probed = false;
    int relayed = 0;
    const bool server_on = clients_on && pump([&] {
        if (!probed) probed = strwrite(&server.s, &probe, 1) == 1;
        if (relayed == 0 && strread(&sources.s, buffer, sizeof(buffer)) == 1) {
            strsetmntpnt(&clients_side.s, "MNT");
            relayed = strwrite(&clients_side.s, &probe, 1);
        }
        if (relayed == 0) return false;
        for (auto& c : clients) {
            if (strread(&c->s, buffer, sizeof(buffer)) != 1 && !c->probe_seen) return false;
            c->probe_seen = true;
        }
        return true;
    });
    if (!server_on) {
        state.SkipWithError(("caster connections not made: server '" + message(&server.s) + "', client '" +
                             message(&clients[0]->s) + "'")
                                .c_str());
        return;
    }
    FanOut fan(&server.s, &sources.s, &clients_side.s, &clients);
    if (!measure(state, fan)) return;
    for (auto& c : clients) {
        if (message(&c->s) != "127.0.0.1/MNT") state.SkipWithError(("client lost: " + message(&c->s)).c_str());
    }
}
BENCHMARK(BM_CasterToEightClients)->Arg(4096)->Arg(32768)->UseRealTime();

void BM_TcpServerToEightClients(benchmark::State& state) {
    OwnedStream server;
    stropen(&server.s, STR_TCPSVR, STR_MODE_RW, ":0");
    const std::string at = "127.0.0.1:" + std::to_string(listening_port(&server.s));
    std::vector<std::unique_ptr<OwnedStream>> clients;
    uint8_t buffer[16];
    for (int i = 0; i < CLIENTS; i++) {
        clients.push_back(std::make_unique<OwnedStream>());
        stropen(&clients.back()->s, STR_TCPCLI, STR_MODE_RW, at.c_str());
    }
    const bool on = pump([&] {
        strread(&server.s, buffer, sizeof(buffer));
        for (auto& c : clients) strread(&c->s, buffer, sizeof(buffer));
        return message(&server.s) == "8 clients";
    });
    if (!on) {
        state.SkipWithError("no connections");
        return;
    }
    FanOut fan(&server.s, nullptr, nullptr, &clients);
    measure(state, fan);
}
BENCHMARK(BM_TcpServerToEightClients)->Arg(4096)->Arg(32768)->UseRealTime();

}  // namespace
