/*
 * Classifies operator names and operand shapes, finds object members by name, and turns an error
 * into a message on standard error. The checks and lookups read only their arguments and constant
 * tables, so they keep no state between calls. Reporting goes over the format twice: one pass
 * measures, the next fills a buffer large enough for the result, which goes to the observer, if
 * set, and then to the stream. Its state is the observer, shared by all threads, and a message
 * count kept per thread.
 */
#include "query_vocabulary.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace dovek::query {
namespace {

struct OperatorEntry {
  const char* keyword;
  QueryOperator op;
};

// Looked up in this order; the first exact match wins.
constexpr OperatorEntry kKeywords[] = {
    {"$all", QueryOperator::All}, {"$and", QueryOperator::And},
    {"$eq", QueryOperator::Eq},   {"$exists", QueryOperator::Exists},
    {"$gt", QueryOperator::Gt},   {"$gte", QueryOperator::Gte},
    {"$in", QueryOperator::In},   {"$lt", QueryOperator::Lt},
    {"$lte", QueryOperator::Lte}, {"$ne", QueryOperator::Ne},
    {"$nin", QueryOperator::Nin}, {"$not", QueryOperator::Not},
    {"$or", QueryOperator::Or},   {"$type", QueryOperator::Type},
};

// Display names indexed by operator value 0..14; everything else is "<unknown>".
constexpr const char* kDisplayNames[] = {
    "$all", "$and", "$eq", "$exists", "<field>", "$gt", "$gte",  "$in",
    "$lt",  "$lte", "$ne", "$nin",    "$not",    "$or", "$type",
};

constexpr char kNullArgument[] = "(null)";
constexpr std::size_t kStackMessageSize = 512;

std::atomic<QueryErrorObserver> g_observer{nullptr};
thread_local uint64_t g_reported_errors = 0;

// Walks the format once, either measuring (out == nullptr) or copying. Returns the length.
std::size_t FormatMessage(const char* format, std::va_list args, char* out) {
  // Both passes must see the same format and arguments, or the copy could outgrow the measured
  // length. No NUL is added: "bad %s" with "$gt" gives 4 + 3 = 7 bytes. A '%' not followed by 's'
  // is copied as it stands.
  std::size_t length = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      const char* argument = va_arg(args, const char*);
      if (argument == nullptr) argument = kNullArgument;
      const std::size_t size = std::strlen(argument);
      if (out != nullptr) std::memcpy(out + length, argument, size);
      length += size;
      ++p;
    } else {
      if (out != nullptr) out[length] = *p;
      ++length;
    }
  }
  return length;
}

// One write call, repeated only for what a short write left over.
void WriteToStandardError(const char* data, std::size_t length) {
  // write bypasses stdio's buffer, so anything already buffered for stderr has to go out first to
  // keep the order.
  std::fflush(stderr);
#ifdef _WIN32
  std::fwrite(data, 1, length, stderr);
  std::fflush(stderr);
#else
  while (length > 0) {
    const ssize_t written = ::write(STDERR_FILENO, data, length);
    if (written < 0) {
      // A signal interrupted the call before any byte was written, so the same range is tried
      // again.
      if (errno == EINTR) continue;
      return;  // nowhere left to report to
    }
    data += written;
    length -= static_cast<std::size_t>(written);
  }
#endif
}

// Last resort when no buffer can be had: the message still arrives, only in several writes.
void WritePiecewise(const char* format, std::va_list args) {
  const char* literal = format;
  for (const char* p = format; *p != '\0'; ++p) {
    if (p[0] != '%' || p[1] != 's') continue;
    WriteToStandardError(literal, static_cast<std::size_t>(p - literal));
    const char* argument = va_arg(args, const char*);
    if (argument == nullptr) argument = kNullArgument;
    WriteToStandardError(argument, std::strlen(argument));
    // Moves p onto the 's' and starts the next literal just after it; the loop's own ++p then
    // lands on that first byte.
    literal = ++p + 1;
  }
  WriteToStandardError(literal, std::strlen(literal));
}

// The callback is only ever given non-null elements, which IsObject relies on because NodeKind
// dereferences its argument.
bool IsArrayOfAtLeastTwo(const cJSON* node, bool (*element_qualifies)(const cJSON*)) {
  if (node == nullptr || NodeKind(node) != cJSON_Array) return false;
  const cJSON* first = node->child;
  if (first == nullptr || first->next == nullptr) return false;
  for (const cJSON* element = first; element != nullptr; element = element->next) {
    if (!element_qualifies(element)) return false;
  }
  return true;
}

