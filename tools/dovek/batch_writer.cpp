#include "batch_writer.h"

#include "document_record.h"

namespace dovek::tool {

DocumentBatchWriter::DocumentBatchWriter(DovekClient& client, DovekFile& file,
                                         DovekCollection& collection, int32_t batch_size)
    : client_(client),
      file_(file),
      collection_(collection),
      batch_size_(batch_size < 1 ? 1 : batch_size) {}

DocumentBatchWriter::~DocumentBatchWriter() { Commit(); }

int32_t DocumentBatchWriter::Write(const std::string& json) {
  if (json.size() + 1 + kDocumentHeaderLength > static_cast<size_t>(kMaximumDocumentRecordLength)) {
    return WriteLong(json);
  }
  if (!in_transaction_) {
    int32_t status =
        client_.TransactionBegin(Dovek::TRANSACTION_MODE_CONCURRENT, Dovek::LOCK_MODE_NONE);
    if (status != Dovek::STATUS_CODE_SUCCESS) return status;
    in_transaction_ = true;
  }
  std::string record = EncodeDocumentRecord(json);
  int32_t status = file_.RecordCreate(record.data(), static_cast<int32_t>(record.size()));
  if (status != Dovek::STATUS_CODE_SUCCESS) return status;
  ++written_;
  if (++in_batch_ >= batch_size_) return Commit();
  return Dovek::STATUS_CODE_SUCCESS;
}

int32_t DocumentBatchWriter::WriteLong(const std::string& json) {
  int32_t status = Commit();
  if (status != Dovek::STATUS_CODE_SUCCESS) return status;
  static const char kNoBinaryPart[1] = {0};
  collection_.DocumentCreate(json.c_str(), kNoBinaryPart, 0);
  status = collection_.GetLastStatusCode();
  if (status != Dovek::STATUS_CODE_SUCCESS) return status;
  ++written_;
  ++committed_;
  return status;
}

int32_t DocumentBatchWriter::Commit() {
  if (!in_transaction_) return Dovek::STATUS_CODE_SUCCESS;
  in_transaction_ = false;
  int32_t status = client_.TransactionEnd();
  if (status == Dovek::STATUS_CODE_SUCCESS) {
    committed_ += in_batch_;
  } else {
    client_.TransactionAbort();  // a commit that failed must not leave the batch half open
    written_ -= in_batch_;
  }
  in_batch_ = 0;
  return status;
}

}  // namespace dovek::tool
