/*
 * Keeps one process-wide log of engine calls, together with the answers and texts a test has set
 * by function name. RecordCall appends to the log and looks up the answer, and RecordText does the
 * same but hands back a text. DeliverText only copies a text out and logs nothing. The query
 * functions filter copies out of the log, so a test resets first, sets answers, runs the library
 * and then reads.
 */
#include "recording_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace dovek::test {
namespace {

struct State {
  std::vector<EngineCall> calls;
  std::map<std::string, int64_t> results;
  std::map<std::string, std::string> texts;
  // A reset leaves this counter alone, so handles stay distinct across tests: 0x10000, 0x10010 and
  // so on.
  intptr_t next_handle = 0x10000;
};

// Built on first use, so that calls made while the program starts are recorded safely too.
State& state() {
  // Never deleted, so calls made by destructors at program exit still find it.
  static State* instance = new State;
  return *instance;
}

}  // namespace

void ResetRecordingEngine() {
  State& s = state();
  s.calls.clear();
  s.results.clear();
  s.texts.clear();
}

const std::vector<EngineCall>& EngineCalls() { return state().calls; }

std::vector<EngineCall> EngineCallsOf(const std::string& function) {
  std::vector<EngineCall> calls;
  for (const EngineCall& call : state().calls) {
    if (call.function == function) calls.push_back(call);
  }
  return calls;
}

std::vector<std::string> EngineFunctionsCalled() {
  std::vector<std::string> names;
  for (const EngineCall& call : state().calls) names.push_back(call.function);
  return names;
}

int64_t HandleAllocatedBy(const std::string& allocate_function, size_t nth) {
  std::vector<EngineCall> calls = EngineCallsOf(allocate_function);
  if (nth >= calls.size()) {
    ADD_FAILURE() << allocate_function << " was called " << calls.size() << " times";
    return 0;
  }
  // Argument 0 is the address written to, argument 1 the new handle; at() throws if fewer were
  // recorded.
  return calls[nth].arguments.at(1);
}

std::vector<int64_t> OnlyCallOf(const std::string& function) {
  std::vector<EngineCall> calls = EngineCallsOf(function);
  if (calls.size() != 1) {
    ADD_FAILURE() << function << " was called " << calls.size() << " times, not once";
    return {};
  }
  return calls[0].arguments;
}

void SetEngineResult(const std::string& function, int64_t result) {
  state().results[function] = result;
}

void SetEngineText(const std::string& function, const std::string& text) {
  state().texts[function] = text;
}

// The lookup inserts an empty string when no text is set, so the result is "" and not null.
const char* EngineText(const std::string& function) { return state().texts[function].c_str(); }

int64_t RecordCall(const char* function, std::initializer_list<int64_t> arguments) {
  State& s = state();
  s.calls.push_back(EngineCall{function, std::vector<int64_t>(arguments)});
  auto found = s.results.find(function);
  return found == s.results.end() ? 0 : found->second;
}

const char* RecordText(const char* function, int32_t value) {
  RecordCall(function, {value});
  return EngineText(function);
}

void DeliverText(const char* function, char* buffer, int32_t size) {
  auto found = state().texts.find(function);
  if (found == state().texts.end() || buffer == nullptr || size <= 0) return;
  // Leaves room for the terminator: with size 4, "abcdef" is delivered as "abc". The check above
  // keeps size - 1 from wrapping around.
  const size_t length = std::min(found->second.size(), static_cast<size_t>(size) - 1);
  std::memcpy(buffer, found->second.data(), length);
  buffer[length] = '\0';
}

intptr_t NextFakeHandleValue() {
  intptr_t handle = state().next_handle;
  state().next_handle += 0x10;
  return handle;
}

}  // namespace dovek::test
