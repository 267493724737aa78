#include "tool_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace dovek::test {
namespace {

void ClosePipe(int pipe_ends[2]) {
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

// More output than any test asks for means the tool is running away; it is stopped rather
// than allowed to fill the memory of the machine.
constexpr size_t kOutputLimit = 64u << 20;

// Feeds `input` and drains both output pipes at once, so that neither side blocks the other.
// Returns false when the output limit was reached.
bool Exchange(int input_fd, const std::string& input, int out_fd, int err_fd, ToolResult* result) {
  size_t written = 0;
  if (input.empty()) {
    close(input_fd);
    input_fd = -1;
  }
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {input_fd, POLLOUT, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    char buffer[65536];
    int* read_fds[2] = {&out_fd, &err_fd};
    std::string* targets[2] = {&result->out, &result->err};
    for (int i = 0; i < 2; ++i) {
      if (*read_fds[i] < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(*read_fds[i], buffer, sizeof buffer);
      if (n > 0) {
        targets[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(*read_fds[i]);
        *read_fds[i] = -1;
      }
    }
    if (result->out.size() + result->err.size() > kOutputLimit) {
      for (int fd : {out_fd, err_fd, input_fd}) {
        if (fd >= 0) close(fd);
      }
      return false;
    }
    if (input_fd >= 0 && fds[2].revents != 0) {
      ssize_t n = write(input_fd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 && errno != EINTR) written = input.size();  // the tool stopped reading
      if (written == input.size()) {
        close(input_fd);
        input_fd = -1;
      }
    }
  }
  if (input_fd >= 0) close(input_fd);
  return true;
}

// The standard error of the child: a pipe, or a pseudo-terminal whose name the child opens.
struct ErrorChannel {
  int read_fd = -1;
  int write_fd = -1;          // pipe only
  std::string terminal_name;  // terminal only
};

ErrorChannel OpenErrorChannel(bool terminal) {
  ErrorChannel channel;
  if (!terminal) {
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
    channel.read_fd = ends[0];
    channel.write_fd = ends[1];
    return channel;
  }
  channel.read_fd = posix_openpt(O_RDWR | O_NOCTTY);
  if (channel.read_fd < 0 || grantpt(channel.read_fd) != 0 || unlockpt(channel.read_fd) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  channel.terminal_name = ptsname(channel.read_fd);
  return channel;
}

}  // namespace

ToolResult RunTool(const std::vector<std::string>& arguments, const std::string& working_directory,
                   const std::string& input, bool terminal_stderr) {
  int in_pipe[2], out_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
  ErrorChannel err = OpenErrorChannel(terminal_stderr);
  std::vector<char*> argv;
  std::string program = DOVEK_TOOL_PATH;
  argv.push_back(program.data());
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    int err_fd =
        terminal_stderr ? open(err.terminal_name.c_str(), O_RDWR | O_NOCTTY) : err.write_fd;
    if (err_fd < 0) _exit(127);
    dup2(in_pipe[0], STDIN_FILENO);
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    ClosePipe(in_pipe);
    ClosePipe(out_pipe);
    close(err_fd);
    close(err.read_fd);
    if (chdir(working_directory.c_str()) != 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (err.write_fd >= 0) close(err.write_fd);
  // A tool that exits before reading all of its input must not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  ToolResult result;
  if (!Exchange(in_pipe[1], input, out_pipe[0], err.read_fd, &result)) {
    kill(child, SIGKILL);
    result.err += "\n[the tool wrote more than 64 MiB and was stopped]";
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace dovek::test
