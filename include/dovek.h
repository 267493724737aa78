// dovek.h: the Dovek class library.
//
// An application works with the embedded Dovek engine through the classes declared here:
//   Dovek                      enumerations, limits, texts of values, timestamp conversions
//   DovekClient                a connection: login, directories, transactions, files, collections
//   DovekFile                  one open engine file: records, keys, cursors, chunks, indexes, bulk
//   DovekFileAttributes, DovekIndexAttributes, DovekKeySegment, DovekFilter,
//   DovekBulkRetrieveAttributes, DovekBulkCreatePayload
//                              builders, filled by the application and passed by pointer
//   DovekFileInformation, DovekVersion, DovekBulkCreateResult, DovekBulkRetrieveResult
//                              results, filled by the engine and read through getters
//   DovekCollection, DovekDocumentSet, DovekDocumentCursor
//                              JSON documents in engine files, the identifiers a query finds,
//                              and a walk over the matching documents one at a time
//
// The wrapper classes are a thin layer over the flat interface in dovekC.h. Rules common to all:
// - Each wrapper object owns one engine handle: its constructor has the engine allocate it and
//   its destructor has the engine release it. DovekFile is the exception: DovekClient::FileOpen
//   writes its handle and DovekClient::FileClose ends it. The handle is null until the engine
//   writes it, so an object whose allocation failed holds a null handle, which every engine
//   function answers with a status.
// - Every member makes at most one engine call, allocates nothing and keeps nothing in the
//   object besides the handle. Texts, buffers and sizes reach the engine unchanged; the only
//   checks made here are for null object arguments, answered with STATUS_CODE_NULL_OBJECT
//   (2007) before the engine is called.
// - Failures come back as a Dovek::StatusCode: as the member's result or, for members that
//   return a value (a length, a count, a text), through the object's GetLastStatusCode. Nothing
//   is thrown by the library's own logic and nothing is written to any stream, except that the
//   query language writes one "Error: ..." line to the standard error stream per failed query.
// - Copy assignment is shallow: afterwards both objects name one engine object, and the target's
//   earlier engine object is not released. The engine answers a second release of a handle
//   harmlessly, so this never crashes, but the application decides which copy is still in use.
//   Copy construction of the handle-owning classes is not offered: a copy that allocated nothing
//   would still release the original's engine object.
// - A text returned by pointer lies in a buffer owned by the library or the engine and stays
//   valid until the same member is called again. The library's own result buffers are shared by
//   all objects and threads, so callers serialise calls of the same member.
// - The library starts no thread and takes no lock.
//
// This header also brings in cJSON, whose functions the application may call by their own names.
#ifndef DOVEK_H
#define DOVEK_H

#include <cjson/cJSON.h>
#include <stdint.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dovekC.h"

#if defined(_WIN32)
#if defined(DOVEK_BUILDING_LIBRARY)
#define DOVEK_API __declspec(dllexport)
#else
#define DOVEK_API __declspec(dllimport)
#endif
#else
#define DOVEK_API __attribute__((visibility("default")))
#endif

class DovekClient;
class DovekCollection;
struct DovekFieldIndex;
namespace dovek::collection {
class FieldIndexFile;
struct QueryCache;
}  // namespace dovek::collection
class DovekDocumentCursor;
class DovekDocumentSet;
class DovekFile;
class DovekFileAttributes;
class DovekFileInformation;
class DovekIndexAttributes;
class DovekKeySegment;
class DovekFilter;
class DovekVersion;
class DovekBulkCreatePayload;
class DovekBulkCreateResult;
class DovekBulkRetrieveAttributes;
class DovekBulkRetrieveResult;

// ---------------------------------------------------------------------------------------------
// Dovek: a scope for what belongs to no object. Every enumeration is the engine's own numbering
// (dovekC.h), a signed 32-bit value passed to and from the engine unchanged; the comments of
// dovekC.h say what each value means.
// ---------------------------------------------------------------------------------------------
class DOVEK_API Dovek {
 public:
  // Status of an operation; 0 is success. The library itself produces 2007 (a required object
  // argument is null) and, in the document layer, 22, 1015 and 2000.
  enum StatusCode : int32_t {
    STATUS_CODE_SUCCESS = DOVEK_STATUS_CODE_SUCCESS,
    STATUS_CODE_INVALID_OPERATION = DOVEK_STATUS_CODE_INVALID_OPERATION,
    STATUS_CODE_IO_ERROR = DOVEK_STATUS_CODE_IO_ERROR,
    STATUS_CODE_FILE_NOT_OPEN = DOVEK_STATUS_CODE_FILE_NOT_OPEN,
    STATUS_CODE_KEY_VALUE_NOT_FOUND = DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND,
    STATUS_CODE_DUPLICATE_KEY_VALUE = DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE,
    STATUS_CODE_INVALID_INDEX = DOVEK_STATUS_CODE_INVALID_INDEX,
    STATUS_CODE_NO_CURRENT_RECORD = DOVEK_STATUS_CODE_NO_CURRENT_RECORD,
    STATUS_CODE_END_OF_FILE = DOVEK_STATUS_CODE_END_OF_FILE,
    STATUS_CODE_KEY_NOT_MODIFIABLE = DOVEK_STATUS_CODE_KEY_NOT_MODIFIABLE,
    STATUS_CODE_INVALID_FILE_NAME = DOVEK_STATUS_CODE_INVALID_FILE_NAME,
    STATUS_CODE_FILE_NOT_FOUND = DOVEK_STATUS_CODE_FILE_NOT_FOUND,
    STATUS_CODE_NOT_AN_ENGINE_FILE = DOVEK_STATUS_CODE_NOT_AN_ENGINE_FILE,
    STATUS_CODE_FILE_ALREADY_EXISTS = DOVEK_STATUS_CODE_FILE_ALREADY_EXISTS,
    STATUS_CODE_ACCESS_DENIED = DOVEK_STATUS_CODE_ACCESS_DENIED,
    STATUS_CODE_DISK_FULL = DOVEK_STATUS_CODE_DISK_FULL,
    STATUS_CODE_FILE_IN_USE = DOVEK_STATUS_CODE_FILE_IN_USE,
    STATUS_CODE_FILE_READ_ONLY = DOVEK_STATUS_CODE_FILE_READ_ONLY,
    STATUS_CODE_TRANSACTION_ACTIVE = DOVEK_STATUS_CODE_TRANSACTION_ACTIVE,
    STATUS_CODE_NO_TRANSACTION = DOVEK_STATUS_CODE_NO_TRANSACTION,
    STATUS_CODE_INVALID_RECORD_LENGTH = DOVEK_STATUS_CODE_INVALID_RECORD_LENGTH,
    STATUS_CODE_DATA_BUFFER_TOO_SHORT = DOVEK_STATUS_CODE_DATA_BUFFER_TOO_SHORT,
    STATUS_CODE_INVALID_KEY_DEFINITION = DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION,
    STATUS_CODE_INVALID_DATA_TYPE = DOVEK_STATUS_CODE_INVALID_DATA_TYPE,
    STATUS_CODE_INVALID_PAGE_SIZE = DOVEK_STATUS_CODE_INVALID_PAGE_SIZE,
    STATUS_CODE_INVALID_ATTRIBUTE = DOVEK_STATUS_CODE_INVALID_ATTRIBUTE,
    STATUS_CODE_INVALID_KEY_LENGTH = DOVEK_STATUS_CODE_INVALID_KEY_LENGTH,
    STATUS_CODE_RECORD_LOCKED = DOVEK_STATUS_CODE_RECORD_LOCKED,
    STATUS_CODE_FILE_LOCKED = DOVEK_STATUS_CODE_FILE_LOCKED,
    STATUS_CODE_WRONG_OWNER = DOVEK_STATUS_CODE_WRONG_OWNER,
    STATUS_CODE_OWNER_ALREADY_SET = DOVEK_STATUS_CODE_OWNER_ALREADY_SET,
    STATUS_CODE_NOT_SUPPORTED = DOVEK_STATUS_CODE_NOT_SUPPORTED,
    STATUS_CODE_CHUNK_OUT_OF_RANGE = DOVEK_STATUS_CODE_CHUNK_OUT_OF_RANGE,
    STATUS_CODE_VARIABLE_PART_NOT_ALLOWED = DOVEK_STATUS_CODE_VARIABLE_PART_NOT_ALLOWED,
    STATUS_CODE_INDEX_ALREADY_EXISTS = DOVEK_STATUS_CODE_INDEX_ALREADY_EXISTS,
    STATUS_CODE_REJECT_LIMIT_REACHED = DOVEK_STATUS_CODE_REJECT_LIMIT_REACHED,
    STATUS_CODE_INVALID_FILTER = DOVEK_STATUS_CODE_INVALID_FILTER,
    STATUS_CODE_FILE_DAMAGED = DOVEK_STATUS_CODE_FILE_DAMAGED,
    STATUS_CODE_CONTINUOUS_OPERATION = DOVEK_STATUS_CODE_CONTINUOUS_OPERATION,
    STATUS_CODE_NOT_LOGGED_IN = DOVEK_STATUS_CODE_NOT_LOGGED_IN,
    STATUS_CODE_INVALID_URI = DOVEK_STATUS_CODE_INVALID_URI,
    STATUS_CODE_INVALID_COMPARISON = DOVEK_STATUS_CODE_INVALID_COMPARISON,
    STATUS_CODE_INVALID_HANDLE = DOVEK_STATUS_CODE_INVALID_HANDLE,
    STATUS_CODE_OUT_OF_MEMORY = DOVEK_STATUS_CODE_OUT_OF_MEMORY,
    STATUS_CODE_INVALID_ARGUMENT = DOVEK_STATUS_CODE_INVALID_ARGUMENT,
    STATUS_CODE_DOCUMENT_OR_QUERY_ERROR = DOVEK_STATUS_CODE_DOCUMENT_OR_QUERY_ERROR,
    STATUS_CODE_NULL_OBJECT = DOVEK_STATUS_CODE_NULL_OBJECT
  };

