// DovekDocumentSet: the identifiers a query found, each once, in ascending signed order.
//
// Copies share one identifier set through shared ownership: the last copy releases it, so no
// copy ever uses a released set.
#include <cstdint>
#include <limits>

#include "dovek.h"

DovekDocumentSet::DovekDocumentSet()
    : identifiers_(std::make_shared<std::set<int64_t>>()),
      last_status_code_(Dovek::STATUS_CODE_SUCCESS) {}

DovekDocumentSet::~DovekDocumentSet() { identifiers_.reset(); }

DovekDocumentSet& DovekDocumentSet::operator=(const DovekDocumentSet& other) {
  identifiers_ = other.identifiers_;
  last_status_code_ = other.last_status_code_;
  return *this;
}

int64_t DovekDocumentSet::Size() const { return static_cast<int64_t>(identifiers_->size()); }

int64_t DovekDocumentSet::Pop() {
  // Callers test Size first. An empty set answers a value that no document can have (stored
  // identifiers are 32-bit) and stays empty.
  if (identifiers_->empty()) return std::numeric_limits<int64_t>::min();
  const auto smallest = identifiers_->begin();
  const int64_t identifier = *smallest;
  identifiers_->erase(smallest);
  return identifier;
}

Dovek::StatusCode DovekDocumentSet::GetLastStatusCode() const { return last_status_code_; }

std::set<int64_t>* DovekDocumentSet::GetStdSet() { return identifiers_.get(); }
