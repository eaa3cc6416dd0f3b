// SPDX-License-Identifier: MIT
// zyn_bench: speed of libzyncipher beside Nettle, mbed TLS and Botan, in
// one run and one table.  Each row's implementations are timed in interleaved
// samples (the order rotating from sample to sample) and the median is
// kept, so that a slow phase of a noisy machine hits every column alike;
// the whole table is measured in several passes and each cell is the median
// over the passes, so that a slow spell spoils one pass, not the result.  "zyn_bench count ..." runs one operation a given number of
// times without timing, as the workload of scripts/count-instructions.sh.
//
//   zyn_bench [--passes P] [--samples N] [--min-ms T] [--filter TEXT]
//             [--sizes a,b,..]
//   zyn_bench list
//   zyn_bench count ID LIB BYTES REPS
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <sched.h>
#include <unistd.h>

#include "bench.hpp"

namespace zbench {
namespace {

struct OpDef {
    const char *id;
    const char *label;
    Algo algo;
    Mode mode;
    bool encrypt;
};

// Operations; each runs through the block interface ("ID"), the front end
// ("fe-ID") and, for counting, the front end with the key ("msg-ID") and
// the front end's block operations alone ("blk-ID").
const OpDef kOps[] = {
    {"aes128-cbc-enc", "AES-128-CBC enc", Algo::aes128, Mode::cbc, true},
    {"aes128-cbc-dec", "AES-128-CBC dec", Algo::aes128, Mode::cbc, false},
    {"aes192-cbc-enc", "AES-192-CBC enc", Algo::aes192, Mode::cbc, true},
    {"aes192-cbc-dec", "AES-192-CBC dec", Algo::aes192, Mode::cbc, false},
    {"aes256-cbc-enc", "AES-256-CBC enc", Algo::aes256, Mode::cbc, true},
    {"aes256-cbc-dec", "AES-256-CBC dec", Algo::aes256, Mode::cbc, false},
    {"aes128-ecb-enc", "AES-128-ECB enc", Algo::aes128, Mode::ecb, true},
    {"aes128-ecb-dec", "AES-128-ECB dec", Algo::aes128, Mode::ecb, false},
    {"des-cbc-enc", "DES-CBC enc", Algo::des, Mode::cbc, true},
    {"des-cbc-dec", "DES-CBC dec", Algo::des, Mode::cbc, false},
    {"tdes-cbc-enc", "3DES-CBC enc", Algo::tdes, Mode::cbc, true},
    {"tdes-cbc-dec", "3DES-CBC dec", Algo::tdes, Mode::cbc, false},
};

const OpDef kKeyOps[] = {
    {"key-aes128-enc", "AES-128 key enc", Algo::aes128, Mode::key, true},
    {"key-aes128-dec", "AES-128 key dec", Algo::aes128, Mode::key, false},
    {"key-aes192-enc", "AES-192 key enc", Algo::aes192, Mode::key, true},
    {"key-aes192-dec", "AES-192 key dec", Algo::aes192, Mode::key, false},
    {"key-aes256-enc", "AES-256 key enc", Algo::aes256, Mode::key, true},
    {"key-aes256-dec", "AES-256 key dec", Algo::aes256, Mode::key, false},
    {"key-des", "DES key", Algo::des, Mode::key, true},
};

// The last slot is our block interface, timed beside our front end in its
// rows.
const Lib *const kLibs[] = {&ours, &nettle, &mbedtls, &botan, &ours_block};
constexpr int kNumLibs = 5;
constexpr int kNumPeers = 4;  // slots printed as columns
constexpr int kBlockSlot = 4;
constexpr std::size_t kMaxLen = 65536;

uint8_t g_key[32], g_iv[16];
uint8_t g_plain[kMaxLen + 16], g_in[kMaxLen + 16];
uint8_t g_out[kNumLibs][kMaxLen + 16];

void fill(uint8_t *p, std::size_t n, uint32_t seed) {
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        p[i] = static_cast<uint8_t>(seed >> 16);
    }
}

double now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

// Finds an operation by id, with its interface from the prefix.
bool find_op(const std::string &id, OpDef *op, Iface *iface) {
    std::string base = id;
    *iface = Iface::block;
    if (base.rfind("fe-", 0) == 0) {
        *iface = Iface::stream;
        base = base.substr(3);
    } else if (base.rfind("msg-", 0) == 0) {
        *iface = Iface::message;
        base = base.substr(4);
    } else if (base.rfind("blk-", 0) == 0) {
        *iface = Iface::blockops;
        base = base.substr(4);
    }
    for (const OpDef &o : kOps)
        if (base == o.id) { *op = o; return true; }
    if (*iface == Iface::block)
        for (const OpDef &o : kKeyOps)
            if (base == o.id) { *op = o; return true; }
    return false;
}

// Builds the case for one library slot.
Case make_case(const OpDef &op, Iface iface, std::size_t len, int slot) {
    Case c{op.algo, op.mode, op.encrypt, iface, len, g_key, g_iv, g_in, g_out[slot]};
    return c;
}

// Fills the shared input.  Decrypting through the front end needs a
// correctly padded ciphertext: ours makes it once, for all slots.
void prepare_input(const OpDef &op, Iface iface, std::size_t len) {
    std::memcpy(g_in, g_plain, sizeof g_in);
    if (op.encrypt || op.mode == Mode::key || iface == Iface::block) return;
    Case e{op.algo, op.mode, true, Iface::stream, len, g_key, g_iv, g_plain, g_in};
    if (ours.prepare(e)) ours.run(1);
}

const char *lib_arg_names = "ours, nettle, mbedtls, botan";

int count_main(int argc, char **argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s count ID LIB BYTES REPS\n", argv[0]);
        return 2;
    }
    OpDef op;
    Iface iface;
    if (!find_op(argv[2], &op, &iface)) {
        std::fprintf(stderr, "unknown operation %s (see: %s list)\n", argv[2], argv[0]);
        return 2;
    }
    int slot = -1;
    for (int i = 0; i < kNumPeers; ++i)
        if (std::strcmp(argv[3], kLibs[i]->name) == 0) slot = i;
    long bytes = std::atol(argv[4]), reps = std::atol(argv[5]);
    if (slot < 0 || bytes < 0 || static_cast<std::size_t>(bytes) > kMaxLen || reps < 0 ||
        (op.mode != Mode::key && bytes % static_cast<long>(block_bytes(op.algo)) != 0)) {
        std::fprintf(stderr, "bad LIB (%s), BYTES (whole blocks, <= %zu) or REPS\n",
                     lib_arg_names, kMaxLen);
        return 2;
    }
    std::size_t len = op.mode == Mode::key ? 0 : static_cast<std::size_t>(bytes);
    prepare_input(op, iface, len);
    Case c = make_case(op, iface, len, slot);
    if (!kLibs[slot]->prepare(c)) {
        std::fprintf(stderr, "%s does not offer %s\n", argv[3], argv[2]);
        return 3;
    }
    // One call first, so that lazy symbol binding and first-touch costs
    // fall outside the difference of two REPS.
    kLibs[slot]->run(1);
    kLibs[slot]->run(reps);
    return 0;
}