  // Number of an index of a file; INDEX_NONE (-1) is no index: physical order, cursor positions.
  enum Index : int32_t {
    INDEX_NONE = DOVEK_INDEX_NONE,
    INDEX_0 = DOVEK_INDEX_0,
    INDEX_1 = DOVEK_INDEX_1,
    INDEX_2 = DOVEK_INDEX_2,
    INDEX_3 = DOVEK_INDEX_3,
    INDEX_4 = DOVEK_INDEX_4,
    INDEX_5 = DOVEK_INDEX_5,
    INDEX_6 = DOVEK_INDEX_6,
    INDEX_7 = DOVEK_INDEX_7,
    INDEX_8 = DOVEK_INDEX_8,
    INDEX_9 = DOVEK_INDEX_9,
    INDEX_MAXIMUM = DOVEK_INDEX_MAXIMUM
  };

  // Record locks a read takes, or the default lock mode of a transaction.
  enum LockMode : int32_t {
    LOCK_MODE_NONE = DOVEK_LOCK_MODE_NONE,
    LOCK_MODE_SINGLE_WAIT = DOVEK_LOCK_MODE_SINGLE_WAIT,
    LOCK_MODE_SINGLE_NO_WAIT = DOVEK_LOCK_MODE_SINGLE_NO_WAIT,
    LOCK_MODE_MULTIPLE_WAIT = DOVEK_LOCK_MODE_MULTIPLE_WAIT,
    LOCK_MODE_MULTIPLE_NO_WAIT = DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT
  };

  // How a key or a filter field is compared with the value given.
  enum Comparison : int32_t {
    COMPARISON_EQUAL = DOVEK_COMPARISON_EQUAL,
    COMPARISON_GREATER = DOVEK_COMPARISON_GREATER,
    COMPARISON_LESS = DOVEK_COMPARISON_LESS,
    COMPARISON_NOT_EQUAL = DOVEK_COMPARISON_NOT_EQUAL,
    COMPARISON_GREATER_OR_EQUAL = DOVEK_COMPARISON_GREATER_OR_EQUAL,
    COMPARISON_LESS_OR_EQUAL = DOVEK_COMPARISON_LESS_OR_EQUAL
  };

  // How a filter is joined to the next one.
  enum Connector : int32_t {
    CONNECTOR_NONE = DOVEK_CONNECTOR_NONE,
    CONNECTOR_AND = DOVEK_CONNECTOR_AND,
    CONNECTOR_OR = DOVEK_CONNECTOR_OR
  };

  // Whether FileCreate overwrites an existing file.
  enum CreateMode : int32_t {
    CREATE_MODE_OVERWRITE = DOVEK_CREATE_MODE_OVERWRITE,
    CREATE_MODE_NO_OVERWRITE = DOVEK_CREATE_MODE_NO_OVERWRITE
  };

  // Type of a key segment or filter field; its allowed lengths are in dovekC.h.
  enum DataType : int32_t {
    DATA_TYPE_STRING = DOVEK_DATA_TYPE_STRING,
    DATA_TYPE_INTEGER = DOVEK_DATA_TYPE_INTEGER,
    DATA_TYPE_FLOAT = DOVEK_DATA_TYPE_FLOAT,
    DATA_TYPE_DATE = DOVEK_DATA_TYPE_DATE,
    DATA_TYPE_TIME = DOVEK_DATA_TYPE_TIME,
    DATA_TYPE_AUTOINCREMENT = DOVEK_DATA_TYPE_AUTOINCREMENT,
    DATA_TYPE_UNSIGNED_BINARY = DOVEK_DATA_TYPE_UNSIGNED_BINARY,
    DATA_TYPE_ZSTRING = DOVEK_DATA_TYPE_ZSTRING,
    DATA_TYPE_LSTRING = DOVEK_DATA_TYPE_LSTRING,
    DATA_TYPE_TIMESTAMP = DOVEK_DATA_TYPE_TIMESTAMP,
    DATA_TYPE_BOOLEAN = DOVEK_DATA_TYPE_BOOLEAN,
    DATA_TYPE_BINARY = DOVEK_DATA_TYPE_BINARY
  };

  // Drive of GetCurrentDirectory; DISK_DRIVE_DEFAULT on systems without drives.
  enum DiskDrive : int32_t {
    DISK_DRIVE_DEFAULT = DOVEK_DISK_DRIVE_DEFAULT,
    DISK_DRIVE_A = DOVEK_DISK_DRIVE_A,
    DISK_DRIVE_Z = DOVEK_DISK_DRIVE_Z
  };

  // Whether an index allows duplicate keys.
  enum DuplicateMode : int32_t {
    DUPLICATE_MODE_NOT_ALLOWED = DOVEK_DUPLICATE_MODE_NOT_ALLOWED,
    DUPLICATE_MODE_ALLOWED = DOVEK_DUPLICATE_MODE_ALLOWED
  };

  // Format version of an engine file.
  enum FileVersion : int32_t {
    FILE_VERSION_DEFAULT = DOVEK_FILE_VERSION_DEFAULT,
    FILE_VERSION_1_0 = DOVEK_FILE_VERSION_1_0
  };

  // Share of a page kept free for growing records.
  enum FreeSpaceThreshold : int32_t {
    FREE_SPACE_THRESHOLD_DEFAULT = DOVEK_FREE_SPACE_THRESHOLD_DEFAULT,
    FREE_SPACE_THRESHOLD_10_PERCENT = DOVEK_FREE_SPACE_THRESHOLD_10_PERCENT,
    FREE_SPACE_THRESHOLD_20_PERCENT = DOVEK_FREE_SPACE_THRESHOLD_20_PERCENT,
    FREE_SPACE_THRESHOLD_30_PERCENT = DOVEK_FREE_SPACE_THRESHOLD_30_PERCENT
  };

  // Where a file name is looked for.
  enum LocationMode : int32_t {
    LOCATION_MODE_DEFAULT = DOVEK_LOCATION_MODE_DEFAULT,
    LOCATION_MODE_LOCAL_ONLY = DOVEK_LOCATION_MODE_LOCAL_ONLY,
    LOCATION_MODE_REMOTE_ONLY = DOVEK_LOCATION_MODE_REMOTE_ONLY
  };

  // Which records an index leaves out as null keys.
  enum NullKeyMode : int32_t {
    NULL_KEY_MODE_NONE = DOVEK_NULL_KEY_MODE_NONE,
    NULL_KEY_MODE_ALL_SEGMENTS = DOVEK_NULL_KEY_MODE_ALL_SEGMENTS,
    NULL_KEY_MODE_ANY_SEGMENT = DOVEK_NULL_KEY_MODE_ANY_SEGMENT
  };

  // How FileOpen opens a file (normal, read-only, exclusive, ...).
  enum OpenMode : int32_t {
    OPEN_MODE_NORMAL = DOVEK_OPEN_MODE_NORMAL,
    OPEN_MODE_ACCELERATED = DOVEK_OPEN_MODE_ACCELERATED,
    OPEN_MODE_READ_ONLY = DOVEK_OPEN_MODE_READ_ONLY,
    OPEN_MODE_EXCLUSIVE = DOVEK_OPEN_MODE_EXCLUSIVE
  };

  // What an owner name set with SetOwner protects.
  enum OwnerMode : int32_t {
    OWNER_MODE_NONE = DOVEK_OWNER_MODE_NONE,
    OWNER_MODE_REQUIRED = DOVEK_OWNER_MODE_REQUIRED,
    OWNER_MODE_READ_ONLY_WITHOUT = DOVEK_OWNER_MODE_READ_ONLY_WITHOUT
  };

  // Kind of page lock a lock owner holds.
  enum PageLockType : int32_t {
    PAGE_LOCK_TYPE_NONE = DOVEK_PAGE_LOCK_TYPE_NONE,
    PAGE_LOCK_TYPE_DATA = DOVEK_PAGE_LOCK_TYPE_DATA,
    PAGE_LOCK_TYPE_INDEX = DOVEK_PAGE_LOCK_TYPE_INDEX,
    PAGE_LOCK_TYPE_VARIABLE = DOVEK_PAGE_LOCK_TYPE_VARIABLE
  };

  // Page size of a file, in bytes.
  enum PageSize : int32_t {
    PAGE_SIZE_DEFAULT = DOVEK_PAGE_SIZE_DEFAULT,
    PAGE_SIZE_512 = DOVEK_PAGE_SIZE_512,
    PAGE_SIZE_1024 = DOVEK_PAGE_SIZE_1024,
    PAGE_SIZE_2048 = DOVEK_PAGE_SIZE_2048,
    PAGE_SIZE_4096 = DOVEK_PAGE_SIZE_4096,
    PAGE_SIZE_8192 = DOVEK_PAGE_SIZE_8192,
    PAGE_SIZE_16384 = DOVEK_PAGE_SIZE_16384,
    PAGE_SIZE_32768 = DOVEK_PAGE_SIZE_32768,
    PAGE_SIZE_65536 = DOVEK_PAGE_SIZE_65536
  };

  // How records are compressed.
  enum RecordCompressionMode : int32_t {
    RECORD_COMPRESSION_MODE_NONE = DOVEK_RECORD_COMPRESSION_MODE_NONE,
    RECORD_COMPRESSION_MODE_BLANK_TRUNCATION = DOVEK_RECORD_COMPRESSION_MODE_BLANK_TRUNCATION,
    RECORD_COMPRESSION_MODE_RUN_LENGTH = DOVEK_RECORD_COMPRESSION_MODE_RUN_LENGTH
  };

  // Whether a file carries system data.
  enum SystemDataMode : int32_t {
    SYSTEM_DATA_MODE_DEFAULT = DOVEK_SYSTEM_DATA_MODE_DEFAULT,
    SYSTEM_DATA_MODE_YES = DOVEK_SYSTEM_DATA_MODE_YES,
    SYSTEM_DATA_MODE_NO = DOVEK_SYSTEM_DATA_MODE_NO
  };

