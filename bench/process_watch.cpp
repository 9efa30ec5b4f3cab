// Watches one whole process from outside, without anything of its own inside:
//
//   process_watch [--settle MS] [--mapped FILE] [--end] PROGRAM [ARG...]
//
// starts PROGRAM and prints, each on a line of its own (seconds on the
// monotonic clock since the start):
//   pid PID
//   ready WALL CPU PEAK_KB MAPPED   once the process has settled: its CPU time
//                                   (all its threads, ended ones too) has not
//                                   moved for MS (50) ms and none of its threads
//                                   is runnable; WALL and CPU are taken at the
//                                   last move, PEAK_KB is its peak resident set
//                                   then, MAPPED is 1 when a file whose path ends
//                                   in /FILE is mapped then (0 otherwise, - unasked)
//   exit WALL CPU PEAK_KB STATUS    once it has ended: its user and system time
//                                   and its peak resident set, from wait4
// With --end it is asked to end (SIGTERM) once it has settled. Its own polling
// (every millisecond) runs on the processors PROGRAM may use, as it does for
// every program watched.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <string>

namespace {

double seconds(clockid_t clock)
{
    timespec t{};
    if (clock_gettime(clock, &t) != 0)
        return -1;
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Whether a thread of the process is running or waits for a processor.
bool anyThreadRunnable(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir)
        return false;
    bool runnable = false;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream stat(tasks + "/" + entry->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        // The state follows the command's name, which ends at the last ')'.
        const std::size_t end = line.rfind(')');
        if (end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'R')
            runnable = true;
    }
    closedir(dir);
    return runnable;
}

long peakKilobytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

bool mapped(pid_t pid, const std::string& file)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const std::string tail = "/" + file;
    std::string line;
    while (std::getline(maps, line))
        if (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    double settle = 0.050;
    std::string file;
    bool end = false;
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        if (std::strcmp(argv[first], "--settle") == 0 && first + 1 < argc)
            settle = std::atof(argv[++first]) / 1000;
        else if (std::strcmp(argv[first], "--mapped") == 0 && first + 1 < argc)
            file = argv[++first];
        else if (std::strcmp(argv[first], "--end") == 0)
            end = true;
        else
            break;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: process_watch [--settle MS] [--mapped FILE] [--end] PROGRAM [ARG...]\n");
        return 2;
    }
    const double start = seconds(CLOCK_MONOTONIC);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("process_watch: fork");
        return 1;
    }
    if (child == 0) {
        execvp(argv[first], argv + first);
        std::perror("process_watch: exec");
        _exit(127);
    }
    std::printf("pid %d\n", int(child));
    std::fflush(stdout);
    clockid_t cpuClock{};
    const bool haveClock = clock_getcpuclockid(child, &cpuClock) == 0;
    double lastCpu = 0, lastMove = start;
    bool ready = !haveClock;
    for (;;) {
        int status = 0;
        rusage usage{};
        const pid_t done = wait4(child, &status, ready ? 0 : WNOHANG, &usage);
        if (done == child) {
            const double wall = seconds(CLOCK_MONOTONIC) - start;
            const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
            std::printf("exit %.4f %.4f %ld %d\n", wall, cpu, usage.ru_maxrss,
                        WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
            return 0;
        }
        if (done < 0) {
            std::perror("process_watch: wait4");
            return 1;
        }
        const double cpu = seconds(cpuClock);
        const double now = seconds(CLOCK_MONOTONIC);
        if (cpu != lastCpu) {
            lastCpu = cpu;
            lastMove = now;
        } else if (now - lastMove >= settle && !anyThreadRunnable(child)) {
            std::printf("ready %.4f %.4f %ld %s\n", lastMove - start, lastCpu, peakKilobytes(child),
                        file.empty() ? "-" : mapped(child, file) ? "1" : "0");
            std::fflush(stdout);
            ready = true;
            if (end)
                kill(child, SIGTERM);
            continue;
        }
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
}