struct Options {
    int passes = 3;
    int samples = 11;
    double min_ns = 2e6;
    std::string filter;
    std::size_t sizes[8] = {16, 64, 1024, 16384};
    int num_sizes = 4;
};

// Reps for one sample of at least min_ns.
long calibrate(const Lib &lib, double min_ns) {
    long reps = 1;
    for (;;) {
        double t0 = now_ns();
        lib.run(reps);
        double dt = now_ns() - t0;
        if (dt >= min_ns / 4 || reps > (1L << 28)) {
            double want = min_ns / std::max(dt / static_cast<double>(reps), 0.01);
            return std::max(1L, static_cast<long>(want));
        }
        reps *= 4;
    }
}

constexpr int kMaxSamples = 101;
constexpr int kMaxPasses = 15;

double median(double *v, int n) {
    std::sort(v, v + n);
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void print_cell(double ns, double units) {
    if (ns <= 0) { std::printf(" | - | -"); return; }
    if (units > 0) std::printf(" | %.3f | %.1f", ns / units, 1e3 * units / ns);
    else std::printf(" | %.1f | -", ns);
}

// One row of the table: what it measures and, per pass, the medians.
struct Row {
    OpDef op;
    Iface iface;
    std::size_t len;
    bool ok[kNumLibs];
    bool same;
    double med[kMaxPasses][kNumLibs];
};

// Times one row once (one pass): interleaved samples, medians per library.
void measure_row(const Options &o, Row &r, int pass) {
    prepare_input(r.op, r.iface, r.len);
    r.same = true;
    for (int i = 0; i < kNumLibs; ++i) {
        std::memset(g_out[i], 0, sizeof g_out[i]);
        Case c = make_case(r.op, r.iface, r.len, i);
        if (i == kBlockSlot) c.iface = Iface::block;
        r.ok[i] = (i != kBlockSlot || r.iface == Iface::stream) && kLibs[i]->prepare(c);
    }
    // Cross-check: the message bytes must agree (the front end's padding
    // block is chained differently for AES, so only len bytes compare).
    for (int i = 0; i < kNumLibs; ++i) {
        if (!r.ok[i]) continue;
        kLibs[i]->run(1);
        if (i > 0 && r.ok[0] && std::memcmp(g_out[0], g_out[i], r.len) != 0) r.same = false;
    }
    if (!r.ok[0]) return;
    long reps[kNumLibs] = {};
    for (int i = 0; i < kNumLibs; ++i)
        if (r.ok[i]) reps[i] = calibrate(*kLibs[i], o.min_ns);
    static double t[kNumLibs][kMaxSamples];
    for (int s = 0; s < o.samples; ++s) {
        for (int k = 0; k < kNumLibs; ++k) {
            int i = (s + k) % kNumLibs;
            if (!r.ok[i]) continue;
            double t0 = now_ns();
            kLibs[i]->run(reps[i]);
            t[i][s] = (now_ns() - t0) / static_cast<double>(reps[i]);
        }
    }
    for (int i = 0; i < kNumLibs; ++i) r.med[pass][i] = r.ok[i] ? median(t[i], o.samples) : 0;
}

// Median over the passes of column i, or of the ratio of columns i and j
// within each pass (j >= 0), which cancels a pass-wide slowdown.
double over_passes(const Row &r, int passes, int i, int j) {
    double v[kMaxPasses];
    for (int p = 0; p < passes; ++p) v[p] = j < 0 ? r.med[p][i] : r.med[p][i] / r.med[p][j];
    return median(v, passes);
}

// Prints one row; returns false on an output mismatch.
bool print_row(const Row &r, int passes) {
    if (!r.ok[0]) return true;
    double units = static_cast<double>(r.len);
    const char *iface_name = r.iface == Iface::block ? "block" : "stream";
    if (r.op.mode == Mode::key) iface_name = "key setup";
    std::printf("| %s | %s | %s", r.op.label, iface_name,
                r.op.mode == Mode::key ? "-" : std::to_string(r.len).c_str());
    print_cell(over_passes(r, passes, 0, -1), units);
    for (int i = 1; i < kNumPeers; ++i) {
        print_cell(r.ok[i] ? over_passes(r, passes, i, -1) : 0, units);
        if (r.ok[i]) std::printf(" | %.2f", over_passes(r, passes, i, 0));
        else std::printf(" | -");
    }
    if (r.ok[kBlockSlot]) std::printf(" | %.3f", over_passes(r, passes, 0, kBlockSlot));
    else std::printf(" | -");
    std::printf(" |%s\n", r.same ? "" : " MISMATCH");
    return r.same;
}

void print_header(const Options &o) {
    char model[256] = "unknown";
    if (FILE *f = std::fopen("/proc/cpuinfo", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "model name", 10) == 0) {
                const char *p = std::strchr(line, ':');
                if (p) std::snprintf(model, sizeof model, "%s", p + 2);
                model[std::strcspn(model, "\n")] = 0;
                break;
            }
        std::fclose(f);
    }
    const char *fat = std::getenv("NETTLE_FAT_OVERRIDE");
    std::printf("# zyn_bench: CPU %s; compiler %s; NETTLE_FAT_OVERRIDE=%s\n", model,
                __VERSION__, fat ? fat : "(unset)");
    std::printf("# %d passes over the table; per pass and row, the median of %d interleaved "
                "samples of >= %.1f ms each; cells are medians over the passes.\n"
                "# ns/B and MB/s per message byte (ns/op for key setup); "
                "ratio = peer time / our time (> 1: we are faster), taken per pass; "
                "fe/blk = our front end time / our block interface time, timed in the same samples\n",
                o.passes, o.samples, o.min_ns / 1e6);
    auto offered = [](const Lib &lib, int slot) {
        return lib.prepare(Case{Algo::des, Mode::key, true, Iface::block, 0, g_key, g_iv, g_in,
                                g_out[slot]})
                   ? "yes"
                   : "not built";
    };
    std::printf("# peers: nettle %s, mbedtls %s, botan %s (AES in its portable tier)\n\n",
                offered(nettle, 1), offered(mbedtls, 2), offered(botan, 3));
    std::printf("| operation | interface | bytes | ours ns/B | ours MB/s | nettle ns/B | "
                "nettle MB/s | ratio | mbedtls ns/B | mbedtls MB/s | ratio | botan ns/B | "
                "botan MB/s | ratio | fe/blk |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
}

bool parse(int argc, char **argv, Options *o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) return false;
        std::string v = argv[++i];
        if (a == "--passes") o->passes = std::min(kMaxPasses, std::max(1, std::atoi(v.c_str())));
        else if (a == "--samples") o->samples = std::min(kMaxSamples, std::max(1, std::atoi(v.c_str())));
        else if (a == "--min-ms") o->min_ns = std::atof(v.c_str()) * 1e6;
        else if (a == "--filter") o->filter = v;
        else if (a == "--sizes") {
            o->num_sizes = 0;
            for (char *p = &v[0]; *p;) {
                std::size_t n = std::strtoul(p, &p, 10);
                if (n == 0 || n > kMaxLen || n % 16 != 0 || o->num_sizes == 8) return false;
                o->sizes[o->num_sizes++] = n;
                if (*p == ',') ++p;
                else if (*p) return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

bool wanted(const Options &o, const std::string &id) {
    return o.filter.empty() || id.find(o.filter) != std::string::npos;
}

// Nettle picks its code path when it is loaded; the portable path needs
// the variable in the environment before that, so set it and start again.
void select_nettle_portable(char **argv) {
#ifdef ZYN_BENCH_NETTLE
    if (std::getenv("NETTLE_FAT_OVERRIDE")) return;
    setenv("NETTLE_FAT_OVERRIDE", "none", 1);
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "zyn_bench: re-exec failed (%s); nettle may use AES-NI\n",
                 std::strerror(errno));
#else
    (void)argv;
#endif
}

void pin_cpu() {
#ifdef __linux__
    int cpu = sched_getcpu();
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
#endif
}

int bench_main(int argc, char **argv) {
    Options o;
    if (!parse(argc, argv, &o)) {
        std::fprintf(stderr,
                     "usage: %s [--passes P] [--samples N] [--min-ms T] [--filter TEXT] "
                     "[--sizes 16,64,...]\n       %s list\n       %s count ID LIB BYTES REPS\n",
                     argv[0], argv[0], argv[0]);
        return 2;
    }
    pin_cpu();
    static Row rows[256];
    int n = 0;
    for (Iface iface : {Iface::block, Iface::stream})
        for (const OpDef &op : kOps) {
            std::string id = (iface == Iface::stream ? "fe-" : "") + std::string(op.id);
            if (!wanted(o, id)) continue;
            for (int k = 0; k < o.num_sizes; ++k) rows[n++] = Row{op, iface, o.sizes[k], {}, true, {}};
        }
    for (const OpDef &op : kKeyOps)
        if (wanted(o, op.id)) rows[n++] = Row{op, Iface::block, 0, {}, true, {}};
    // Whole passes over the table, so that a slow spell of the machine
    // lands in one pass of every row rather than in all passes of a few.
    for (int p = 0; p < o.passes; ++p) {
        std::fprintf(stderr, "zyn_bench: pass %d of %d\n", p + 1, o.passes);
        for (int i = 0; i < n; ++i) measure_row(o, rows[i], p);
    }
    print_header(o);
    bool all_same = true;
    for (int i = 0; i < n; ++i) all_same &= print_row(rows[i], o.passes);
    if (!all_same) std::printf("\nMISMATCH: an implementation disagrees with ours\n");
    return all_same ? 0 : 1;
}

}  // namespace
}  // namespace zbench

int main(int argc, char **argv) {
    using namespace zbench;
    fill(g_key, sizeof g_key, 1);
    fill(g_iv, sizeof g_iv, 2);
    fill(g_plain, sizeof g_plain, 3);
    if (argc >= 2 && std::strcmp(argv[1], "count") == 0) return count_main(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "list") == 0) {
        for (const OpDef &op : kOps)
            std::printf("%s fe-%s msg-%s blk-%s\n", op.id, op.id, op.id, op.id);
        for (const OpDef &op : kKeyOps) std::printf("%s\n", op.id);
        return 0;
    }
    select_nettle_portable(argv);
    return bench_main(argc, argv);
}
