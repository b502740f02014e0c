// vx_bench_loader: the OS/2 program loader for the stub benchmark. Its first act writes the
// CLOCK_MONOTONIC time in nanoseconds to $VX_BENCH_STAMP; then it ends as a successful program.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

int main() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    const char *path = getenv("VX_BENCH_STAMP");
    if (!path) return 0;
    FILE *f = fopen(path, "w");
    if (!f) return 1;
    fprintf(f, "%lld\n", (long long)t.tv_sec * 1000000000LL + t.tv_nsec);
    return fclose(f) == 0 ? 0 : 1;
}
