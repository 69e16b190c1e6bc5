// HTTP head readers and the chunked decoder: tables of heads and bodies,
// each also fed in pieces (the readers with the previous length, the decoder
// resumed), which must give the same result as one call.
#include "stream/http_parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Header {
    std::string name;  // "<none>" for a continuation line
    std::string value;
};

std::string piece(const char* p, size_t n) { return p ? std::string(p, n) : std::string("<none>"); }

std::vector<Header> headers_of(const httpheader_t* h, size_t n) {
    std::vector<Header> out;
    for (size_t i = 0; i < n; i++) out.push_back({piece(h[i].name, h[i].name_len), piece(h[i].value, h[i].value_len)});
    return out;
}

bool operator==(const Header& a, const Header& b) { return a.name == b.name && a.value == b.value; }
std::ostream& operator<<(std::ostream& os, const Header& h) { return os << h.name << "=" << h.value; }

// What one reader call gives.
struct Parsed {
    int result = 0;
    std::string method, target, reason;
    int minor = -1, status = 0;
    std::vector<Header> headers;
};

enum class Kind { Request, Response, Block };

Parsed parse(Kind kind, const std::string& buf, size_t capacity, size_t last_len) {
    Parsed p;
    std::vector<httpheader_t> h(capacity + 1);
    size_t n = capacity;
    if (kind == Kind::Request) {
        const char *m = nullptr, *t = nullptr;
        size_t ml = 0, tl = 0;
        p.result = http_parse_request_head(buf.data(), buf.size(), &m, &ml, &t, &tl, &p.minor, h.data(), &n,
                                           last_len);
        if (p.result > 0) {
            p.method.assign(m, ml);
            p.target.assign(t, tl);
        }
    } else if (kind == Kind::Response) {
        const char* r = nullptr;
        size_t rl = 0;
        p.result = http_parse_response_head(buf.data(), buf.size(), &p.minor, &p.status, &r, &rl, h.data(), &n,
                                            last_len);
        if (p.result > 0) p.reason.assign(r, rl);
    } else {
        p.result = http_parse_header_block(buf.data(), buf.size(), h.data(), &n, last_len);
    }
    if (p.result > 0) p.headers = headers_of(h.data(), n);
    return p;
}

// The same message fed byte by byte, each call told the previous length;
// the result of the last call.
Parsed parse_bytewise(Kind kind, const std::string& buf, size_t capacity) {
    Parsed p = parse(kind, "", capacity, 0);
    for (size_t len = 1; len <= buf.size(); len++) {
        p = parse(kind, buf.substr(0, len), capacity, len - 1);
        if (p.result != -2) break;
    }
    return p;
}

std::string many_headers(int n) {
    std::string text;
    for (int i = 0; i < n; i++) text += "H" + std::to_string(i) + ": v\r\n";
    return text;
}

struct HeadCase {
    const char* what;
    Kind kind;
    std::string buf;
    size_t capacity;
    int result;  // > 0: the whole buffer is the head (result = its length)
    std::string method_or_reason, target;
    int minor, status;
    std::vector<Header> headers;
};

const int WHOLE = 1;  // marks a case whose head is the whole buffer

