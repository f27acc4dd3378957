// The desktop's file dialog for the X11 window: zenity, run with an argument
// vector (no shell), when it is installed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "vstgui/X11Window.h"

namespace {

std::string FindInPath(const char* program)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return {};
    std::string all = path;
    size_t start = 0;
    while (start <= all.size()) {
        const size_t end = all.find(':', start);
        const std::string dir = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + program;
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}

}  // namespace

bool X11Window::RunDesktopFileDialog(const KitFileRequest& request, std::string& path, bool& available,
                                     const std::atomic<bool>* closing)
{
    path.clear();
    const std::string zenity = FindInPath("zenity");
    available = !zenity.empty();
    if (!available)
        return false;
    std::vector<std::string> args = {zenity, "--file-selection"};
    if (request.save) {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
    }
    if (!request.title.empty())
        args.push_back("--title=" + request.title);
    if (!request.initialPath.empty())
        args.push_back("--filename=" + request.initialPath);
    if (!request.extensions.empty()) {
        std::string filter = (request.typeNames.empty() ? std::string("Files") : request.typeNames[0]) + " |";
        for (const std::string& e : request.extensions)
            filter += " *." + e;
        args.push_back("--file-filter=" + filter);
        args.push_back("--file-filter=All files | *");
    }
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) {
        available = false;  // cannot be run now: the window's own field instead
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(out[0]);
        close(out[1]);
        available = false;
        return false;
    }
    if (pid == 0) {
        // The dialog starts with no signal held, whatever this thread holds.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        dup2(out[1], STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    // However the answer's reading ends (memory for it running out
    // included), the pipe is closed and the dialog ended and waited for.
    struct Running {
        pid_t pid;
        int fd;
        int status = 0;
        bool waited = false;
        void wait()
        {
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            waited = true;
        }
        ~Running()
        {
            close(fd);
            if (!waited) {
                kill(pid, SIGTERM);
                wait();
            }
        }
    } dialog{pid, out[0]};
    std::string answer;
    char buf[512];
    bool ended = false;
    for (;;) {
        if (closing && closing->load()) {
            // Asked to close: the dialog goes too, as cancelled.
            kill(pid, SIGTERM);
            ended = true;
            break;
        }
        pollfd answerReady{dialog.fd, POLLIN, 0};
        if (poll(&answerReady, 1, 20) <= 0)
            continue;  // nothing yet, or interrupted
        const ssize_t n = read(dialog.fd, buf, sizeof buf);
        if (n > 0)
            answer.append(buf, size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    dialog.wait();
    if (ended)
        return true;
    const int status = dialog.status;
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) {
        available = false;  // could not run after all
        return false;
    }
    if (WEXITSTATUS(status) != 0)
        return true;  // cancelled
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
        answer.pop_back();
    path = answer;
    return true;
}
