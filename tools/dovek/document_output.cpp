/*
 * Prints documents in the shape the options choose. WriteMatches walks a cursor and hands each
 * identifier and text to DocumentWriter, which builds a whole record in line_ and writes it in one
 * go. JSON output is reshaped as text, squeezed onto one line and then spread out again if it is
 * to be pretty, while CSV parses each document with cJSON to pick out its fields. Begin has to
 * come before the first document and End after the last, and WriteMatches calls neither. Failed
 * writes surface in End, through the stream's error flag.
 */
#include "document_output.h"

#include <cinttypes>
#include <memory>

#include "json_text.h"
#include "tool_session.h"

namespace dovek::tool {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void NewLine(int depth, std::string* out) {
  out->push_back('\n');
  out->append(static_cast<size_t>(depth) * 2, ' ');
}

using JsonTree = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// The value a CSV column names: the member of that exact name, or else the path of members
// its dots separate.
const cJSON* FindField(const cJSON* document, const std::string& field) {
  // The exact name is tried first, so a member called "a.b" wins over the member b inside a.
  const cJSON* exact = cJSON_GetObjectItemCaseSensitive(document, field.c_str());
  if (exact != nullptr || field.find('.') == std::string::npos) return exact;
  const cJSON* node = document;
  size_t start = 0;
  while (node != nullptr) {
    const size_t dot = field.find('.', start);
    // For "address.city" the first round finds the dot at 7 and takes "address"; the second starts
    // at 8, finds no dot and takes the rest, "city". A step into anything but an object, an array
    // included, finds nothing.
    const std::string name = field.substr(start, dot == std::string::npos ? dot : dot - start);
    node = cJSON_IsObject(node) ? cJSON_GetObjectItemCaseSensitive(node, name.c_str()) : nullptr;
    if (dot == std::string::npos) return node;
    start = dot + 1;
  }
  return nullptr;
}

// A field's text: a string as it reads, null and a missing member as nothing, anything else as
// its JSON text.
std::string FieldText(const cJSON* value) {
  if (value == nullptr || cJSON_IsNull(value)) return "";
  if (cJSON_IsString(value)) return value->valuestring;
  // cJSON allocates the printed text, so cJSON_free has to release it. An array [1,2] comes back
  // as those five characters, which AppendCsvField then quotes because of the comma.
  std::unique_ptr<char, decltype(&cJSON_free)> printed(cJSON_PrintUnformatted(value), cJSON_free);
  return printed != nullptr ? printed.get() : "";
}

}  // namespace

bool CheckOutputOptions(const OutputOptions& options, std::string* why) {
  if (options.format == OutputFormat::kCsv && options.fields.empty()) {
    *why = "--format csv needs --fields, the members to print as columns";
  } else if (options.format != OutputFormat::kCsv && !options.fields.empty()) {
    *why = "--fields goes with --format csv only";
  } else if (options.format == OutputFormat::kCsv && options.pretty) {
    *why = "--pretty does not go with --format csv";
  } else if (options.format == OutputFormat::kJsonArray && options.with_ids) {
    *why = "--with-ids does not go with --format json-array";
  } else {
    return true;
  }
  return false;
}

void AppendOnOneLine(std::string_view text, std::string* out) {
  // The line-break fallback cuts `out` back to this length: that drops the part of this text
  // copied so far but keeps what the caller put in front, such as Write's comma or identifier.
  const size_t start = out->size();
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    // Outside strings: copy up to the next white space or quote.
    const char* run = p;
    while (p < end && !IsSpace(*p) && *p != '"') ++p;
    out->append(run, static_cast<size_t>(p - run));
    if (p == end) break;
    if (*p != '"') {
      ++p;
      continue;
    }
    // A string, from its opening quote to its closing one, escapes included.
    run = p++;
    while (p < end && *p != '"') {
      // An escape is stepped over as a pair, so an escaped quote does not end the string; a
      // backslash as the last character has no partner and is taken alone.
      if (*p == '\\' && p + 1 < end) {
        p += 2;
      } else if (*p == '\n' || *p == '\r') {
        // Rare: let the parser print the text anew with the break escaped.
        out->resize(start);
        out->append(OnOneLine(std::string(text)));
        return;
      } else {
        ++p;
      }
    }
    if (p < end) ++p;
    out->append(run, static_cast<size_t>(p - run));
  }
}

// Expects compact, balanced JSON: white space outside strings would be copied as it is, and
// `depth` must not fall below 0. For {"a":[],"b":1} the members "a": [] and "b": 1 each get a line
// indented by two, and the closing brace returns to the margin.
void AppendPretty(std::string_view compact, std::string* out) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    if (in_string) {
      out->push_back(c);
      if (c == '\\' && i + 1 < compact.size()) {
        out->push_back(compact[++i]);
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        out->push_back(c);
        break;
      case '{':
      case '[':
        out->push_back(c);
        if (i + 1 < compact.size() && compact[i + 1] == (c == '{' ? '}' : ']')) {
          out->push_back(compact[++i]);  // an empty container stays on its line
        } else {
          NewLine(++depth, out);
        }
        break;
      case '}':
      case ']':
        NewLine(--depth, out);
        out->push_back(c);
        break;
      case ',':
        out->push_back(c);
        NewLine(depth, out);
        break;
      case ':':
        out->append(": ");
        break;
      default:
        out->push_back(c);
    }
  }
}