std::vector<HeadCase> head_cases() {
    const std::vector<Header> host = {{"Host", "caster"}};
    return {
        {"request with one header", Kind::Request, "GET /MNT HTTP/1.1\r\nHost: caster\r\n\r\n", 32, WHOLE, "GET",
         "/MNT", 1, 0, host},
        {"request without its empty line", Kind::Request, "GET /MNT HTTP/1.1\r\nHost: caster\r\n", 32, -2},
        {"two spaces between method and target", Kind::Request, "GET  /MNT  HTTP/1.0\r\n\r\n", 32, WHOLE, "GET",
         "/MNT", 0, 0, {}},
        {"one empty line before the request", Kind::Request, "\r\nGET / HTTP/1.0\r\n\r\n", 32, WHOLE, "GET", "/",
         0, 0, {}},
        {"bare line feeds", Kind::Request, "GET /a HTTP/1.1\nA: b\n\n", 32, WHOLE, "GET", "/a", 1, 0,
         {{"A", "b"}}},
        {"continuation line and trimmed values", Kind::Request,
         "GET / HTTP/1.0\r\nA:  b \t\r\n \tc d\r\nE:\r\n\r\n", 32, WHOLE, "GET", "/", 0, 0,
         {{"A", "b"}, {"<none>", "c d"}, {"E", ""}}},
        {"values take tabs and high bytes", Kind::Request, "GET /\xc3\xa9 HTTP/1.0\r\nA: x\ty\xff\r\n\r\n", 32,
         WHOLE, "GET", "/\xc3\xa9", 0, 0, {{"A", "x\ty\xff"}}},
        {"32 headers fill a capacity of 32", Kind::Request, "GET / HTTP/1.0\r\n" + many_headers(32) + "\r\n", 32,
         WHOLE, "GET", "/", 0, 0, {}},
        {"33rd header over a capacity of 32", Kind::Request, "GET / HTTP/1.0\r\n" + many_headers(33) + "\r\n", 32,
         -1},
        {"header line without colon", Kind::Request, "GET / HTTP/1.1\r\nHost caster\r\n\r\n", 32, -1},
        {"empty header name", Kind::Request, "GET / HTTP/1.1\r\n: v\r\n\r\n", 32, -1},
        {"first header line starts with a blank", Kind::Request, "GET / HTTP/1.1\r\n A: b\r\n\r\n", 32, -1},
        {"control byte in a value", Kind::Request, "GET / HTTP/1.1\r\nA: b\x7f\r\n\r\n", 32, -1},
        {"CR not followed by LF in a header", Kind::Request, "GET / HTTP/1.1\r\nA: b\rc\r\n\r\n", 32, -1},
        {"method with a separator", Kind::Request, "G@T / HTTP/1.0\r\n\r\n", 32, -1},
        {"empty method", Kind::Request, " / HTTP/1.0\r\n\r\n", 32, -1},
        {"control byte in the target", Kind::Request, "GET /a\x01 HTTP/1.0\r\n\r\n", 32, -1},
        {"version 2.0", Kind::Request, "GET / HTTP/2.0\r\n\r\n", 32, -1},
        {"minor version not a digit", Kind::Request, "GET / HTTP/1.x\r\n\r\n", 32, -1},
        {"text after the version", Kind::Request, "GET / HTTP/1.0 x\r\n\r\n", 32, -1},
        {"version cut short", Kind::Request, "GET / HTTP/1.1", 32, -2},
        {"empty buffer", Kind::Request, "", 32, -2},
        {"NTRIP 1 source line is no request", Kind::Request, "SOURCE pw MOUNTPOINT\r\n\r\n", 32, -1},

        {"status without reason", Kind::Response, "HTTP/1.0 200\r\n\r\n", 8, WHOLE, "", "", 0, 200, {}},
        {"status with reason and header", Kind::Response,
         "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", 8, WHOLE, "Not Found", "", 1, 404,
         {{"Content-Length", "0"}}},
        {"spaces before code and reason", Kind::Response, "HTTP/1.1  200   OK\r\n\r\n", 8, WHOLE, "OK", "", 1,
         200, {}},
        {"letters right after the code", Kind::Response, "HTTP/1.0 200OK\r\n\r\n", 8, -1},
        {"no space after the version", Kind::Response, "HTTP/1.1200 OK\r\n\r\n", 8, -1},
        {"code not three digits", Kind::Response, "HTTP/1.1 2x0 OK\r\n\r\n", 8, -1},
        {"code cut short", Kind::Response, "HTTP/1.1 20", 8, -2},
        {"ICY status line", Kind::Response, "ICY 200 OK\r\n\r\n", 8, -1},

        {"header block", Kind::Block, "A: 1\r\nB: 2\r\n\r\n", 8, WHOLE, "", "", -1, 0, {{"A", "1"}, {"B", "2"}}},
        {"empty header block", Kind::Block, "\r\n", 8, WHOLE, "", "", -1, 0, {}},
        {"header block without its end", Kind::Block, "A: 1\r\n", 8, -2},
        {"header block over capacity", Kind::Block, many_headers(3) + "\r\n", 2, -1},
    };
}

