// treemeter: runs a command and measures its whole process tree.
//
//   treemeter OUTFILE COMMAND [ARG...]
//
// CPU: the meter makes itself the subreaper of the tree (PR_SET_CHILD_SUBREAPER), so every
// process the command starts, also one whose parent ended without waiting for it, is reaped by
// the meter in the end; getrusage(RUSAGE_CHILDREN) then holds the user and system time of every
// one of them, however short it lived (a sampler would miss those). Processes still running when
// the command has ended get a grace period, then SIGKILL, and are reaped and counted too.
//
// Memory: every 10 ms the meter finds the tree (the processes whose chain of parents leads to
// it) and adds up their resident sets (statm); the highest sum is the peak RSS. Pages shared by
// several processes of the tree (libraries, shared memory) count once per process there, so
// every 10th sample also adds up the proportional sets (smaps_rollup Pss), which count each
// page once; its peak is printed beside.
//
// Writes key=value lines to OUTFILE: wall_s, user_s, sys_s, peak_rss_kib, peak_pss_kib,
// processes (how many took part), killed (left over and killed), exit (the command's status),
// meter_cpu_s (what the sampling itself cost, not counted above).
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define SAMPLE_NS 10000000L
#define PSS_EVERY 10
#define GRACE_SAMPLES 500 // 5 s for leftovers to end on their own

// Indexed by pid, sized by the system's largest pid.
static long g_pidMax;
static pid_t* g_ppid;
static pid_t* g_all;
static unsigned char* g_inTree;
static unsigned char* g_seen;
static int g_processes;

static long readPidMax(void)
{
    long max = 4194304; // the kernel's upper limit, should the file be unreadable
    FILE* f = fopen("/proc/sys/kernel/pid_max", "r");
    if (f) {
        if (fscanf(f, "%ld", &max) != 1) {
            max = 4194304;
        }
        fclose(f);
    }
    return max;
}

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static pid_t parentOf(pid_t pid)
{
    char path[64];
    char buf[1024];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    FILE* f = fopen(path, "r");
    if (!f) {
        return -1;
    }
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = 0;
    // The name in parentheses may hold blanks and parentheses: the fields follow the last ')'.
    char* close = strrchr(buf, ')');
    char state;
    int ppid;
    if (!close || sscanf(close + 1, " %c %d", &state, &ppid) != 2) {
        return -1;
    }
    return (pid_t)ppid;
}

static long residentKib(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/statm", (int)pid);
    FILE* f = fopen(path, "r");
    if (!f) {
        return 0;
    }
    long size = 0;
    long resident = 0;
    if (fscanf(f, "%ld %ld", &size, &resident) != 2) {
        resident = 0;
    }
    fclose(f);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

static long pssKib(pid_t pid)
{
    char path[64];
    char line[256];
    snprintf(path, sizeof path, "/proc/%d/smaps_rollup", (int)pid);
    FILE* f = fopen(path, "r");
    if (!f) {
        return 0;
    }
    long kib = 0;
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, "Pss:", 4) == 0) {
            kib = strtol(line + 4, NULL, 10);
            break;
        }
    }
    fclose(f);
    return kib;
}