  // Kind of a transaction.
  enum TransactionMode : int32_t {
    TRANSACTION_MODE_EXCLUSIVE = DOVEK_TRANSACTION_MODE_EXCLUSIVE,
    TRANSACTION_MODE_CONCURRENT = DOVEK_TRANSACTION_MODE_CONCURRENT
  };

  // Which locks RecordUnlock releases.
  enum UnlockMode : int32_t {
    UNLOCK_MODE_SINGLE = DOVEK_UNLOCK_MODE_SINGLE,
    UNLOCK_MODE_MULTIPLE = DOVEK_UNLOCK_MODE_MULTIPLE,
    UNLOCK_MODE_ALL = DOVEK_UNLOCK_MODE_ALL
  };

  // Whether records extend beyond their fixed part.
  enum VariableLengthRecordsMode : int32_t {
    VARIABLE_LENGTH_RECORDS_MODE_NO = DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO,
    VARIABLE_LENGTH_RECORDS_MODE_YES = DOVEK_VARIABLE_LENGTH_RECORDS_MODE_YES,
    VARIABLE_LENGTH_RECORDS_MODE_YES_WITH_TRUNCATION =
        DOVEK_VARIABLE_LENGTH_RECORDS_MODE_YES_WITH_TRUNCATION
  };

  // Kind of the component a version number belongs to.
  enum VersionType : int32_t {
    VERSION_TYPE_NONE = DOVEK_VERSION_TYPE_NONE,
    VERSION_TYPE_CLIENT_LIBRARY = DOVEK_VERSION_TYPE_CLIENT_LIBRARY,
    VERSION_TYPE_EMBEDDED_ENGINE = DOVEK_VERSION_TYPE_EMBEDDED_ENGINE,
    VERSION_TYPE_SERVER_ENGINE = DOVEK_VERSION_TYPE_SERVER_ENGINE
  };

  // Collating sequence of an index or filter.
  enum ACSMode : int32_t {
    ACS_MODE_NONE = DOVEK_ACS_MODE_NONE,
    ACS_MODE_CASE_INSENSITIVE = DOVEK_ACS_MODE_CASE_INSENSITIVE,
    ACS_MODE_NAMED = DOVEK_ACS_MODE_NAMED,
    ACS_MODE_NUMBERED = DOVEK_ACS_MODE_NUMBERED,
    ACS_MODE_USER_DEFINED = DOVEK_ACS_MODE_USER_DEFINED
  };

  // Longest record, and longest JSON text of a document with its terminating zero byte.
  // Exported as data; DOVEK_MAXIMUM_RECORD_LENGTH of dovekC.h is the same number.
  static const int32_t MAXIMUM_RECORD_LENGTH = 61440;
  // Longest key of an index, all its segments together.
  static const int32_t MAXIMUM_KEY_LENGTH = 255;

  // Texts of values. Each returns the engine's text for the value, unchanged: a text the engine
  // owns and keeps for the life of the process. An unknown value gets a text that says so.
  static const char* ACSModeToString(ACSMode acs_mode);
  static const char* DataTypeToString(DataType data_type);
  static const char* DuplicateModeToString(DuplicateMode duplicate_mode);
  static const char* FileVersionToString(FileVersion file_version);
  static const char* FreeSpaceThresholdToString(FreeSpaceThreshold free_space_threshold);
  static const char* IndexToString(Index index);
  static const char* LockModeToString(LockMode lock_mode);
  static const char* NullKeyModeToString(NullKeyMode null_key_mode);
  static const char* OwnerModeToString(OwnerMode owner_mode);
  static const char* PageLockTypeToString(PageLockType page_lock_type);
  static const char* PageSizeToString(PageSize page_size);
  static const char* RecordCompressionModeToString(RecordCompressionMode mode);
  static const char* StatusCodeToString(StatusCode status_code);
  static const char* SystemDataModeToString(SystemDataMode mode);
  static const char* VariableLengthRecordsModeToString(VariableLengthRecordsMode mode);
  static const char* VersionTypeToString(VersionType version_type);

  // An engine timestamp (microseconds since 0001-01-01 UTC) to microseconds since the Unix
  // epoch, and back. Out of range: DOVEK_TIMESTAMP_INVALID. Both return the engine's result.
  static int64_t TimestampToUnixEpochMicroseconds(int64_t timestamp);
  static int64_t UnixEpochMicrosecondsToTimestamp(int64_t microseconds);

  // Copies nothing: the class has no data.
  Dovek& operator=(const Dovek& other);
};

// ---------------------------------------------------------------------------------------------
// DovekFile: one open engine file. DovekClient::FileOpen writes its handle, DovekClient::
// FileClose ends it; the object itself never allocates or releases anything. Each member passes
// the handle it holds (null, open or closed) to the engine and returns the engine's result.
// Members that return a length, a position, a numerator or a percentage carry their status in
// GetLastStatusCode. A record retrieval returns the number of bytes delivered into the buffer;
// a caller compares it with what it expected and, when they differ, reads the reason there.
// ---------------------------------------------------------------------------------------------
class DOVEK_API DovekFile {
 public:
  // A file object that is not open: its handle is null. No engine call.
  DovekFile();
  // Sets the handle to null; the engine file is not closed (close it with FileClose first).
  ~DovekFile();
  // Copy construction is harmless here: the object owns nothing.
  DovekFile(const DovekFile& other) = default;
  // Copies the handle only: both objects then name one open file.
  DovekFile& operator=(const DovekFile& other);

  // Creates a record from record[0..length). The buffer is writable: the engine writes an
  // assigned key (data type AUTOINCREMENT given as 0) back into it. The record becomes current.
  Dovek::StatusCode RecordCreate(void* record, int32_t length);
  // Replaces the current record by data[0..length).
  Dovek::StatusCode RecordUpdate(const void* data, int32_t length);
  // Deletes the current record.
  Dovek::StatusCode RecordDelete();
  // Appends data[0..length) to the end of the current record; an empty chunk succeeds.
  Dovek::StatusCode RecordAppendChunk(const void* data, int32_t length);
  // Overwrites the current record from offset with data[0..length).
  Dovek::StatusCode RecordUpdateChunk(int32_t offset, const void* data, int32_t length);
  // The same with offset -1: where this handle's last chunk ended.
  Dovek::StatusCode RecordUpdateChunk(const void* data, int32_t length);
  // Cuts the current record at offset.
  Dovek::StatusCode RecordTruncate(int32_t offset);
  // The same with offset -1: where this handle's last chunk ended.
  Dovek::StatusCode RecordTruncate();
  // Releases this handle's record locks as unlock_mode says.
  Dovek::StatusCode RecordUnlock(Dovek::UnlockMode unlock_mode);
  // Releases this handle's lock on the record at cursor_position.
  Dovek::StatusCode UnlockCursorPosition(int64_t cursor_position);

  // Record retrievals: each positions the handle and copies the record (at most size bytes)
  // into buffer, taking the locks of lock_mode. Result: the number of bytes delivered; the
  // status (END_OF_FILE 9 at either end, DATA_BUFFER_TOO_SHORT 22, ...) via GetLastStatusCode.
  // By key along index: the record whose key satisfies "key comparison given key".
  int32_t RecordRetrieve(Dovek::Comparison comparison, Dovek::Index index, const void* key,
                         int32_t key_length, void* buffer, int32_t size, Dovek::LockMode lock_mode);
  // The first or last record along index (INDEX_NONE: physical order).
  int32_t RecordRetrieveFirst(Dovek::Index index, void* buffer, int32_t size,
                              Dovek::LockMode lock_mode);
  int32_t RecordRetrieveLast(Dovek::Index index, void* buffer, int32_t size,
                             Dovek::LockMode lock_mode);
  // The record after or before the current one along the current index.
  int32_t RecordRetrieveNext(void* buffer, int32_t size, Dovek::LockMode lock_mode);
  int32_t RecordRetrievePrevious(void* buffer, int32_t size, Dovek::LockMode lock_mode);
  // The record at a cursor position; index becomes the current index.
  int32_t RecordRetrieveByCursorPosition(Dovek::Index index, int64_t cursor_position, void* buffer,
                                         int32_t size, Dovek::LockMode lock_mode);
  // The record at numerator/denominator of the way along index.
  int32_t RecordRetrieveByFraction(Dovek::Index index, int32_t numerator, int32_t denominator,
                                   void* buffer, int32_t size, Dovek::LockMode lock_mode);
  // The record at a percentage of the way along index (the engine's unit).
  int32_t RecordRetrieveByPercentage(Dovek::Index index, int32_t percentage, void* buffer,
                                     int32_t size, Dovek::LockMode lock_mode);
  // length bytes of the current record from offset.
  int32_t RecordRetrieveChunk(int32_t offset, int32_t length, void* buffer, int32_t size,
                              Dovek::LockMode lock_mode);
  // The same with offset -1: where this handle's last chunk ended.
  int32_t RecordRetrieveChunk(int32_t length, void* buffer, int32_t size,
                              Dovek::LockMode lock_mode);

  // Key retrievals: position the handle without reading the record; return the status.
  Dovek::StatusCode KeyRetrieve(Dovek::Comparison comparison, Dovek::Index index, const void* key,
                                int32_t key_length);
  // The first or last key along index, copied into buffer.
  Dovek::StatusCode KeyRetrieveFirst(Dovek::Index index, void* buffer, int32_t size);
  Dovek::StatusCode KeyRetrieveLast(Dovek::Index index, void* buffer, int32_t size);
  // The next or previous key along the current index, copied into buffer.
  Dovek::StatusCode KeyRetrieveNext(void* buffer, int32_t size);
  Dovek::StatusCode KeyRetrievePrevious(void* buffer, int32_t size);

