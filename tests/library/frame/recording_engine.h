// The recording engine: the frame tests' stand-in for the flat interface. Every engine function
// is defined by the test executable (recorded_functions.cpp) and exported, so that the class
// library's calls reach these definitions instead of the real engine. Each call is recorded
// with its arguments, as 64-bit integers (pointers by their address), in the order made; each
// answers the result the test set for that function, 0 otherwise. Every function of the flat
// interface is defined there already, so a frame test file defines none of its own (a second
// definition would not link); it sets results and texts and reads the calls back.
//
// Allocate functions write a fresh fake handle through the pointer they get and record
// (address, new handle, further arguments...). Fake handles are never dereferenced: the class
// library never looks inside a handle, so any distinct value serves.
#ifndef DOVEK_TESTS_LIBRARY_FRAME_RECORDING_ENGINE_H_
#define DOVEK_TESTS_LIBRARY_FRAME_RECORDING_ENGINE_H_

#include <stdint.h>

#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

namespace dovek::test {

struct EngineCall {
  std::string function;
  std::vector<int64_t> arguments;
};

// Forgets every call, result and text set before. Each frame test begins with it.
void ResetRecordingEngine();
// Every call since the last reset, in order.
const std::vector<EngineCall>& EngineCalls();
// The calls of one function since the last reset, in order.
std::vector<EngineCall> EngineCallsOf(const std::string& function);
// The names of the functions called since the last reset, in order.
std::vector<std::string> EngineFunctionsCalled();
// What function answers from now on (a status, a length, a value; for gettid a thread id).
void SetEngineResult(const std::string& function, int64_t result);
// The text function delivers from now on: copied, terminated, into its char buffer, or
// returned by a ...ToString function (the same pointer every time until the next reset).
void SetEngineText(const std::string& function, const std::string& text);
// The pointer that a ...ToString function returns, so that a test can compare identity.
const char* EngineText(const std::string& function);

// The handle that the nth call (from 0) of an Allocate function wrote since the last reset.
int64_t HandleAllocatedBy(const std::string& allocate_function, size_t nth = 0);
// The single argument list that function was called with since the last reset; fails the test
// (and returns an empty list) unless it was called exactly once.
std::vector<int64_t> OnlyCallOf(const std::string& function);

// An argument as it is recorded.
template <typename T>
int64_t AsArgument(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(value));
  } else {
    return static_cast<int64_t>(value);
  }
}

// For recorded_functions.cpp.
int64_t RecordCall(const char* function, std::initializer_list<int64_t> arguments);
template <typename... Arguments>
int64_t Record(const char* function, Arguments... arguments) {
  return RecordCall(function, {AsArgument(arguments)...});
}
const char* RecordText(const char* function, int32_t value);
void DeliverText(const char* function, char* buffer, int32_t size);
intptr_t NextFakeHandleValue();
template <typename Handle>
Handle NextFakeHandle() {
  return reinterpret_cast<Handle>(NextFakeHandleValue());
}

}  // namespace dovek::test

#endif  // DOVEK_TESTS_LIBRARY_FRAME_RECORDING_ENGINE_H_
