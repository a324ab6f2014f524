// Runs a program as a child process with its standard output and error
// captured, for the black-box tests of the game program.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

extern char** environ;

struct exec_child {
    pid_t pid = -1;
    int out_fd = -1, err_fd = -1;
    std::string out, err;
    int status = -1;  // exit status; 128 + signal when killed
};

// env_set holds "NAME=VALUE" entries; env_unset holds names to remove.
inline bool exec_start(exec_child* c, const std::vector<std::string>& argv, const std::vector<std::string>& env_set,
                       const std::vector<std::string>& env_unset = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) {
        std::string kv = *e;
        std::string name = kv.substr(0, kv.find('='));
        bool drop = false;
        for (const auto& u : env_unset) drop |= name == u;
        for (const auto& s : env_set) drop |= name == s.substr(0, s.find('='));
        if (!drop) env.push_back(kv);
    }
    env.insert(env.end(), env_set.begin(), env_set.end());
    std::vector<char*> envp, args;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_copy = argv;
    for (auto& a : argv_copy) args.push_back(a.data());
    args.push_back(nullptr);

    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]), close(out[1]);
        return false;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    int rc = posix_spawn(&c->pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    close(err[1]);
    if (rc != 0) {
        close(out[0]), close(err[0]);
        c->pid = -1;
        return false;
    }
    c->out_fd = out[0];
    c->err_fd = err[0];
    return true;
}

// Reads what the child printed for up to ms milliseconds; false once both
// streams are closed.
inline bool exec_read(exec_child* c, int ms) {
    pollfd p[2] = {{c->out_fd, POLLIN, 0}, {c->err_fd, POLLIN, 0}};
    int n = (c->out_fd >= 0) + (c->err_fd >= 0);
    if (n == 0) return false;
    pollfd* first = c->out_fd >= 0 ? p : p + 1;
    if (poll(first, n, ms) <= 0) return true;
    for (pollfd* q = first; q < first + n; q++) {
        if (!(q->revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[4096];
        ssize_t k = read(q->fd, buf, sizeof buf);
        std::string& dst = q->fd == c->out_fd ? c->out : c->err;
        if (k > 0) {
            dst.append(buf, (size_t)k);
        } else {
            close(q->fd);
            (q->fd == c->out_fd ? c->out_fd : c->err_fd) = -1;
        }
    }
    return c->out_fd >= 0 || c->err_fd >= 0;
}

inline double exec_now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// Reads until the child closes its output, then reaps it; kills it after
// timeout_s seconds.
inline int exec_wait(exec_child* c, double timeout_s) {
    double end = exec_now() + timeout_s;
    while (exec_read(c, 50))
        if (exec_now() > end) kill(c->pid, SIGKILL);
    int ws = 0;
    waitpid(c->pid, &ws, 0);
    c->status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return c->status;
}

// Reads until the standard output holds text or the time is up.
inline bool exec_wait_for(exec_child* c, const char* text, double timeout_s) {
    double end = exec_now() + timeout_s;
    while (c->out.find(text) == std::string::npos) {
        if (exec_now() > end || !exec_read(c, 50)) return c->out.find(text) != std::string::npos;
    }
    return true;
}

inline exec_child exec_run(const std::vector<std::string>& argv, const std::vector<std::string>& env_set,
                           const std::vector<std::string>& env_unset = {}, double timeout_s = 60) {
    exec_child c;
    if (exec_start(&c, argv, env_set, env_unset)) exec_wait(&c, timeout_s);
    return c;
}