  // Cursor position of the current record (stable for the record's life).
  int64_t GetCursorPosition();
  // The file's change counter into *counter (see DovekFileGetChangeCounter); the status.
  Dovek::StatusCode GetChangeCounter(int64_t* counter);
  // Marks the file as one the application can build again from others, whose part of a
  // transaction commits after theirs (see DovekFileSetRebuildable); the status.
  Dovek::StatusCode SetRebuildable(bool rebuildable);
  // Place of the record with a key along index, as a numerator of denominator.
  int32_t GetNumerator(Dovek::Index index, const void* key, int32_t key_length,
                       int32_t denominator);
  // Place of the record at a cursor position (physical order), as a numerator of denominator.
  int32_t GetNumerator(int64_t cursor_position, int32_t denominator);
  // The same places as a percentage, in the engine's unit.
  int32_t GetPercentage(Dovek::Index index, const void* key, int32_t key_length);
  int32_t GetPercentage(int64_t cursor_position);

  // Adds the index that index_attributes describes and builds it. Null: 2007, no engine call.
  Dovek::StatusCode IndexCreate(DovekIndexAttributes* index_attributes);
  // Drops an index.
  Dovek::StatusCode IndexDrop(Dovek::Index index);
  // Fills information with the engine's information about the file. The information object,
  // the payload and the results below are required; a null one is passed to the engine as a
  // null handle, which the engine answers with INVALID_HANDLE (not 2007).
  Dovek::StatusCode GetInformation(DovekFileInformation* information);
  // Creates the payload's records in order and reports them in result (both required).
  Dovek::StatusCode BulkCreate(DovekBulkCreatePayload* payload, DovekBulkCreateResult* result);
  // Walks forward or backward from the current record and delivers the records that the
  // attributes select into result (required). Null attributes: 2007, no engine call.
  Dovek::StatusCode BulkRetrieveNext(DovekBulkRetrieveAttributes* attributes,
                                     DovekBulkRetrieveResult* result, Dovek::LockMode lock_mode);
  // The forward walk of BulkRetrieveNext, handing each record to visitor where it lies instead
  // of copying it into a result (DovekFileBulkVisitNext): the bytes are valid only during the
  // call, the visitor returns 0 to stop, and it may call no member of any Dovek object. Null
  // attributes: 2007, no engine call.
  Dovek::StatusCode BulkVisitNext(DovekBulkRetrieveAttributes* attributes,
                                  dovek_record_visitor visitor, void* context,
                                  Dovek::LockMode lock_mode);
  Dovek::StatusCode BulkRetrievePrevious(DovekBulkRetrieveAttributes* attributes,
                                         DovekBulkRetrieveResult* result,
                                         Dovek::LockMode lock_mode);
  // Sets or changes the file's owner name: the name it has now, the name it gets, and whether
  // long names are allowed. The engine keeps only a salted hash of it.
  Dovek::StatusCode SetOwner(Dovek::OwnerMode owner_mode, const char* current_owner,
                             const char* new_owner, bool long_name);
  // Status of the last operation on this handle.
  Dovek::StatusCode GetLastStatusCode();

 protected:
  // A file object holding a handle opened elsewhere. No engine call.
  explicit DovekFile(dovek_file file);
  dovek_file GetDovekFile();
  // Address of the handle member, for the engine to write a new handle into.
  dovek_file* GetDovekFilePtr();

 private:
  friend class DovekClient;

  dovek_file file_;
};

// ---------------------------------------------------------------------------------------------
// DovekFileAttributes: the definition of a new file, for DovekClient::FileCreate. Each setter
// reaches the engine at once and returns its status; the engine checks the values.
// ---------------------------------------------------------------------------------------------
class DOVEK_API DovekFileAttributes {
 public:
  // Allocates an empty definition in the engine (the result of Allocate is not examined).
  DovekFileAttributes();
  // Releases the definition.
  ~DovekFileAttributes();
  DovekFileAttributes(const DovekFileAttributes&) = delete;
  // Copies the handle only; the target's earlier definition is not released.
  DovekFileAttributes& operator=(const DovekFileAttributes& other);

  // Whether the file's indexes are kept balanced.
  Dovek::StatusCode SetBalancedIndexes(bool balanced);
  // Format version of the new file.
  Dovek::StatusCode SetFileVersion(Dovek::FileVersion file_version);
  // Length of the fixed part of every record.
  Dovek::StatusCode SetFixedRecordLength(int32_t record_length);
  // Share of each page kept free for growing records.
  Dovek::StatusCode SetFreeSpaceThreshold(Dovek::FreeSpaceThreshold threshold);
  // Whether records consist of their keys only.
  Dovek::StatusCode SetKeyOnly(bool key_only);
  // Page size, and whether pages are compressed.
  Dovek::StatusCode SetPageSize(Dovek::PageSize page_size, bool page_compression);
  // Pages reserved when the file is created.
  Dovek::StatusCode SetPreallocatedPageCount(int32_t page_count);
  // How records are compressed.
  Dovek::StatusCode SetRecordCompressionMode(Dovek::RecordCompressionMode mode);
  // Duplicate pointers reserved for indexes added later.
  Dovek::StatusCode SetReservedDuplicatePointerCount(int32_t pointer_count);
  // Whether the file carries system data.
  Dovek::StatusCode SetSystemDataMode(Dovek::SystemDataMode mode);
  // Whether records extend beyond the fixed part.
  Dovek::StatusCode SetVariableLengthRecordsMode(Dovek::VariableLengthRecordsMode mode);

 protected:
  dovek_file_attributes GetDovekFileAttributes();

 private:
  friend class DovekClient;

  dovek_file_attributes attributes_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// DovekKeySegment: one key segment. As a definition it is added to a DovekIndexAttributes; as a
// description it is filled by DovekFileInformation::GetKeySegment and read through the getters,
// which return the engine's value unchanged and carry their status in GetLastStatusCode.
// ---------------------------------------------------------------------------------------------
class DOVEK_API DovekKeySegment {
 public:
  // Allocates an empty segment in the engine (the result of Allocate is not examined).
  DovekKeySegment();
  // Releases this segment only; an index it was added to is left as it is.
  ~DovekKeySegment();
  DovekKeySegment(const DovekKeySegment&) = delete;
  // Copies the handle only; the target's earlier segment is not released.
  DovekKeySegment& operator=(const DovekKeySegment& other);

  // The field of the segment: offset and length in bytes within the record, and its data type.
  Dovek::StatusCode SetField(int32_t offset, int32_t length, Dovek::DataType data_type);
  // Whether the segment sorts in descending order.
  Dovek::StatusCode SetDescendingSortOrder(bool descending);
  // Which records the index leaves out as null keys, and the byte value that makes a null key.
  Dovek::StatusCode SetNullKeyMode(Dovek::NullKeyMode null_key_mode);
  Dovek::StatusCode SetNullValue(int32_t null_value);

  // The described segment's field, sort order and null key, as the engine reports them.
  int32_t GetOffset();
  int32_t GetLength();
  Dovek::DataType GetDataType();
  // The engine's integer, which need not be 0 or 1.
  int32_t GetDescendingSortOrder();
  Dovek::NullKeyMode GetNullKeyMode();
  int32_t GetNullValue();
  // The index the described segment belongs to, and that index's properties.
  Dovek::Index GetIndex();
  Dovek::DuplicateMode GetDuplicateMode();
  int32_t GetModifiable();
  Dovek::ACSMode GetACSMode();
  int32_t GetACSNumber();
  // Whether another segment of the same index follows.
  int32_t GetKeyContinues();
  // Number of distinct key values of the index up to this segment.
  int64_t GetUniqueValueCount();
  // Status of the last operation on this handle.
  Dovek::StatusCode GetLastStatusCode();

 protected:
  dovek_key_segment GetDovekKeySegment();

 private:
  friend class DovekIndexAttributes;
  friend class DovekFileInformation;

  dovek_key_segment key_segment_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// DovekIndexAttributes: one index, for DovekClient::FileCreate and DovekFile::IndexCreate. Key
// segments are linked in the engine by handle, in the order of the calls; ownership does not
// move, so keep each segment alive until the consuming operation has returned.
// ---------------------------------------------------------------------------------------------
class DOVEK_API DovekIndexAttributes {
 public:
  // Allocates an empty index description in the engine (Allocate's result is not examined).
  DovekIndexAttributes();
  // Releases this description only, not the segments added to it.
  ~DovekIndexAttributes();
  DovekIndexAttributes(const DovekIndexAttributes&) = delete;
  // Copies the handle only; the target's earlier description is not released.
  DovekIndexAttributes& operator=(const DovekIndexAttributes& other);

  // Adds a key segment. Null: 2007, no engine call, the description unchanged.
  Dovek::StatusCode AddKeySegment(DovekKeySegment* key_segment);
  // The collating sequence of the index's string segments: by mode, by name, by number.
  Dovek::StatusCode SetACSMode(Dovek::ACSMode acs_mode);
  Dovek::StatusCode SetACSName(const char* name);
  Dovek::StatusCode SetACSNumber(int32_t number);
  // A user-defined collating sequence: its name, its table and the table's length.
  Dovek::StatusCode SetACSUserDefined(const char* name, const char* table, int32_t length);
  // Whether the index allows duplicate keys.
  Dovek::StatusCode SetDuplicateMode(Dovek::DuplicateMode duplicate_mode);
  // The number of the index.
  Dovek::StatusCode SetIndex(Dovek::Index index);
  // Whether an update may change the key.
  Dovek::StatusCode SetModifiable(bool modifiable);

 protected:
  dovek_index_attributes GetDovekIndexAttributes();

 private:
  friend class DovekClient;
  friend class DovekFile;

  dovek_index_attributes attributes_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// DovekFilter: one condition of a bulk retrieval: a field compared with a constant or with
// another field of the same record, joined to the next filter by a connector.
// ---------------------------------------------------------------------------------------------
class DOVEK_API DovekFilter {
 public:
  // Allocates an empty filter in the engine (the result of Allocate is not examined).
  DovekFilter();
  // Releases this filter only; retrieval attributes it was added to are left as they are.
  ~DovekFilter();
  DovekFilter(const DovekFilter&) = delete;
  // Copies the handle only; the target's earlier filter is not released.
  DovekFilter& operator=(const DovekFilter& other);

