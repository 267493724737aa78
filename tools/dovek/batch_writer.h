// Stores many documents with one transaction per batch instead of one per document, which is
// what makes an import fast. DovekCollection::DocumentCreate begins and ends a transaction of
// its own, and the engine does not nest transactions, so a batch writes the document records
// itself through a plain handle on the collection file, in the layout of document_record.h.
// Documents too long for one record go through DocumentCreate, between two batches.
//
// A failed write changes nothing of the stored data (the engine's rule), so after a failure the
// batch so far is still committed: nothing already imported is lost.
#ifndef DOVEK_TOOLS_DOVEK_BATCH_WRITER_H_
#define DOVEK_TOOLS_DOVEK_BATCH_WRITER_H_

#include <dovek.h>

#include <cstdint>
#include <string>

namespace dovek::tool {

class DocumentBatchWriter {
 public:
  // `file` is an open handle on the collection file that `collection` has open, both through
  // `client`. The writer commits after every `batch_size` documents.
  DocumentBatchWriter(DovekClient& client, DovekFile& file, DovekCollection& collection,
                      int32_t batch_size);
  // Commits an open batch; call Commit first to see its status.
  ~DocumentBatchWriter();
  DocumentBatchWriter(const DocumentBatchWriter&) = delete;
  DocumentBatchWriter& operator=(const DocumentBatchWriter&) = delete;

  // Stores one valid JSON text without a binary part; returns the engine's status. On failure
  // nothing of this document is stored.
  int32_t Write(const std::string& json);
  // Commits the open batch, if any; returns the status of the commit.
  int32_t Commit();

  int64_t written() const { return written_; }      // documents stored, committed or not
  int64_t committed() const { return committed_; }  // documents stored and committed

 private:
  int32_t WriteLong(const std::string& json);

  DovekClient& client_;
  DovekFile& file_;
  DovekCollection& collection_;
  int32_t batch_size_;
  bool in_transaction_ = false;
  int32_t in_batch_ = 0;
  int64_t written_ = 0;
  int64_t committed_ = 0;
};

}  // namespace dovek::tool

#endif  // DOVEK_TOOLS_DOVEK_BATCH_WRITER_H_