TEST(HttpHeads, Table) {
    for (const HeadCase& c : head_cases()) {
        SCOPED_TRACE(c.what);
        const Parsed p = parse(c.kind, c.buf, c.capacity, 0);
        if (c.result != WHOLE) {
            EXPECT_EQ(p.result, c.result);
            continue;
        }
        EXPECT_EQ(p.result, static_cast<int>(c.buf.size()));
        if (c.kind == Kind::Request) {
            EXPECT_EQ(p.method, c.method_or_reason);
            EXPECT_EQ(p.target, c.target);
        }
        if (c.kind == Kind::Response) {
            EXPECT_EQ(p.reason, c.method_or_reason);
            EXPECT_EQ(p.status, c.status);
        }
        if (c.kind != Kind::Block) {
            EXPECT_EQ(p.minor, c.minor);
        }
        if (c.buf.find("H31:") != std::string::npos) {
            EXPECT_EQ(p.headers.size(), 32u);
        } else {
            EXPECT_EQ(p.headers, c.headers);
        }
    }
}

TEST(HttpHeads, FedByteByByteOrInTwoPiecesGiveTheOneCallResult) {
    for (const HeadCase& c : head_cases()) {
        SCOPED_TRACE(c.what);
        const Parsed whole = parse(c.kind, c.buf, c.capacity, 0);
        const Parsed fed = parse_bytewise(c.kind, c.buf, c.capacity);
        EXPECT_EQ(fed.result, whole.result);
        EXPECT_EQ(fed.method, whole.method);
        EXPECT_EQ(fed.target, whole.target);
        EXPECT_EQ(fed.reason, whole.reason);
        EXPECT_EQ(fed.status, whole.status);
        EXPECT_EQ(fed.headers, whole.headers);
        // A complete head offered again after any earlier length.
        if (whole.result > 0) {
            for (size_t k = 1; k < c.buf.size(); k++) {
                EXPECT_EQ(parse(c.kind, c.buf, c.capacity, k).result, whole.result) << "previous length " << k;
            }
        }
    }
}

TEST(HttpHeads, BytesAfterTheHeadAreNotPartOfIt) {
    const std::string head = "GET /MNT HTTP/1.0\r\nA: b\r\n\r\n";
    EXPECT_EQ(parse(Kind::Request, head + "data\r\n\r\n", 4, 0).result, static_cast<int>(head.size()));
    EXPECT_EQ(parse(Kind::Request, head + "data", 4, head.size() - 1).result, static_cast<int>(head.size()));
}

// ---- chunked bodies ----

struct Decoded {
    ssize_t result = -2;
    std::string data;
    std::string after;  // the bytes after the body, as left behind the data
};

// Decodes `body` offered in pieces cut at `cuts`.
Decoded decode(const std::string& body, bool consume_trailer, const std::vector<size_t>& cuts = {}) {
    chunkdecoder_t d{};
    d.consume_trailer = consume_trailer;
    Decoded out;
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(body.size());
    for (size_t end : ends) {
        std::vector<char> buf(body.begin() + static_cast<std::ptrdiff_t>(from),
                              body.begin() + static_cast<std::ptrdiff_t>(end));
        size_t n = buf.size();
        out.result = http_decode_chunked(&d, buf.data(), &n);
        out.data.append(buf.data(), n);
        if (out.result >= 0) out.after.assign(buf.data() + n, static_cast<size_t>(out.result));
        from = end;
        if (out.result != -2) break;
    }
    if (out.result >= 0) {  // pieces not offered lie after the body as well
        out.after += body.substr(from);
        out.result += static_cast<ssize_t>(body.size() - from);
    }
    return out;
}