  // The field tested: offset and length in bytes within the record, and its data type.
  Dovek::StatusCode SetField(int32_t offset, int32_t length, Dovek::DataType data_type);
  // How the field is compared.
  Dovek::StatusCode SetComparison(Dovek::Comparison comparison);
  // Compare with the constant data[0..length).
  Dovek::StatusCode SetComparisonConstant(const void* data, int32_t length);
  // Compare with the field at this offset of the same record.
  Dovek::StatusCode SetComparisonField(int32_t offset);
  // How this filter joins the next one.
  Dovek::StatusCode SetConnector(Dovek::Connector connector);
  // The collating sequence of the comparison: by mode, by name, or a table of the caller's.
  Dovek::StatusCode SetACSMode(Dovek::ACSMode acs_mode);
  Dovek::StatusCode SetACSName(const char* name);
  Dovek::StatusCode SetACSUserDefined(const char* table);
  // The code page of pattern comparisons.
  Dovek::StatusCode SetLikeCodePageName(const char* code_page_name);

 protected:
  dovek_filter GetDovekFilter();

 private:
  friend class DovekBulkRetrieveAttributes;

  dovek_filter filter_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// DovekBulkRetrieveAttributes: what DovekFile::BulkRetrieveNext and BulkRetrievePrevious
// deliver. Filters are linked in the engine by handle, in the order of the calls.
// ---------------------------------------------------------------------------------------------
class DOVEK_API DovekBulkRetrieveAttributes {
 public:
  // Allocates an empty description in the engine (the result of Allocate is not examined).
  DovekBulkRetrieveAttributes();
  // Releases this description only, not the filters added to it.
  ~DovekBulkRetrieveAttributes();
  DovekBulkRetrieveAttributes(const DovekBulkRetrieveAttributes&) = delete;
  // Copies the handle only; the target's earlier description is not released.
  DovekBulkRetrieveAttributes& operator=(const DovekBulkRetrieveAttributes& other);

  // Delivers this field (offset, length) of each selected record.
  Dovek::StatusCode AddField(int32_t offset, int32_t length);
  // Adds a filter. Null: 2007, no engine call, the description unchanged.
  Dovek::StatusCode AddFilter(DovekFilter* filter);
  // Most records one call delivers, and most non-matching records it examines.
  Dovek::StatusCode SetMaximumRecordCount(int32_t count);
  Dovek::StatusCode SetMaximumRejectCount(int32_t count);
  // Whether the current record is skipped or is the first candidate.
  Dovek::StatusCode SetSkipCurrentRecord(bool skip);

 protected:
  dovek_bulk_retrieve_attributes GetDovekBulkRetrieveAttributes();

 private:
  friend class DovekFile;

  dovek_bulk_retrieve_attributes attributes_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// DovekBulkCreatePayload: the records of a DovekFile::BulkCreate, in the order added.
// ---------------------------------------------------------------------------------------------
class DOVEK_API DovekBulkCreatePayload {
 public:
  // Allocates an empty payload in the engine (the result of Allocate is not examined).
  DovekBulkCreatePayload();
  // Releases the payload.
  ~DovekBulkCreatePayload();
  DovekBulkCreatePayload(const DovekBulkCreatePayload&) = delete;
  // Copies the handle only; the target's earlier payload is not released.
  DovekBulkCreatePayload& operator=(const DovekBulkCreatePayload& other);

  // Adds one whole record, data[0..length).
  Dovek::StatusCode AddRecord(const void* data, int32_t length);

 protected:
  dovek_bulk_create_payload GetDovekBulkCreatePayload();

 private:
  friend class DovekFile;

  dovek_bulk_create_payload payload_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// DovekFileInformation: what the engine reports about one open file, filled by
// DovekFile::GetInformation. Every getter asks the engine (nothing is cached here) and returns
// its value unchanged; yes-or-no properties are the engine's int. Value getters carry their
// status in GetLastStatusCode.
// The nine name getters come in two forms: with the caller's buffer and size they return the
// engine's status; without a buffer they return a text in a 57000-byte library buffer of that
// getter's own (shared by all objects and threads, overwritten by the next call of the same
// getter), or null when the engine fails, the status then in GetLastStatusCode.
// ---------------------------------------------------------------------------------------------
class DOVEK_API DovekFileInformation {
 public:
  // Allocates an empty information object in the engine (Allocate's result is not examined).
  DovekFileInformation();
  // Releases it. Texts already returned stay in the library buffers.
  ~DovekFileInformation();
  DovekFileInformation(const DovekFileInformation&) = delete;
  // Copies the handle only; the target's earlier information object is not released.
  DovekFileInformation& operator=(const DovekFileInformation& other);

