// DovekCollection: the file object it owns and its binding to a client. The document operations
// live in document_operations.cpp and the query in query_execution.cpp.
//
// Copies share one file object through shared ownership, so the last copy destroys it and no
// copy is ever left holding a destroyed one. Destroying a collection never closes the engine
// file: DovekClient::CollectionClose does that.
#include "dovek.h"
#include "field_index_file.h"

DovekCollection::DovekCollection()
    : client_(nullptr),
      file_(std::make_shared<DovekFile>()),
      last_status_code_(Dovek::STATUS_CODE_SUCCESS),
      query_stop_identifier_(0),
      use_indexes_(true),
      positions_follow_identifiers_(true) {}

DovekCollection::~DovekCollection() { file_.reset(); }

DovekCollection& DovekCollection::operator=(const DovekCollection& other) {
  client_ = other.client_;
  file_ = other.file_;
  last_status_code_ = other.last_status_code_;
  query_stop_identifier_ = other.query_stop_identifier_;
  name_ = other.name_;
  use_indexes_ = other.use_indexes_;
  positions_follow_identifiers_ = other.positions_follow_identifiers_;
  index_file_ = other.index_file_;
  return *this;
}

Dovek::StatusCode DovekCollection::GetLastStatusCode() const { return last_status_code_; }

DovekFile* DovekCollection::GetDovekFile() { return file_.get(); }

void DovekCollection::SetIndexesUsed(bool used) { use_indexes_ = used; }

void DovekCollection::SetDovekClient(DovekClient* client) { client_ = client; }
