// vx_bench_measure: runs a program several times and prints "SECONDS PEAK_RSS_KB", the best
// wall time of the runs and the largest resident set any run reached (from wait4).
// With --stamp FILE the time runs from just before the start to the moment written in FILE
// (CLOCK_MONOTONIC nanoseconds, as vx_bench_loader writes it) instead of to the program's end.
#include "testsupport/child_process.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

const char *const USAGE =
    "usage: vx_bench_measure [--runs N] [--warmup N] [--stamp FILE] [--stdout FILE] -- PROGRAM [ARGS...]\n"
    "Prints the best wall time in seconds and the peak resident set in kilobytes.\n"
    "  --runs N       timed runs, the best is kept (default 5)\n"
    "  --warmup N     untimed runs first (default 1)\n"
    "  --stamp FILE   time to the moment the program's loader wrote in FILE\n"
    "  --stdout FILE  the program's standard output goes to FILE, emptied before each run\n";

// Parse keeps runs at 1 or more, warmup at 0 or more and argv non-empty, so later code can use
// argv[0] unchecked.
struct Options {
    int runs = 5;
    int warmup = 1;
    // Tells only where to read the stamp. RunOnce passes the child no path, so the caller must
    // make the loader write to the same file, for vx_bench_loader through VX_BENCH_STAMP.
    std::string stamp;
    std::string output;
    std::vector<std::string> argv;
};

// Only differences of this value mean anything. The clock must stay the one the loader stamps
// with, or end - start in RunOnce mixes two time scales.
long long NowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

bool ReadStamp(const std::string &path, long long *ns) {
    FILE *f = fopen(path.c_str(), "r");
    if (!f) return false;
    bool ok = fscanf(f, "%lld", ns) == 1;
    fclose(f);
    return ok;
}

// One run: its time in nanoseconds and its peak resident set; false when it failed.
bool RunOnce(const Options &o, long long *elapsed, long *peakKb) {
    // A stamp left by an earlier run would otherwise be read as this run's when the loader writes
    // none.
    if (!o.stamp.empty()) unlink(o.stamp.c_str());
    vxtest::ChildOptions child;
    child.argv = o.argv;
    child.in = child.out = child.err = vxtest::Stream::Inherit;
    child.outFile = o.output;
    vxtest::ChildProcess program;
    // Taken before Start, so the cost of creating the process counts in the result.
    long long start = NowNs();
    if (!program.Start(child)) {
        // main has already checked that the program is executable, so with --stdout the message
        // names the output file instead.
        const std::string &what = o.output.empty() ? o.argv[0] : o.output;
        fprintf(stderr, "vx_bench_measure: %s: %s\n", what.c_str(), strerror(errno));
        return false;
    }
    int code = program.Wait(-1);
    long long end = NowNs();
    if (code != 0) {
        fprintf(stderr, "vx_bench_measure: %s ended with status %d\n", o.argv[0].c_str(), code);
        return false;
    }
    // Replaces the end time taken after Wait. The exit status is checked first, so a failed
    // program is reported as such and not as a missing stamp.
    if (!o.stamp.empty()) {
        if (!ReadStamp(o.stamp, &end)) {
            fprintf(stderr, "vx_bench_measure: %s: the loader left no time stamp\n", o.stamp.c_str());
            return false;
        }
    }
    *elapsed = end - start;
    *peakKb = program.peakResidentKb();
    return true;
}

// Options end at the first "--" in option position; what follows is the program and its arguments,
// taken unchanged.
bool Parse(int argc, char **argv, Options *o) {
    int i = 1;
    for (; i < argc && strcmp(argv[i], "--") != 0; i++) {
        bool hasValue = i + 1 < argc;
        if (!strcmp(argv[i], "--runs") && hasValue) o->runs = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--warmup") && hasValue) o->warmup = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--stamp") && hasValue) o->stamp = argv[++i];
        else if (!strcmp(argv[i], "--stdout") && hasValue) o->output = argv[++i];
        else return false;
    }
    // Without "--" i equals argc, and with "--" as the last word no program follows; both are
    // refused. atoi gives 0 for text that is no number, so "--runs abc" fails here too.
    if (i + 1 >= argc || o->runs < 1 || o->warmup < 0) return false;
    for (i++; i < argc; i++) o->argv.push_back(argv[i]);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    Options o;
    if (argc == 2 && !strcmp(argv[1], "--help")) {
        fputs(USAGE, stdout);
        return 0;
    }
    if (!Parse(argc, argv, &o)) {
        fputs(USAGE, stderr);
        return 2;
    }
    // access does not search PATH: a bare program name is looked up in the current directory.
    if (access(o.argv[0].c_str(), X_OK) != 0) {
        fprintf(stderr, "vx_bench_measure: %s: %s\n", o.argv[0].c_str(), strerror(errno));
        return 1;
    }
    // -1 stands for no timed run yet.
    long long best = -1;
    long peak = 0;
    for (int run = 0; run < o.warmup + o.runs; run++) {
        long long elapsed = 0;
        long kb = 0;
        // A failed warm-up run ends the measurement just as a timed one does.
        if (!RunOnce(o, &elapsed, &kb)) return 1;
        // Warm-up runs count towards the peak, though not towards the best time. With the
        // defaults, runs 0 to 5 are made and run 0 is left out of the time.
        if (kb > peak) peak = kb;
        if (run >= o.warmup && (best < 0 || elapsed < best)) best = elapsed;
    }
    printf("%.6f %ld\n", double(best) / 1e9, peak);
    return 0;
}