  // Status of the last operation on this handle.
  Dovek::StatusCode GetLastStatusCode();
  // FileVersion of the file's format (100).
  Dovek::FileVersion GetFileVersion();
  // Length of the fixed part of each record.
  int32_t GetFixedRecordLength();
  // VariableLengthRecordsMode of the definition.
  Dovek::VariableLengthRecordsMode GetVariableLengthRecordsMode();
  // PageSize of the storage.
  Dovek::PageSize GetPageSize();
  // 1 when page compression was asked for.
  int32_t GetPageCompression();
  // Pages preallocated at create.
  int32_t GetPagePreallocation();
  // RecordCompressionMode of the definition.
  Dovek::RecordCompressionMode GetRecordCompressionMode();
  // FreeSpaceThreshold of the definition.
  Dovek::FreeSpaceThreshold GetFreeSpaceThreshold();
  // SystemDataMode of the definition.
  Dovek::SystemDataMode GetSystemDataMode();
  // 1 for a key-only file.
  int32_t GetKeyOnly();
  // 1 when balanced indexes were asked for.
  int32_t GetBalancedIndexes();
  // Reserved duplicate pointers not yet used by an index.
  int32_t GetUnusedDuplicatePointerCount();
  // Number of records.
  int64_t GetRecordCount();
  // Free pages inside the file.
  int32_t GetUnusedPageCount();
  // Identifier of the file in the engine (stable while any handle has it open).
  int32_t GetIdentifier();
  // Seconds since the Unix epoch when this handle was opened.
  int32_t GetOpenTimestamp();
  // Number of handles of all clients that have the file open.
  int32_t GetUsageCount();
  // Number of handles of this client that have the file open.
  int32_t GetHandleCount();
  // 1 when this handle is read-only.
  int32_t GetReadOnly();
  // OwnerMode of the file.
  Dovek::OwnerMode GetOwnerMode();
  // 1 when the handle was opened without the owner name and so is read-only.
  int32_t GetWrongOwner();
  // 1: every write is journaled.
  int32_t GetLoggable();
  // Index used by the journal: DOVEK_INDEX_NONE (cursor positions).
  Dovek::Index GetLogIndex();
  // Number of indexes.
  int32_t GetIndexCount();
  // Number of key segments of all indexes (numbered from 0 in index order).
  int32_t GetSegmentCount();
  // Describes key segment number into key_segment (required: a null one reaches the engine as
  // a null handle, answered with INVALID_HANDLE); returns the engine's status. The application
  // then reads it through the DovekKeySegment getters.
  Dovek::StatusCode GetKeySegment(DovekKeySegment* key_segment, int32_t number);
  // Index whose duplicate made this handle's last create, update or IndexCreate fail
  // (INDEX_NONE if none).
  Dovek::Index GetDuplicateRecordConflictIndex();
  // Cursor position of the record that holds that duplicate key (0 if none).
  int64_t GetDuplicateRecordConflictCursorPosition();
  // 0: the file is not split into segment files.
  int32_t GetSegmented();
  // Name of segment file number: empty text, status 0.
  // Copies the text into the caller's buffer; returns the engine's status.
  Dovek::StatusCode GetSegmentFileName(int32_t segment_number, char* buffer, int32_t size);
  // The same text in this getter's own library buffer; null when the engine fails.
  const char* GetSegmentFileName(int32_t segment_number);
  // Number of clients with a transaction that has written to the file.
  int32_t GetClientTransactions();
  // 1 while the file is in continuous operation.
  int32_t GetContinuousOperation();
  // Number of record locks held on the file by all clients.
  int32_t GetExplicitLocks();
  // Client identifier of the lock owner.
  int32_t GetLockOwnerClientIdentifier();
  // Service agent (process) identifier of the owner.
  int32_t GetLockOwnerServiceAgentIdentifier();
  // Name of the owner: "client <id> of process <pid>".
  // Copies the text into the caller's buffer; returns the engine's status.
  Dovek::StatusCode GetLockOwnerName(char* buffer, int32_t size);
  // The same text in this getter's own library buffer; null when the engine fails.
  const char* GetLockOwnerName();
  // 1 when the owner runs in this process.
  int32_t GetLockOwnerSameProcess();
  // LockMode of the owner's record lock.
  Dovek::LockMode GetLockOwnerExplicitLockMode();
  // 1 when the owner holds the file's write lock.
  int32_t GetLockOwnerFileLock();
  // 1 when the owner holds a record lock.
  int32_t GetLockOwnerRecordLock();
  // 1 when the owner's lock comes from a write in its transaction.
  int32_t GetLockOwnerImplicitLock();
  // PageLockType: always NONE.
  Dovek::PageLockType GetLockOwnerPageLockType();
  // Index the owner last used.
  Dovek::Index GetLockOwnerIndex();
  // 1 when the owner is inside a transaction.
  int32_t GetLockOwnerTransactionLevel();
  // Seconds the owner has been inside its transaction.
  int32_t GetLockOwnerTimeInTransaction();
  // 1 when the owner has written to the file.
  int32_t GetLockOwnerWriteHold();
  // 1 when the owner's lock was taken with a NO_WAIT mode.
  int32_t GetLockOwnerWriteNoWait();
  // Name of the gateway: empty text, status 0.
  // Copies the text into the caller's buffer; returns the engine's status.
  Dovek::StatusCode GetGatewayName(char* buffer, int32_t size);
  // The same text in this getter's own library buffer; null when the engine fails.
  const char* GetGatewayName();
  // No gateway: 0.
  int32_t GetGatewayMajorVersion();
  // No gateway: 0.
  int32_t GetGatewayMinorVersion();
  // No gateway: 0.
  int32_t GetGatewayPatchLevel();
  // No gateway: 0.
  int32_t GetGatewayPlatform();
  // No constraints: 0.
  int32_t GetReferentialIntegrityConstraints();
  // Empty text, status 0.
  // Copies the text into the caller's buffer; returns the engine's status.
  Dovek::StatusCode GetReferentialIntegrityFileName(char* buffer, int32_t size);
  // The same text in this getter's own library buffer; null when the engine fails.
  const char* GetReferentialIntegrityFileName();
  // 0.
  int32_t GetReferentialIntegrityOperationCode();
  // 0.
  int64_t GetReferentialIntegrityCursorPosition();
  // 0.
  int32_t GetSecurityHandleAuthenticationByDatabase();
  // 0.
  int32_t GetSecurityHandleAuthorizationByDatabase();
  // 0.
  int32_t GetSecurityHandleDkpasswd();
  // 0.
  int32_t GetSecurityHandleExplicit();
  // 0.
  int32_t GetSecurityHandleImplicit();
  // 0.
  int32_t GetSecurityHandlePAM();
  // 0.
  int32_t GetSecurityHandleRTSSComplete();
  // 0.
  int32_t GetSecurityHandleRTSSDisabled();
  // 0.
  int32_t GetSecurityHandleRTSSPreauthorized();
  // 0.
  int32_t GetSecurityHandleTrusted();
  // 0.
  int32_t GetSecurityHandleWindowsNamedPipe();
  // 0.
  int32_t GetSecurityHandleWorkgroup();
  // Empty text, status 0.
  // Copies the text into the caller's buffer; returns the engine's status.
  Dovek::StatusCode GetSecurityHandleDatabaseName(char* buffer, int32_t size);
  // The same text in this getter's own library buffer; null when the engine fails.
  const char* GetSecurityHandleDatabaseName();
  // Empty text, status 0.
  // Copies the text into the caller's buffer; returns the engine's status.
  Dovek::StatusCode GetSecurityHandleTableName(char* buffer, int32_t size);
  // The same text in this getter's own library buffer; null when the engine fails.
  const char* GetSecurityHandleTableName();
  // Empty text, status 0.
  // Copies the text into the caller's buffer; returns the engine's status.
  Dovek::StatusCode GetSecurityHandleUserName(char* buffer, int32_t size);
  // The same text in this getter's own library buffer; null when the engine fails.
  const char* GetSecurityHandleUserName();
  // 0.
  int32_t GetSecurityCurrentDatabaseAuthenticationByDatabase();
  // 0.
  int32_t GetSecurityCurrentDatabaseAuthorizationByDatabase();
  // 0.
  int32_t GetSecurityCurrentDatabaseDkpasswd();
  // 0.
  int32_t GetSecurityCurrentDatabaseExplicit();
  // 0.
  int32_t GetSecurityCurrentDatabaseImplicit();
  // 0.
  int32_t GetSecurityCurrentDatabasePAM();
  // 0.
  int32_t GetSecurityCurrentDatabaseRTSSComplete();
  // 0.
  int32_t GetSecurityCurrentDatabaseRTSSDisabled();
  // 0.
  int32_t GetSecurityCurrentDatabaseRTSSPreauthorized();
  // 0.
  int32_t GetSecurityCurrentDatabaseTrusted();
  // 0.
  int32_t GetSecurityCurrentDatabaseWindowsNamedPipe();
  // 0.
  int32_t GetSecurityCurrentDatabaseWorkgroup();
  // Empty text, status 0.
  // Copies the text into the caller's buffer; returns the engine's status.
  Dovek::StatusCode GetSecurityCurrentDatabaseName(char* buffer, int32_t size);
  // The same text in this getter's own library buffer; null when the engine fails.
  const char* GetSecurityCurrentDatabaseName();
  // Empty text, status 0.
  // Copies the text into the caller's buffer; returns the engine's status.
  Dovek::StatusCode GetSecurityCurrentUserName(char* buffer, int32_t size);
  // The same text in this getter's own library buffer; null when the engine fails.
  const char* GetSecurityCurrentUserName();
  // 0.
  int32_t GetSecurityPermissionAlter();
  // 0.
  int32_t GetSecurityPermissionCreateFile();
  // 0.
  int32_t GetSecurityPermissionCreateRecord();
  // 0.
  int32_t GetSecurityPermissionCreateStoredProcedure();
  // 0.
  int32_t GetSecurityPermissionCreateView();
  // 0.
  int32_t GetSecurityPermissionDelete();
  // 0.
  int32_t GetSecurityPermissionExecute();
  // 0.
  int32_t GetSecurityPermissionNoRights();
  // 0.
  int32_t GetSecurityPermissionOpen();
  // 0.
  int32_t GetSecurityPermissionRead();
  // 0.
  int32_t GetSecurityPermissionRefer();
  // 0.
  int32_t GetSecurityPermissionUpdate();
  // 0.
  int32_t GetSystemIndexPresent();
  // 0.
  int32_t GetSystemIndexSize();
  // 0.
  int32_t GetSystemIndexUsed();
  // 0.
  int32_t GetSystemIndexVersion();

 protected:
  dovek_file_information GetDovekFileInformation();

 private:
  friend class DovekFile;

  dovek_file_information information_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// DovekVersion: version number, revision number and version type of the client library, the
// local engine and a remote engine, filled by DovekClient::GetVersion.
// ---------------------------------------------------------------------------------------------
class DOVEK_API DovekVersion {
 public:
  // Allocates an empty version object in the engine (the result of Allocate is not examined).
  DovekVersion();
  // Releases it.
  ~DovekVersion();
  DovekVersion(const DovekVersion&) = delete;
  // Copies the handle only; the target's earlier version object is not released.
  DovekVersion& operator=(const DovekVersion& other);

  // Version number, revision number and kind of each of the three; the engine's values.
  int32_t GetClientVersionNumber();
  int32_t GetClientRevisionNumber();
  Dovek::VersionType GetClientVersionType();
  int32_t GetLocalVersionNumber();
  int32_t GetLocalRevisionNumber();
  Dovek::VersionType GetLocalVersionType();
  int32_t GetRemoteVersionNumber();
  int32_t GetRemoteRevisionNumber();
  Dovek::VersionType GetRemoteVersionType();
  // Status of the last operation on this handle.
  Dovek::StatusCode GetLastStatusCode();

 protected:
  dovek_version GetDovekVersion();

 private:
  friend class DovekClient;

  dovek_version version_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// DovekBulkCreateResult: what the last DovekFile::BulkCreate into it made.
// ---------------------------------------------------------------------------------------------
class DOVEK_API DovekBulkCreateResult {
 public:
  // Allocates an empty result in the engine (the result of Allocate is not examined).
  DovekBulkCreateResult();
  // Releases it.
  ~DovekBulkCreateResult();
  DovekBulkCreateResult(const DovekBulkCreateResult&) = delete;
  // Copies the handle only; the target's earlier result is not released.
  DovekBulkCreateResult& operator=(const DovekBulkCreateResult& other);

  // Number of records created.
  int32_t GetRecordCount();
  // Cursor position of record record_number (the engine's numbering, from 0).
  int64_t GetRecordCursorPosition(int32_t record_number);
  // Status of the last operation on this handle.
  Dovek::StatusCode GetLastStatusCode();

 protected:
  dovek_bulk_create_result GetDovekBulkCreateResult();

 private:
  friend class DovekFile;

  dovek_bulk_create_result result_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// DovekBulkRetrieveResult: the records that the last bulk retrieval into it delivered.
// ---------------------------------------------------------------------------------------------
class DOVEK_API DovekBulkRetrieveResult {
 public:
  // Allocates an empty result in the engine (the result of Allocate is not examined).
  DovekBulkRetrieveResult();
  // Releases it.
  ~DovekBulkRetrieveResult();
  DovekBulkRetrieveResult(const DovekBulkRetrieveResult&) = delete;
  // Copies the handle only; the target's earlier result is not released.
  DovekBulkRetrieveResult& operator=(const DovekBulkRetrieveResult& other);

  // Number of records delivered.
  int32_t GetRecordCount();
  // Length in bytes of record record_number (the engine's numbering, from 0).
  int32_t GetRecordLength(int32_t record_number);
  // Copies record record_number into buffer (at most size bytes); returns the bytes written.
  int32_t GetRecord(int32_t record_number, void* buffer, int32_t size);
  // Cursor position of record record_number.
  int64_t GetRecordCursorPosition(int32_t record_number);
  // Status of the last operation on this handle.
  Dovek::StatusCode GetLastStatusCode();

 protected:
  dovek_bulk_retrieve_result GetDovekBulkRetrieveResult();

 private:
  friend class DovekFile;

  dovek_bulk_retrieve_result result_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// DovekClient: the application's connection to the engine. Login state, current directories,
// transactions, continuous operation and open files are held by the engine under the client's
// handle. Every member returns the engine's result unchanged unless its comment says otherwise.
// ---------------------------------------------------------------------------------------------
class DOVEK_API DovekClient {
 public:
  // A client for the calling process (QsProcessGetID) and the calling thread, asked in that
  // order. The result of the engine's Allocate is not examined: a failed allocation shows in
  // the status of the first member called.
  DovekClient();
  // A client for the process and thread identifiers given.
  DovekClient(int32_t process_identifier, int32_t thread_identifier);
  // Releases the client. Its files are not closed by the library.
  ~DovekClient();
  DovekClient(const DovekClient&) = delete;
  // Copies the handle only; the target's earlier client is not released.
  DovekClient& operator=(const DovekClient& other);

