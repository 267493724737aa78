// DovekFilter: one condition of a bulk retrieval, held by the engine behind the handle. Every
// setter goes straight to the engine; the library keeps and checks nothing.
#include "dovek.h"
#include "forwarding.h"

using dovek::internal::AsStatus;

// Wraps one engine filter object: the constructor has the engine allocate it, the destructor has
// the engine free it, and in between each setter makes a single engine call on the handle. The
// engine's answer comes back as the setter's own status, so a refused value shows up there and
// nowhere else in this class.
DovekFilter::DovekFilter() { DovekFilterAllocate(&filter_); }

DovekFilter::~DovekFilter() { DovekFilterFree(filter_); }

DovekFilter& DovekFilter::operator=(const DovekFilter& other) {
  filter_ = other.filter_;
  return *this;
}

dovek_filter DovekFilter::GetDovekFilter() { return filter_; }

Dovek::StatusCode DovekFilter::SetField(int32_t offset, int32_t length, Dovek::DataType data_type) {
  return AsStatus(DovekFilterSetField(filter_, offset, length, data_type));
}

Dovek::StatusCode DovekFilter::SetComparison(Dovek::Comparison comparison) {
  return AsStatus(DovekFilterSetComparison(filter_, comparison));
}

// Pointer and length go on as given, null or negative ones included; the bytes carry no type here.
Dovek::StatusCode DovekFilter::SetComparisonConstant(const void* data, int32_t length) {
  return AsStatus(DovekFilterSetComparisonConstant(filter_, data, length));
}

Dovek::StatusCode DovekFilter::SetComparisonField(int32_t offset) {
  return AsStatus(DovekFilterSetComparisonField(filter_, offset));
}

Dovek::StatusCode DovekFilter::SetConnector(Dovek::Connector connector) {
  return AsStatus(DovekFilterSetConnector(filter_, connector));
}

Dovek::StatusCode DovekFilter::SetACSMode(Dovek::ACSMode acs_mode) {
  return AsStatus(DovekFilterSetACSMode(filter_, acs_mode));
}

Dovek::StatusCode DovekFilter::SetACSName(const char* name) {
  return AsStatus(DovekFilterSetACSName(filter_, name));
}

// No length goes with the table, unlike in DovekIndexAttributes::SetACSUserDefined, which passes
// one.
Dovek::StatusCode DovekFilter::SetACSUserDefined(const char* table) {
  return AsStatus(DovekFilterSetACSUserDefined(filter_, table));
}

Dovek::StatusCode DovekFilter::SetLikeCodePageName(const char* code_page_name) {
  return AsStatus(DovekFilterSetLikeCodePageName(filter_, code_page_name));
}
