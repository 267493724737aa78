// Stores many documents with one transaction per batch instead of one per document, which is
// what makes an import fast. DovekCollection::DocumentCreate begins and ends a transaction of
// its own, and the engine does not nest transactions, so a batch writes the document records
// itself through a plain handle on the collection file, in the layout of document_record.h,
// handing them to the engine a few hundred at a time in one bulk creation. Documents too long
// for one record go through DocumentCreate, between two batches.
//
// The write lock of the file is held from a batch's first write to its commit, and another
// process's writer waits for it only a bounded time (2 s), so a batch is also committed once it
// has been open for a short time, whatever its size.
//
// A failed write changes nothing of the stored data (the engine's rule), so after a failure the
// batch so far is still committed: nothing already imported is lost.
//
// The collection's field indexes take each batch's documents inside the batch's transaction
// (DovekCollection::IndexBatchStart and IndexBatchEnd), so they are current after every
// committed batch, also when the import stops or is killed part way.
#ifndef DOVEK_TOOLS_DOVEK_BATCH_WRITER_H_
#define DOVEK_TOOLS_DOVEK_BATCH_WRITER_H_

#include <dovek.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dovek::tool {

class DocumentBatchWriter {
 public:
  // `file` is an open handle on the collection file that `collection` has open, both through
  // `client`. The writer commits after every `batch_size` documents, or sooner once the batch
  // has been open for `batch_time`.
  DocumentBatchWriter(DovekClient& client, DovekFile& file, DovekCollection& collection,
                      int32_t batch_size, std::chrono::milliseconds batch_time);
  // Commits an open batch; call Commit first to see its status.
  ~DocumentBatchWriter();
  DocumentBatchWriter(const DocumentBatchWriter&) = delete;
  DocumentBatchWriter& operator=(const DocumentBatchWriter&) = delete;

  // Takes one valid JSON text without a binary part, read at `line` of the input, and may
  // store the documents taken before it. Returns the engine's status; after a failure
  // failed_line() tells the line of the document that could not be stored, and nothing of it
  // is stored, nor of any document taken after it.
  int32_t Write(std::string_view json, int64_t line);
  // Stores what was taken and commits the open batch, if any; returns the first failure.
  int32_t Commit();

  int64_t written() const { return written_; }      // documents taken, committed or not
  int64_t committed() const { return committed_; }  // documents stored and committed
  int64_t failed_line() const { return failed_line_; }

 private:
  int32_t WriteLong(std::string_view json, int64_t line);
  // Hands the records taken so far to the engine.
  int32_t Store();

  DovekClient& client_;
  DovekFile& file_;
  DovekCollection& collection_;
  int32_t batch_size_;
  std::chrono::milliseconds batch_time_;
  bool in_transaction_ = false;
  std::chrono::steady_clock::time_point opened_;  // when the open transaction began
  int32_t in_batch_ = 0;  // documents of the open transaction, stored or taken
  int64_t written_ = 0;
  int64_t committed_ = 0;
  int64_t failed_line_ = 0;
  std::unique_ptr<DovekBulkCreatePayload> payload_;
  std::vector<int64_t> payload_lines_;  // the input line of each record of the payload
  size_t payload_bytes_ = 0;
  std::string record_;           // reused for every document, so that taking one allocates nothing
  DovekIndexBatch index_batch_;  // where the collection stood when the open batch began
};

}  // namespace dovek::tool

#endif  // DOVEK_TOOLS_DOVEK_BATCH_WRITER_H_
