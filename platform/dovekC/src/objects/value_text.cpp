// The never-freed store of texts for unknown enumeration values and status codes.
#include "value_text.h"

#include <mutex>
#include <new>
#include <string>
#include <unordered_set>

namespace dovek::engine {
namespace {

struct Store {
  std::mutex mutex;
  // Node-based: a text's characters never move once inserted.
  std::unordered_set<std::string> texts;
};

Store& TheStore() {
  // Never destroyed, so that texts stay valid during the application's static destruction.
  static Store* store = new Store;
  return *store;
}

}  // namespace

const char* UnknownValueText(const char* what, int32_t value) {
  Store& store = TheStore();
  std::lock_guard<std::mutex> lock(store.mutex);
  try {
    const std::string text = std::string("unknown ") + what;
    if (store.texts.size() < kMaximumUnknownTexts) {
      return store.texts.insert(text + " " + std::to_string(value)).first->c_str();
    }
    const auto found = store.texts.find(text + " " + std::to_string(value));
    if (found != store.texts.end()) return found->c_str();
    // The store is full: the text without its number, itself kept once.
    return store.texts.insert(text).first->c_str();
  } catch (const std::bad_alloc&) {
    return "unknown value";
  }
}

}  // namespace dovek::engine