struct ChunkCase {
    const char* what;
    std::string body;
    bool consume;
    ssize_t result;
    std::string data;
    std::string after;
};

std::vector<ChunkCase> chunk_cases() {
    return {
        {"one chunk, trailer consumed", "4\r\nWiki\r\n0\r\n\r\n", true, 0, "Wiki", ""},
        {"one chunk, final line end left", "4\r\nWiki\r\n0\r\n\r\n", false, 2, "Wiki", "\r\n"},
        {"chunks with extension and upper-case size", "3;name=v\r\nabc\r\nA\r\n0123456789\r\n0\r\n\r\nnext", true,
         4, "abc0123456789", "next"},
        {"trailer lines consumed", "2\r\nhi\r\n0\r\nX-T: 1\r\nY: 2\r\n\r\nrest", true, 4, "hi", "rest"},
        {"trailer lines left", "2\r\nhi\r\n0\r\nX-T: 1\r\n\r\nrest", false, 14, "hi", "X-T: 1\r\n\r\nrest"},
        {"bare line feeds", "2\nhi\n0\n\n", true, 0, "hi", ""},
        {"16 size digits", "0000000000000004\r\nWiki\r\n0\r\n\r\n", true, 0, "Wiki", ""},
        {"17 size digits", "00000000000000004\r\nWiki\r\n0\r\n\r\n", true, -1, "", ""},
        {"no size digit", "x\r\nWiki\r\n", true, -1, "", ""},
        {"data longer than its size", "4\r\nWikiX\r\n0\r\n\r\n", true, -1, "Wiki", ""},
        {"body not ended", "4\r\nWiki\r\n", true, -2, "Wiki", ""},
    };
}

TEST(HttpChunked, Table) {
    for (const ChunkCase& c : chunk_cases()) {
        SCOPED_TRACE(c.what);
        const Decoded d = decode(c.body, c.consume);
        EXPECT_EQ(d.result, c.result);
        EXPECT_EQ(d.data, c.data);
        if (c.result >= 0) {
            EXPECT_EQ(d.after, c.after);
        }
    }
}

TEST(HttpChunked, CutAnywhereDecodesAsOneCall) {
    for (const ChunkCase& c : chunk_cases()) {
        SCOPED_TRACE(c.what);
        const Decoded whole = decode(c.body, c.consume);
        for (size_t k = 1; k < c.body.size(); k++) {
            const Decoded two = decode(c.body, c.consume, {k});
            EXPECT_EQ(two.result, whole.result) << "cut at " << k;
            EXPECT_EQ(two.data, whole.data) << "cut at " << k;
            if (whole.result >= 0) {
                EXPECT_EQ(two.after, whole.after) << "cut at " << k;
            }
        }
        std::vector<size_t> every;
        for (size_t k = 1; k < c.body.size(); k++) every.push_back(k);
        const Decoded bytes = decode(c.body, c.consume, every);
        EXPECT_EQ(bytes.result, whole.result);
        EXPECT_EQ(bytes.data, whole.data);
    }
}

TEST(HttpChunked, ReportsWhenInsideChunkData) {
    chunkdecoder_t d{};
    char buf[] = "8\r\nabc";
    size_t n = 6;
    EXPECT_EQ(http_decode_chunked(&d, buf, &n), -2);
    EXPECT_EQ(std::string(buf, n), "abc");
    EXPECT_TRUE(http_chunked_in_data(&d));
    EXPECT_EQ(d.bytes_left_in_chunk, 5u);
    char rest[] = "defgh\r\n";
    n = 7;
    EXPECT_EQ(http_decode_chunked(&d, rest, &n), -2);
    EXPECT_EQ(std::string(rest, n), "defgh");
    EXPECT_FALSE(http_chunked_in_data(&d));
}

}  // namespace
