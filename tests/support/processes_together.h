// Several forked processes that start one piece of work at the same moment, to meet each other.
#ifndef DOVEK_TESTS_PROCESSES_TOGETHER_H
#define DOVEK_TESTS_PROCESSES_TOGETHER_H

#include <functional>
#include <vector>

namespace dovek::test {

// Forks `count` children, which wait until all are forked and then run `body` and leave with its
// result as exit status (_exit: nothing of the parent's is cleaned up in them). Gives each
// child's exit status in order, or -1 for one that did not exit normally.
std::vector<int> RunInProcessesTogether(int count, const std::function<int()>& body);

}  // namespace dovek::test

#endif  // DOVEK_TESTS_PROCESSES_TOGETHER_H
