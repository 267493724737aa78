/*
 * Forks children that block on an empty pipe until the parent has forked them all and closes its
 * write end, then collects their exit statuses in fork order.
 */
#include "processes_together.h"

#include <sys/wait.h>
#include <unistd.h>

namespace dovek::test {

std::vector<int> RunInProcessesTogether(int count, const std::function<int()>& body) {
  int start[2];
  std::vector<int> statuses;
  if (pipe(start) != 0) return statuses;
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t child = fork();
    if (child == 0) {
      // Without this the child's own copy would keep the pipe open and its read would never end.
      close(start[1]);
      char go;
      // Released all at once by the end of the pipe that the parent closes.
      if (read(start[0], &go, 1) != 0) _exit(100);
      _exit(body());
    }
    children.push_back(child);
  }
  close(start[0]);
  close(start[1]);
  for (pid_t child : children) {
    int status = 0;
    const bool exited = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status);
    statuses.push_back(exited ? WEXITSTATUS(status) : -1);
  }
  return statuses;
}

}  // namespace dovek::test