  // Logs in to or out of a database, named by a URI (see dovekC.h).
  Dovek::StatusCode Login(const char* uri);
  Dovek::StatusCode Login(const dovek_wchar* uri);
  Dovek::StatusCode Logout(const char* uri);
  Dovek::StatusCode Logout(const dovek_wchar* uri);
  // Aborts the client's transaction, releases its locks and closes its files.
  Dovek::StatusCode Reset();
  // Resets the client and ends its use of the engine.
  Dovek::StatusCode Stop();
  // Status of the last operation on this client.
  Dovek::StatusCode GetLastStatusCode();
  // Identifiers the engine reports for this client.
  int32_t GetClientIdentifier();
  int32_t GetServiceAgentIdentifier();

  // Current directory, against which relative file names resolve.
  Dovek::StatusCode SetCurrentDirectory(const char* directory);
  Dovek::StatusCode SetCurrentDirectory(const dovek_wchar* directory);
  // Copies the current directory of disk_drive into the caller's buffer of size bytes (wide:
  // size counts 16-bit units).
  Dovek::StatusCode GetCurrentDirectory(Dovek::DiskDrive disk_drive, char* buffer, int32_t size);
  Dovek::StatusCode GetCurrentDirectory(Dovek::DiskDrive disk_drive, dovek_wchar* buffer,
                                        int32_t size);
  // The same text in the library's 57000-byte buffer for this member (shared by all clients and
  // threads, overwritten by the next call); null when the engine fails, the status then in
  // GetLastStatusCode.
  const char* GetCurrentDirectory(Dovek::DiskDrive disk_drive);

  // Continuous operation on a list of files (see dovekC.h for the list's form).
  Dovek::StatusCode ContinuousOperationBegin(const char* file_names);
  Dovek::StatusCode ContinuousOperationBegin(const dovek_wchar* file_names);
  Dovek::StatusCode ContinuousOperationEnd(const char* file_names);
  Dovek::StatusCode ContinuousOperationEnd(const dovek_wchar* file_names);

  // A transaction over every file the client uses: begin, commit, roll back.
  Dovek::StatusCode TransactionBegin(Dovek::TransactionMode transaction_mode,
                                     Dovek::LockMode lock_mode);
  Dovek::StatusCode TransactionEnd();
  Dovek::StatusCode TransactionAbort();

  // Fills version with the engine's versions; file may be null, and is then passed as a null
  // file handle. The version is required: a null one reaches the engine as a null handle too,
  // which the engine answers with INVALID_HANDLE (not 2007).
  Dovek::StatusCode GetVersion(DovekVersion* version, DovekFile* file);

  // Creates an engine file from file_attributes and index_attributes. Either null: 2007, no
  // engine call (file attributes tested first).
  Dovek::StatusCode FileCreate(DovekFileAttributes* file_attributes,
                               DovekIndexAttributes* index_attributes, const char* file_name,
                               Dovek::CreateMode create_mode, Dovek::LocationMode location_mode);
  Dovek::StatusCode FileCreate(DovekFileAttributes* file_attributes,
                               DovekIndexAttributes* index_attributes, const dovek_wchar* file_name,
                               Dovek::CreateMode create_mode, Dovek::LocationMode location_mode);
  // The same without an index: the engine receives a null index-attributes handle.
  Dovek::StatusCode FileCreate(DovekFileAttributes* file_attributes, const char* file_name,
                               Dovek::CreateMode create_mode, Dovek::LocationMode location_mode);
  Dovek::StatusCode FileCreate(DovekFileAttributes* file_attributes, const dovek_wchar* file_name,
                               Dovek::CreateMode create_mode, Dovek::LocationMode location_mode);
  // Opens an engine file into file: the engine writes the new handle straight into the object;
  // a handle it held before is neither closed nor released. The owner name is 8-bit text in
  // both forms and may be null. Null file: 2007, no engine call.
  Dovek::StatusCode FileOpen(DovekFile* file, const char* file_name, const char* owner_name,
                             Dovek::OpenMode open_mode, Dovek::LocationMode location_mode);
  Dovek::StatusCode FileOpen(DovekFile* file, const dovek_wchar* file_name, const char* owner_name,
                             Dovek::OpenMode open_mode, Dovek::LocationMode location_mode);
  // Closes the file. The object keeps the closed handle's value until a later FileOpen with it.
  // Null file: 2007, no engine call.
  Dovek::StatusCode FileClose(DovekFile* file);
  // Deletes an engine file by name.
  Dovek::StatusCode FileDelete(const char* file_name);
  Dovek::StatusCode FileDelete(const dovek_wchar* file_name);
  // Renames the engine file old_name to new_name.
  Dovek::StatusCode FileRename(const char* old_name, const char* new_name);
  Dovek::StatusCode FileRename(const dovek_wchar* old_name, const dovek_wchar* new_name);
  // The names of the engine files directly in `directory` (resolved as SetCurrentDirectory
  // resolves it; "." is the current directory, which may be on a server), in byte order, into
  // *names (emptied first). The statuses of DovekClientFileList; null argument: 2007.
  Dovek::StatusCode FileList(const char* directory, std::vector<std::string>* names);

  // Collections. CollectionCreate makes a collection file (20-byte fixed records, variable
  // length, one unmodifiable index over the 4-byte engine-assigned identifier) and returns the
  // first failing status of that sequence, or FileCreate's.
  Dovek::StatusCode CollectionCreate(const char* name);
  // Binds collection to this client and opens its file into the collection's file object.
  // Null collection: 2007 and nothing happens; a collection without a file object: 2007, bound
  // all the same. The binding stays when the engine's open fails. A file the system lets this
  // process only read opens read-only: reads work, writes return FILE_READ_ONLY (18).
  Dovek::StatusCode CollectionOpen(DovekCollection* collection, const char* name);
  // Unbinds collection and closes its file through this client. Null collection: 2007 and
  // nothing happens; without a file object: 2007, unbound all the same. The collection stays
  // unbound when the engine's close fails.
  Dovek::StatusCode CollectionClose(DovekCollection* collection);
  // Exactly FileDelete and FileRename with 8-bit names, on any file.
  Dovek::StatusCode CollectionDelete(const char* name);
  Dovek::StatusCode CollectionRename(const char* old_name, const char* new_name);

 private:
  // Walks over a collection read through a transaction of the client (walk_snapshot.h).
  friend class DovekCollection;
  dovek_client client_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// DovekDocumentSet: the identifiers a query found, in ascending signed order, each once.
// Copies share one identifier set (shared ownership), so it is released once, by the last copy.
// ---------------------------------------------------------------------------------------------
class DOVEK_API DovekDocumentSet {
 public:
  // An empty set. Running out of memory throws the platform's exception.
  DovekDocumentSet();
  ~DovekDocumentSet();
  DovekDocumentSet(const DovekDocumentSet& other) = default;
  // Copies both members: both objects then use one identifier set.
  DovekDocumentSet& operator=(const DovekDocumentSet& other);

  // Number of identifiers in the set.
  int64_t Size() const;
  // Removes the smallest identifier and returns it. Test Size first: the set must not be empty.
  int64_t Pop();
  // No library operation sets it; it reads STATUS_CODE_SUCCESS.
  Dovek::StatusCode GetLastStatusCode() const;

 protected:
  std::set<int64_t>* GetStdSet();

 private:
  friend class DovekCollection;

  std::shared_ptr<std::set<int64_t>> identifiers_;
  Dovek::StatusCode last_status_code_;
};

// ---------------------------------------------------------------------------------------------
// DovekDocumentCursor: a walk over the documents of a collection that match a query, smallest
// identifier first, handing out each match's identifier and JSON text as the scan finds it.
// DovekCollection::Query runs on this walk, so a cursor walked to its end finds exactly Query's
// matches, ends with the same status and writes the same message. It holds no list of matches
// and may be left at any point: stopping early costs nothing more.
//
// Open it with DovekCollection::OpenCursor. The cursor shares the collection's file object
// (shared ownership), so it stays safe to use after the collection object is destroyed, but
// the engine file must stay open: close the collection only when the walk is over. The walk
// moves the file's position; other members of the collection may be called between two Next
// calls, and the walk then resumes after the last identifier it handed out. Documents created
// behind that identifier during the walk are found, as Query would find them if it started
// then. Not copyable; like the collection, used by one thread at a time.
// ---------------------------------------------------------------------------------------------
class DOVEK_API DovekDocumentCursor {
 public:
  // A cursor that is not open: Next answers STATUS_CODE_INVALID_ARGUMENT (1015).
  DovekDocumentCursor();
  // Releases the query and the read buffer; the collection is not touched.
  ~DovekDocumentCursor();
  DovekDocumentCursor(const DovekDocumentCursor&) = delete;
  DovekDocumentCursor& operator=(const DovekDocumentCursor&) = delete;

  // Moves to the next matching document and returns 0; Identifier and Text then describe it.
  // STATUS_CODE_END_OF_FILE (9): no further document matches. 2000: a document's JSON text is
  // too long to read back, or evaluating the query failed on it (the query language's message
  // written); Identifier then names that document. Any other status is the file's. Every
  // status but 0 ends the walk: later calls return the same status without reading. 1015: the
  // cursor is not open.
  Dovek::StatusCode Next();
  // The identifier of the current document (or of the document a 2000 stopped at); 0 before
  // the first Next.
  int64_t Identifier() const;
  // The current document's JSON text, NUL-terminated, in the cursor's own buffer: valid until
  // the next Next, Close or the cursor's destruction. "" when there is no current document.
  const char* Text() const;
  // The length of Text in bytes, without the terminating zero byte.
  int32_t TextLength() const;
  // Ends the walk early and releases the query and the read buffer; Next then answers 1015.
  void Close();
  // Whether the walk reads the candidates of a field index rather than every document (see
  // DovekCollection::Query); false once records changed during the walk made it a scan.
  bool UsesIndex() const;

 private:
  friend class DovekCollection;
  struct Walk;

