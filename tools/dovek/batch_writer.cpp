#include "batch_writer.h"

#include "document_record.h"

namespace dovek::tool {
namespace {

// A bulk creation holds at most this many records or bytes: enough to spread the cost of each
// call, few enough to keep memory small whatever the batch size.
constexpr size_t kBulkRecords = 500;
constexpr size_t kBulkBytes = 1 << 20;

}  // namespace

DocumentBatchWriter::DocumentBatchWriter(DovekClient& client, DovekFile& file,
                                         DovekCollection& collection, int32_t batch_size,
                                         std::chrono::milliseconds batch_time)
    : client_(client),
      file_(file),
      collection_(collection),
      batch_size_(batch_size < 1 ? 1 : batch_size),
      batch_time_(batch_time) {}

DocumentBatchWriter::~DocumentBatchWriter() { Commit(); }

int32_t DocumentBatchWriter::Write(std::string_view json, int64_t line) {
  if (json.size() + 1 + kDocumentHeaderLength > static_cast<size_t>(kMaximumDocumentRecordLength)) {
    return WriteLong(json, line);
  }
  if (!in_transaction_) {
    // EXCLUSIVE: the batch's first read (where the collection stands, for its field indexes)
    // takes the write lock already, so no other writer comes between it and the batch.
    int32_t status =
        client_.TransactionBegin(Dovek::TRANSACTION_MODE_EXCLUSIVE, Dovek::LOCK_MODE_NONE);
    if (status == Dovek::STATUS_CODE_SUCCESS) {
      status = collection_.IndexBatchStart(&index_batch_);
      if (status != Dovek::STATUS_CODE_SUCCESS) client_.TransactionAbort();
    }
    if (status != Dovek::STATUS_CODE_SUCCESS) {
      failed_line_ = line;
      return status;
    }
    in_transaction_ = true;
    opened_ = std::chrono::steady_clock::now();
  }
  if (payload_ == nullptr) payload_ = std::make_unique<DovekBulkCreatePayload>();
  EncodeDocumentRecord(json, &record_);
  int32_t status = payload_->AddRecord(record_.data(), static_cast<int32_t>(record_.size()));
  if (status != Dovek::STATUS_CODE_SUCCESS) {
    failed_line_ = line;
    return status;
  }
  payload_lines_.push_back(line);
  payload_bytes_ += record_.size();
  ++written_;
  ++in_batch_;
  if (payload_lines_.size() >= kBulkRecords || payload_bytes_ >= kBulkBytes) {
    status = Store();
    if (status != Dovek::STATUS_CODE_SUCCESS) return status;
  }
  if (in_batch_ >= batch_size_ || std::chrono::steady_clock::now() - opened_ >= batch_time_) {
    return Commit();
  }
  return Dovek::STATUS_CODE_SUCCESS;
}

int32_t DocumentBatchWriter::Store() {
  if (payload_lines_.empty()) return Dovek::STATUS_CODE_SUCCESS;
  DovekBulkCreateResult result;
  int32_t status = file_.BulkCreate(payload_.get(), &result);
  if (status != Dovek::STATUS_CODE_SUCCESS) {
    // The records before the one that failed are stored; it and those after it are not.
    int32_t created = result.GetRecordCount();
    if (created < 0 || static_cast<size_t>(created) > payload_lines_.size()) created = 0;
    const int32_t lost = static_cast<int32_t>(payload_lines_.size()) - created;
    failed_line_ = payload_lines_[static_cast<size_t>(created) < payload_lines_.size()
                                      ? static_cast<size_t>(created)
                                      : 0];
    written_ -= lost;
    in_batch_ -= lost;
  }
  payload_.reset();
  payload_lines_.clear();
  payload_bytes_ = 0;
  return status;
}

int32_t DocumentBatchWriter::WriteLong(std::string_view json, int64_t line) {
  int32_t status = Commit();
  if (status != Dovek::STATUS_CODE_SUCCESS) return status;
  static const char kNoBinaryPart[1] = {0};
  const std::string text(json);
  collection_.DocumentCreate(text.c_str(), kNoBinaryPart, 0);
  status = collection_.GetLastStatusCode();
  if (status != Dovek::STATUS_CODE_SUCCESS) {
    failed_line_ = line;
    return status;
  }
  ++written_;
  ++committed_;
  return status;
}

int32_t DocumentBatchWriter::Commit() {
  const int32_t stored = Store();
  if (!in_transaction_) return stored;
  in_transaction_ = false;
  // The field indexes take the batch's documents in the same transaction, so they commit
  // current with it.
  int32_t status = collection_.IndexBatchEnd(index_batch_);
  if (status == Dovek::STATUS_CODE_SUCCESS) status = client_.TransactionEnd();
  if (status == Dovek::STATUS_CODE_SUCCESS) {
    committed_ += in_batch_;
  } else {
    client_.TransactionAbort();  // a commit that failed must not leave the batch half open
    written_ -= in_batch_;
  }
  in_batch_ = 0;
  return stored != Dovek::STATUS_CODE_SUCCESS ? stored : status;
}

}  // namespace dovek::tool
