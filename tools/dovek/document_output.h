// Printing documents as the query and export commands print them: JSON Lines (one document per
// line), pretty-printed values, a JSON array, or CSV rows of chosen fields, in the order they
// are handed over (ascending identifier).
//
// With identifiers, JSON Lines and pretty values get a leading column: the identifier and a tab
// before the document. CSV gets a leading "_id" column. A JSON array has no place for them.
#ifndef DOVEK_TOOLS_DOVEK_DOCUMENT_OUTPUT_H_
#define DOVEK_TOOLS_DOVEK_DOCUMENT_OUTPUT_H_

#include <dovek.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace dovek::tool {

enum class OutputFormat { kJsonLines, kJsonArray, kCsv };

struct OutputOptions {
  OutputFormat format = OutputFormat::kJsonLines;
  bool pretty = false;    // JSON Lines and arrays: each document indented over several lines
  bool with_ids = false;  // JSON Lines and CSV only
  std::vector<std::string> fields;  // CSV: the columns, each a member name or a dotted path
};

// Checks options that do not go together; returns false with `why` set.
bool CheckOutputOptions(const OutputOptions& options, std::string* why);

class DocumentWriter {
 public:
  // `out` stays open and owned by the caller.
  DocumentWriter(std::FILE* out, const OutputOptions& options);
  DocumentWriter(const DocumentWriter&) = delete;
  DocumentWriter& operator=(const DocumentWriter&) = delete;

  // The opening of the output (a JSON array's bracket, the CSV header row).
  void Begin();
  // One document: its identifier and its JSON text.
  void Write(int64_t identifier, std::string_view json);
  // Closes the output and flushes it; false when anything could not be written.
  bool End();

 private:
  void WriteCsvRow(int64_t identifier, std::string_view json);

  std::FILE* out_;
  OutputOptions options_;
  int64_t written_ = 0;
  std::string line_;     // reused for every document
  std::string compact_;  // reused for every document
};

// Appends `text`, a valid JSON text, on one line: white space outside strings removed, all else
// kept byte for byte; a line break inside a string (which the parser takes raw) is escaped.
void AppendOnOneLine(std::string_view text, std::string* out);

// Appends a compact JSON text indented by two spaces per level, a member's value after ": ".
void AppendPretty(std::string_view compact, std::string* out);

// Appends `value` as one CSV field: in double quotes, doubled inside, when it holds a comma, a
// quote, a line break or leading or trailing space.
void AppendCsvField(std::string_view value, std::string* out);

// Reports the status that ended a cursor's walk (naming the document it stopped at when the
// query failed there); returns kExitFailure.
int ReportWalkFailure(const DovekDocumentCursor& cursor, int32_t status);

// Walks the documents that match `query` through a cursor, one pass, and hands at most `limit`
// of them (all when it is negative) to `writer`; the walk stops once the limit is reached.
// Returns kExitSuccess, or reports the failure, with the identifier of the document the query
// stopped at, and returns kExitFailure. Matches found before a failure have been written.
int WriteMatches(DovekCollection& collection, const std::string& query, int64_t limit,
                 DocumentWriter& writer);

}  // namespace dovek::tool

#endif  // DOVEK_TOOLS_DOVEK_DOCUMENT_OUTPUT_H_