// Marks the processes of the tree below `self`; returns how many there are.
static int findTree(pid_t self, pid_t* tree, int capacity)
{
    DIR* proc = opendir("/proc");
    if (!proc) {
        return 0;
    }
    pid_t* all = g_all;
    int count = 0;
    struct dirent* e;
    while ((e = readdir(proc)) != NULL && count < g_pidMax) {
        char* end;
        long pid = strtol(e->d_name, &end, 10);
        if (*end != 0 || pid <= 0 || pid >= g_pidMax) {
            continue;
        }
        all[count++] = (pid_t)pid;
        g_ppid[pid] = parentOf((pid_t)pid);
        g_inTree[pid] = 0;
    }
    closedir(proc);
    g_inTree[self] = 1;
    // Parents come and go in any order of pids: repeat until nothing more joins.
    int found = 0;
    for (int changed = 1; changed;) {
        changed = 0;
        for (int i = 0; i < count; ++i) {
            pid_t p = all[i];
            pid_t parent = g_ppid[p];
            if (!g_inTree[p] && parent > 0 && parent < g_pidMax && g_inTree[parent]) {
                g_inTree[p] = 1;
                changed = 1;
                if (found < capacity) {
                    tree[found++] = p;
                }
                if (!g_seen[p]) {
                    g_seen[p] = 1;
                    ++g_processes;
                }
            }
        }
    }
    return found;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: treemeter OUTFILE COMMAND [ARG...]\n");
        return 2;
    }
    g_pidMax = readPidMax() + 1;
    g_ppid = calloc((size_t)g_pidMax, sizeof *g_ppid);
    g_all = calloc((size_t)g_pidMax, sizeof *g_all);
    pid_t* tree = calloc((size_t)g_pidMax, sizeof *tree);
    g_inTree = calloc((size_t)g_pidMax, 1);
    g_seen = calloc((size_t)g_pidMax, 1);
    if (!g_ppid || !g_all || !tree || !g_inTree || !g_seen) {
        fprintf(stderr, "treemeter: out of memory\n");
        return 2;
    }
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        perror("treemeter: PR_SET_CHILD_SUBREAPER");
        return 2;
    }
    const pid_t self = getpid();
    const double start = now();
    const pid_t command = fork();
    if (command < 0) {
        perror("treemeter: fork");
        return 2;
    }
    if (command == 0) {
        execvp(argv[2], argv + 2);
        perror("treemeter: exec");
        _exit(127);
    }
    g_seen[command] = 1;
    g_processes = 1;

    long peakRss = 0;
    long peakPss = 0;
    double wall = -1;
    int exitStatus = -1;
    int killed = 0;
    int afterEnd = 0;
    for (long sample = 0;; ++sample) {
        int status;
        pid_t done;
        while ((done = waitpid(-1, &status, WNOHANG)) > 0) {
            if (done == command) {
                wall = now() - start;
                exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        if (done < 0 && errno == ECHILD) {
            break;
        }
        const int n = findTree(self, tree, (int)g_pidMax);
        long rss = 0;
        for (int i = 0; i < n; ++i) {
            rss += residentKib(tree[i]);
        }
        if (rss > peakRss) {
            peakRss = rss;
        }
        if (sample % PSS_EVERY == 0) {
            long pss = 0;
            for (int i = 0; i < n; ++i) {
                pss += pssKib(tree[i]);
            }
            if (pss > peakPss) {
                peakPss = pss;
            }
        }
        if (wall >= 0 && ++afterEnd == GRACE_SAMPLES) {
            for (int i = 0; i < n; ++i) {
                if (kill(tree[i], SIGKILL) == 0) {
                    ++killed;
                }
            }
        }
        const struct timespec rest = {0, SAMPLE_NS};
        nanosleep(&rest, NULL);
    }

    struct rusage children;
    struct rusage own;
    getrusage(RUSAGE_CHILDREN, &children);
    getrusage(RUSAGE_SELF, &own);
    FILE* out = fopen(argv[1], "w");
    if (!out) {
        perror("treemeter: output file");
        return 2;
    }
    fprintf(out, "wall_s=%.3f\nuser_s=%.3f\nsys_s=%.3f\npeak_rss_kib=%ld\npeak_pss_kib=%ld\nprocesses=%d\nkilled=%d\n"
                 "exit=%d\nmeter_cpu_s=%.3f\n",
        wall, children.ru_utime.tv_sec + children.ru_utime.tv_usec / 1e6,
        children.ru_stime.tv_sec + children.ru_stime.tv_usec / 1e6, peakRss, peakPss, g_processes, killed,
        exitStatus, own.ru_utime.tv_sec + own.ru_utime.tv_usec / 1e6 + own.ru_stime.tv_sec + own.ru_stime.tv_usec / 1e6);
    fclose(out);
    return exitStatus < 0 ? 2 : exitStatus;
}