  std::unique_ptr<Walk> walk_;
};

// ---------------------------------------------------------------------------------------------
// DovekFieldIndex: one field index of a collection, as DovekCollection::IndexList reports it.
// The counts are the index's summary of the collection for its field: how many documents hold
// the field with each kind (a document counts once for each kind it holds, inside arrays too,
// at any depth), hold an array, hold an array of more than one kind or with an object in it,
// lack the field, or cannot be read back at all. `current`: the index has seen every write of
// the collection's records; one that missed a write made beside the collection (through
// DovekFile) is not current until the next write through the collection builds it again.
// ---------------------------------------------------------------------------------------------
struct DOVEK_API DovekFieldIndex {
  std::string field;
  bool current = false;
  int64_t numbers = 0;
  int64_t strings = 0;
  int64_t booleans = 0;
  int64_t nulls = 0;
  int64_t objects = 0;
  int64_t arrays = 0;
  int64_t mixed_arrays = 0;
  int64_t missing = 0;
  int64_t unreadable = 0;
};

// Where a collection stood before a batch of documents that a writer creates beside it
// (DovekCollection::IndexBatchStart and IndexBatchEnd).
struct DOVEK_API DovekIndexBatch {
  int64_t change_counter = 0;   // the collection file's change counter
  int64_t last_identifier = 0;  // the greatest identifier stored (0: none)
};

// ---------------------------------------------------------------------------------------------
// DovekCollection: JSON documents in one engine file. It owns a DovekFile (shared by its
// copies) and is bound to the DovekClient that opened it; writes run in transactions of that
// client, reads, deletes and queries need only the file. Close it with
// DovekClient::CollectionClose before destroying it: the destructor closes nothing.
// ---------------------------------------------------------------------------------------------
class DOVEK_API DovekCollection {
 public:
  // An unbound collection whose file object is not open. Running out of memory throws the
  // platform's exception.
  DovekCollection();
  // Releases the file object (when no copy shares it) without closing the engine file.
  ~DovekCollection();
  DovekCollection(const DovekCollection& other) = default;
  // Copies every member: both collections then share one file object and binding.
  DovekCollection& operator=(const DovekCollection& other);

  // Stores a document: the JSON text (validated, not changed) and an optional binary part
  // binary[0..binary_length). Returns the identifier the engine assigned, or -1; the status goes
  // to GetLastStatusCode on every path (0 after success, 1015 for a text that is not JSON, one
  // longer than 61439 bytes, or when no client is bound). No partial document survives a failure.
  int64_t DocumentCreate(const char* json, const void* binary, int32_t binary_length);
  // The document's JSON text, in this overload's 61440-byte library buffer (shared by all
  // collections, overwritten by the next call); null on failure, with the status in
  // GetLastStatusCode (2000 for a text too long to read back). Success leaves it unchanged.
  const char* DocumentRetrieve(int64_t identifier);
  // The same, in the second library buffer, and the binary part written to the start of
  // buffer. A buffer smaller than the binary part: null with 22; a null buffer: null with 1015.
  const char* DocumentRetrieve(int64_t identifier, void* buffer, int32_t size);
  // Replaces the JSON text and binary part of an existing document; the identifier stays.
  // Returns the status (1015 for a text that is not JSON, one longer than 61439 bytes, or when no
  // client is bound; the document is then unchanged).
  Dovek::StatusCode DocumentUpdate(int64_t identifier, const char* json, const void* binary,
                                   int32_t binary_length);
  // Deletes a document. Returns the status.
  Dovek::StatusCode DocumentDelete(int64_t identifier);
  // Fills document_set with the identifiers of the documents that match the JSON query.
  // 1015: null set or no file object (set untouched); 2000: the query does not parse (one
  // message on the standard error stream, set untouched), a document's JSON text is too long,
  // or evaluation failed (its message written). Otherwise the file's status, with the
  // end-of-scan status turned into 0. After a failure the set holds the matches found so far.
  // Where a field index proves which documents can match (the first member of the query root
  // compares an indexed field with a scalar, no document holds that field with a kind that
  // would make the comparison fail, every document is readable, the index is current, and the
  // candidates are few enough: index_plan.h has the rule), only those are read and evaluated;
  // the answer, the message and the stopping document are the scan's.
  Dovek::StatusCode Query(DovekDocumentSet* document_set, const char* query);
  // The identifier of the document at which the last Query of this collection stopped with
  // 2000 (its text too long to read back, or the evaluation failed on it); 0 when the last
  // Query ended otherwise, and before the first.
  int64_t GetQueryStopIdentifier() const;
  // Opens cursor on a walk over the documents that match the JSON query (see
  // DovekDocumentCursor); an open cursor is closed first. 1015: null cursor or no file object
  // (the cursor untouched); 2000: the query does not parse (one message on the standard error
  // stream, the cursor closed). Otherwise 0: the cursor stands before the first match, and
  // nothing has been read yet.
  Dovek::StatusCode OpenCursor(DovekDocumentCursor* cursor, const char* query);
  // Status recorded by the last DocumentCreate or failed DocumentRetrieve.
  Dovek::StatusCode GetLastStatusCode() const;

  // Field indexes. `field` names a top-level member or a document path, as a query does. The
  // entries of a collection NAME's indexes live in the engine file "NAME.index" beside it,
  // made with the first index; CollectionDelete and CollectionRename take it along. Each
  // index holds one entry per scalar value the field reaches in a document (per element of an
  // array), and DocumentCreate, DocumentUpdate and DocumentDelete change the entries in the
  // transaction that writes the document, so both files commit together or not at all.
  //
  // IndexCreate builds the index over the existing documents in one transaction. 1015: null
  // field, a field longer than 4000 bytes, or no client bound; 35: the field has an index
  // already; 6: 255 indexes exist already. Otherwise the status of the engine.
  Dovek::StatusCode IndexCreate(const char* field);
  // Drops the index of the field with its entries. 1015: null field or no client bound;
  // 4: the field has no index.
  Dovek::StatusCode IndexDrop(const char* field);
  // Replaces *indexes by the collection's field indexes in the order they were made (slots
  // freed by a drop are taken again). 1015: null list or no client bound.
  Dovek::StatusCode IndexList(std::vector<DovekFieldIndex>* indexes);
  // Builds every field index that lags (it missed writes made beside the collection, as the
  // tool's import makes them) again from the documents, all in one transaction, so that
  // queries use it. 1015: no client bound. Otherwise the status of the engine.
  Dovek::StatusCode IndexRefresh();
  // For a writer that creates documents through a DovekFile on the collection file, a batch per
  // client transaction (the tool's import): IndexBatchStart, inside the transaction and before
  // the batch's first write, notes where the collection stands; IndexBatchEnd, after the
  // batch's last write and before TransactionEnd, enters every document created since (those
  // with a greater identifier) into each field index, and builds again one that lagged before
  // the batch, so that the indexes commit current with the batch. The transaction must hold
  // the collection file's write lock from the start (an EXCLUSIVE one takes it at its first
  // read), so that no other writer comes in between. 1015: null batch or no client bound.
  // Otherwise the status of the engine.
  Dovek::StatusCode IndexBatchStart(DovekIndexBatch* batch);
  Dovek::StatusCode IndexBatchEnd(const DovekIndexBatch& batch);
  // Compares every field index with the documents: whether it is current, and whether its
  // entries and summary are exactly those the documents give. *faults gets one line per index
  // found wrong ("FIELD: lagging ..., its entries differ from the documents"); with `repair`,
  // every index found wrong is built again from the documents, all in one transaction, and
  // each line ends in "; built again". 1015: null list or no client bound. Otherwise the
  // status of the engine (0 also when faults were found).
  Dovek::StatusCode IndexCheck(std::vector<std::string>* faults, bool repair);
  // Whether Query and OpenCursor may read through a field index (the default) or always scan.
  // Either way the answer is the same; the switch is there to compare the two.
  void SetIndexesUsed(bool used);

 protected:
  // The collection's file object, or null when it has none.
  DovekFile* GetDovekFile();
  // Binds the collection to client, or unbinds it with null.
  void SetDovekClient(DovekClient* client);

 private:
  friend class DovekClient;

  // OpenCursor's work; `in_batches`: the scan reads its records many at a time (Query's walk,
  // which nothing interrupts between two records).
  Dovek::StatusCode OpenWalk(DovekDocumentCursor* cursor, const char* query, bool in_batches,
                             bool may_read_outside);
  // Opens the field index file when it exists; false when there is none.
  bool OpenIndexFile();
  // Inside a write's transaction, before it writes: whether the collection has field indexes,
  // and the collection file's change counter then.
  bool StartIndexedWrite(int64_t* counter_before);
  // Brings every field index up to date with one document write, inside the write's
  // transaction: `before` and `after` are the document's texts (null: unreadable), `had_before`
  // and `has_after` whether it existed before and exists after. An index whose counter is not
  // `counter_before` missed other writes and is built again. `after_tree`, when given, is the
  // caller's parse of `after`, so the text is not parsed twice.
  Dovek::StatusCode KeepIndexes(int64_t counter_before, int32_t identifier_field, bool had_before,
                                const char* before, bool has_after, const char* after,
                                const cJSON* after_tree = nullptr);

  DovekClient* client_;
  std::shared_ptr<DovekFile> file_;
  Dovek::StatusCode last_status_code_;
  int64_t query_stop_identifier_;
  std::string name_;  // as given to CollectionOpen
  bool use_indexes_;
  // Whether DocumentRetrieve reads a document at the cursor position equal to its identifier
  // first (document_operations.cpp): false once a document was found elsewhere.
  bool positions_follow_identifiers_;
  std::shared_ptr<dovek::collection::FieldIndexFile> index_file_;
  // The query parsed last and a compiled plan of it, which OpenWalk reuses for the same text
  // (document_cursor.cpp); made by the first walk.
  std::shared_ptr<dovek::collection::QueryCache> query_cache_;
};

#endif  // DOVEK_H