void AppendCsvField(std::string_view value, std::string* out) {
  // The test for an empty value guards front() and back(), so an empty field is written as nothing
  // at all, without quotes.
  const bool quoted = value.find_first_of(",\"\r\n") != std::string_view::npos ||
                      (!value.empty() && (IsSpace(value.front()) || IsSpace(value.back())));
  if (!quoted) {
    out->append(value);
    return;
  }
  out->push_back('"');
  for (const char c : value) {
    if (c == '"') out->push_back('"');
    out->push_back(c);
  }
  out->push_back('"');
}

DocumentWriter::DocumentWriter(std::FILE* out, const OutputOptions& options)
    : out_(out), options_(options) {}

void DocumentWriter::Begin() {
  if (options_.format == OutputFormat::kJsonArray) std::fputc('[', out_);
  if (options_.format != OutputFormat::kCsv) return;
  line_.clear();
  if (options_.with_ids) line_ = "_id";
  for (const std::string& field : options_.fields) {
    if (!line_.empty()) line_.push_back(',');
    AppendCsvField(field, &line_);
  }
  line_.append("\r\n");
  std::fwrite(line_.data(), 1, line_.size(), out_);
}

void DocumentWriter::Write(int64_t identifier, std::string_view json) {
  if (options_.format == OutputFormat::kCsv) {
    WriteCsvRow(identifier, json);
    return;
  }
  line_.clear();
  // The separator goes in front, since the writer cannot know which document is the last: the
  // first gets a line break, later ones a comma as well, and End closes the array.
  if (options_.format == OutputFormat::kJsonArray) line_.append(written_ == 0 ? "\n" : ",\n");
  if (options_.with_ids) line_.append(std::to_string(identifier)).push_back('\t');
  if (options_.pretty) {
    compact_.clear();
    AppendOnOneLine(json, &compact_);
    AppendPretty(compact_, &line_);
  } else {
    AppendOnOneLine(json, &line_);
  }
  if (options_.format == OutputFormat::kJsonLines) line_.push_back('\n');
  std::fwrite(line_.data(), 1, line_.size(), out_);
  ++written_;
}

void DocumentWriter::WriteCsvRow(int64_t identifier, std::string_view json) {
  // cJSON_Parse needs a terminated string, which a string_view does not promise. A text that does
  // not parse gives a null document, in which no field is found, so the row keeps its columns but
  // they are empty.
  const std::string text(json);
  JsonTree document(cJSON_Parse(text.c_str()), cJSON_Delete);
  line_.clear();
  if (options_.with_ids) line_.append(std::to_string(identifier));
  // Tracked by a flag because the first value may be empty: with the first field missing and 5 in
  // the second, the row has to read ",5".
  bool first = !options_.with_ids;
  for (const std::string& field : options_.fields) {
    if (!first) line_.push_back(',');
    first = false;
    AppendCsvField(FieldText(FindField(document.get(), field)), &line_);
  }
  line_.append("\r\n");
  std::fwrite(line_.data(), 1, line_.size(), out_);
  ++written_;
}

bool DocumentWriter::End() {
  if (options_.format == OutputFormat::kJsonArray)
    std::fputs(written_ == 0 ? "]\n" : "\n]\n", out_);
  // fflush pushes out what is still buffered, and ferror remembers a failure of any earlier write
  // to the stream.
  return std::fflush(out_) == 0 && std::ferror(out_) == 0;
}

int ReportWalkFailure(const DovekDocumentCursor& cursor, int32_t status) {
  std::fflush(stdout);  // what was printed before the failure comes before its message
  // An evaluation error, or a text too long to read, belongs to the document the walk stopped at.
  const bool at_document = status == Dovek::STATUS_CODE_DOCUMENT_OR_QUERY_ERROR;
  return ReportQueryFailure(at_document ? cursor.Identifier() : 0, status);
}

int WriteMatches(DovekCollection& collection, const std::string& query, int64_t limit,
                 DocumentWriter& writer) {
  DovekDocumentCursor cursor;
  int32_t status = collection.OpenCursor(&cursor, query.c_str());
  if (status != Dovek::STATUS_CODE_SUCCESS) return ReportStatus("the query failed", status);
  // With a limit of 3 Next is called at most three times, so a failure beyond the third match is
  // never met. With a limit of 0 it is not called at all, and the success of OpenCursor stands.
  for (int64_t written = 0; limit < 0 || written < limit; ++written) {
    status = cursor.Next();
    if (status != Dovek::STATUS_CODE_SUCCESS) break;
    writer.Write(cursor.Identifier(),
                 std::string_view(cursor.Text(), static_cast<size_t>(cursor.TextLength())));
  }
  // A success here means that the limit was reached, END_OF_FILE that the matches ran out.
  if (status == Dovek::STATUS_CODE_SUCCESS || status == Dovek::STATUS_CODE_END_OF_FILE) {
    return kExitSuccess;
  }
  return ReportWalkFailure(cursor, status);
}

}  // namespace dovek::tool