bool IsObject(const cJSON* node) { return NodeKind(node) == cJSON_Object; }

}  // namespace

QueryOperator QueryOperatorFromName(const char* name) {
  // Every keyword begins with '$', so an ordinary field name (what most lookups during a query
  // see) is decided by its first byte; the rest compare from the second byte on.
  if (name == nullptr || name[0] != '$') return QueryOperator::Field;
  for (const OperatorEntry& entry : kKeywords) {
    // For "$" alone name[1] is the terminator, which equals no keyword's second byte, so the
    // result is Unknown. strcmp covers the terminator too, which keeps "$gt" and "$gte" apart.
    if (name[1] == entry.keyword[1] && std::strcmp(name + 1, entry.keyword + 1) == 0) {
      return entry.op;
    }
  }
  return QueryOperator::Unknown;
}

const char* QueryOperatorName(QueryOperator op) {
  const auto value = static_cast<int32_t>(op);
  constexpr auto count = static_cast<int32_t>(sizeof kDisplayNames / sizeof kDisplayNames[0]);
  // Unknown (15) equals the table's size and so falls out here. A new operator needs its display
  // name at the index of its enum value.
  if (value < 0 || value >= count) return "<unknown>";
  return kDisplayNames[value];
}

bool IsQueryValue(const cJSON* node) {
  if (node == nullptr) return false;
  switch (NodeKind(node)) {
    case cJSON_False:
    case cJSON_True:
    case cJSON_NULL:
    case cJSON_Number:
    case cJSON_String:
    case cJSON_Array:
      return true;
    default:
      return false;
  }
}

bool IsValueArray(const cJSON* node) { return IsArrayOfAtLeastTwo(node, IsQueryValue); }

bool IsExpressionArray(const cJSON* node) { return IsArrayOfAtLeastTwo(node, IsObject); }

const cJSON* FindDocumentField(const cJSON* document, const char* name) {
  if (document == nullptr || name == nullptr || NodeKind(document) != cJSON_Object) return nullptr;
  return cJSON_GetObjectItemCaseSensitive(document, name);
}

const cJSON* FindMember(const cJSON* object, const char* name, std::size_t length) {
  if (object == nullptr || NodeKind(object) != cJSON_Object) return nullptr;
  for (const cJSON* member = object->child; member != nullptr; member = member->next) {
    const char* member_name = member->string != nullptr ? member->string : "";
    // `length` must not run past the end of `name`: equal bytes then prove that member_name has at
    // least `length` of them, so reading member_name[length] stays in bounds. With "a.b" and
    // length 1, "a" matches but "ab" does not.
    if (std::strncmp(member_name, name, length) == 0 && member_name[length] == '\0') return member;
  }
  return nullptr;
}

void ReportQueryError(const char* format, ...) {
  if (format == nullptr) return;
  ++g_reported_errors;
  std::va_list args;
  va_start(args, format);
  // Measuring uses up a va_list, so it works on a copy and leaves `args` at the first argument for
  // the pass that writes.
  std::va_list measure;
  va_copy(measure, args);
  const std::size_t length = FormatMessage(format, measure, nullptr);
  va_end(measure);

  char stack_buffer[kStackMessageSize];
  std::unique_ptr<char[]> heap_buffer;
  char* buffer = stack_buffer;
  // The text carries no terminator, so exactly 512 bytes still fit on the stack.
  if (length > sizeof stack_buffer) {
    heap_buffer.reset(new (std::nothrow) char[length]);
    buffer = heap_buffer.get();
  }
  if (buffer != nullptr) {
    FormatMessage(format, args, buffer);
    // Loaded once, so the pointer tested is the pointer called even if another thread changes it
    // in between.
    if (QueryErrorObserver observer = g_observer.load()) observer(buffer, length);
    WriteToStandardError(buffer, length);
  } else {
    WritePiecewise(format, args);
  }
  va_end(args);
}

uint64_t ReportedErrorCount() { return g_reported_errors; }

void SetQueryErrorObserver(QueryErrorObserver observer) { g_observer.store(observer); }

}  // namespace dovek::query
