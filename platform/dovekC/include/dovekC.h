/*
 * dovekC.h: the flat C interface of the Dovek engine.
 *
 * One function per member of the class library's wrapper classes, named by the class name and
 * the member name (DovekFileRecordCreate); wide-text forms end in W. The object's handle comes
 * first, then the member's arguments in their order. Usable from C and C++.
 *
 * Handles. Every handle is an entry of an engine-wide table, never a bare pointer: a null, freed,
 * closed or foreign handle (a file handle passed where a client is wanted) is answered with
 * DOVEK_STATUS_CODE_INVALID_HANDLE, never a crash, and a second Free of a handle is harmless.
 * Allocate writes the new handle through the pointer it is given (a null handle on failure) and
 * returns a status; Free returns a status.
 *
 * Statuses. Functions that return a status return it; functions that return a value (a length,
 * a count, a getter's value) record their status on the handle, read with the class's
 * GetLastStatusCode. Every function of a class with GetLastStatusCode records its status there.
 * A function that fails changes nothing of the stored data.
 *
 * Buffers. A retrieval writes at most `size` bytes into the caller's buffer and returns the
 * number of bytes delivered. When the buffer is smaller than the data, the first `size` bytes
 * are delivered, the function returns `size` and the status is DATA_BUFFER_TOO_SHORT (22).
 * Text results are always zero-terminated; a text that does not fit gives 22 and the buffer
 * holds as much as fits, terminated.
 *
 * Wide text is UTF-16 (dovek_wchar: wchar_t on Windows, char16_t elsewhere); the engine turns it
 * into UTF-8. Wide buffer sizes count 16-bit units.
 *
 * Threads. Different clients may be used on different threads at once. A client, its files and
 * the builders it consumes are used by one thread at a time.
 *
 * Processes. Every rule between clients (record locks and their bounded waits, opens, EXCLUSIVE
 * opens, FILE_IN_USE for delete, rename, overwrite and index changes, continuous operation, the
 * usage counts and lock owners of GetInformation) holds alike between clients of different
 * processes on one machine. They meet through NAME-lock beside the engine file NAME, with locks
 * that the system drops when a process ends, also by a crash. A reader that may not create
 * NAME-lock (a read-only directory) uses it read-only where it exists: its opens still keep the
 * file from being deleted, renamed or opened exclusively, but it takes record locks only against
 * the clients of its own process. Where NAME-lock neither exists nor can be made, the reader's
 * process is seen by no other. Two hard links to one file are one file within one process only.
 * A change of the indexes made behind another process's back is seen before its next write.
 * On a server the same rules hold between processes of every machine; what a dead process
 * held goes a moment later there (see LocationMode).
 */
#ifndef DOVEKC_H
#define DOVEKC_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(DOVEKC_BUILDING_ENGINE)
#define DOVEKC_API __declspec(dllexport)
#else
#define DOVEKC_API __declspec(dllimport)
#endif
#else
#define DOVEKC_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* 16-bit wide character of the W functions. */
#if defined(_WIN32)
typedef wchar_t dovek_wchar;
#elif defined(__cplusplus)
typedef char16_t dovek_wchar;
#else
typedef uint_least16_t dovek_wchar;
#endif

/* The twelve opaque handle types, one per wrapper class. */
typedef struct dovek_client_s* dovek_client;
typedef struct dovek_file_s* dovek_file;
typedef struct dovek_file_attributes_s* dovek_file_attributes;
typedef struct dovek_file_information_s* dovek_file_information;
typedef struct dovek_index_attributes_s* dovek_index_attributes;
typedef struct dovek_key_segment_s* dovek_key_segment;
typedef struct dovek_filter_s* dovek_filter;
typedef struct dovek_version_s* dovek_version;
typedef struct dovek_bulk_create_payload_s* dovek_bulk_create_payload;
typedef struct dovek_bulk_create_result_s* dovek_bulk_create_result;
typedef struct dovek_bulk_retrieve_attributes_s* dovek_bulk_retrieve_attributes;
typedef struct dovek_bulk_retrieve_result_s* dovek_bulk_retrieve_result;

/* ---- StatusCode ------------------------------------------------------------------------------
 * 0 is success. 1..99: record and file statuses of the engine. 1000..1099: arguments and
 * handles. 2000..2099: statuses of the document layer of the class library.
 * DovekStatusCodeToString has a text for every one of them. */
typedef enum dovek_status_code_e {
  DOVEK_STATUS_CODE_SUCCESS = 0,
  DOVEK_STATUS_CODE_INVALID_OPERATION = 1,      /* the operation is not valid in this state */
  DOVEK_STATUS_CODE_IO_ERROR = 2,               /* the operating system reported an I/O error */
  DOVEK_STATUS_CODE_FILE_NOT_OPEN = 3,          /* the file handle is not open */
  DOVEK_STATUS_CODE_KEY_VALUE_NOT_FOUND = 4,    /* no record has the key value asked for */
  DOVEK_STATUS_CODE_DUPLICATE_KEY_VALUE = 5,    /* an index that forbids duplicates has it */
  DOVEK_STATUS_CODE_INVALID_INDEX = 6,          /* the file has no index of that number */
  DOVEK_STATUS_CODE_NO_CURRENT_RECORD = 8,      /* the handle has no current record */
  DOVEK_STATUS_CODE_END_OF_FILE = 9,            /* a scan went past the first or last record */
  DOVEK_STATUS_CODE_KEY_NOT_MODIFIABLE = 10,    /* an update changes a key that may not change */
  DOVEK_STATUS_CODE_INVALID_FILE_NAME = 11,     /* a file name is null, empty or too long */
  DOVEK_STATUS_CODE_FILE_NOT_FOUND = 12,        /* no file of that name exists */
  DOVEK_STATUS_CODE_NOT_AN_ENGINE_FILE = 13,    /* the file exists but is no engine file */
  DOVEK_STATUS_CODE_FILE_ALREADY_EXISTS = 14,   /* create mode refuses an existing file */
  DOVEK_STATUS_CODE_ACCESS_DENIED = 15,         /* the operating system refused access */
  DOVEK_STATUS_CODE_DISK_FULL = 16,             /* no space left on the device */
  DOVEK_STATUS_CODE_FILE_IN_USE = 17,           /* the file is open (delete, rename, exclusive) */
  DOVEK_STATUS_CODE_FILE_READ_ONLY = 18,        /* a write on a file opened read-only */
  DOVEK_STATUS_CODE_TRANSACTION_ACTIVE = 19,    /* a transaction is already running */
  DOVEK_STATUS_CODE_NO_TRANSACTION = 20,        /* end or abort without a transaction */
  DOVEK_STATUS_CODE_INVALID_RECORD_LENGTH = 21, /* record length against the definition */
  DOVEK_STATUS_CODE_DATA_BUFFER_TOO_SHORT = 22, /* the caller's buffer is smaller than the data */
  DOVEK_STATUS_CODE_INVALID_KEY_DEFINITION = 23, /* segment outside the fixed part, key too long */
  DOVEK_STATUS_CODE_INVALID_DATA_TYPE = 24,     /* unknown data type, or a length it cannot have */
  DOVEK_STATUS_CODE_INVALID_PAGE_SIZE = 25,     /* a page size that is not one of PageSize */
  DOVEK_STATUS_CODE_INVALID_ATTRIBUTE = 26,     /* a builder value out of its range */
  DOVEK_STATUS_CODE_INVALID_KEY_LENGTH = 27,    /* a key argument of the wrong length */
  DOVEK_STATUS_CODE_RECORD_LOCKED = 28,         /* another client holds a lock on the record */
  DOVEK_STATUS_CODE_FILE_LOCKED = 29,           /* another client is writing the file */
  DOVEK_STATUS_CODE_WRONG_OWNER = 30,           /* the owner name is missing or wrong */
  DOVEK_STATUS_CODE_OWNER_ALREADY_SET = 31,     /* SetOwner on a file that has an owner */
  DOVEK_STATUS_CODE_NOT_SUPPORTED = 32,         /* not available in the embedded engine */
  DOVEK_STATUS_CODE_CHUNK_OUT_OF_RANGE = 33,    /* offset or length outside the record */
  DOVEK_STATUS_CODE_VARIABLE_PART_NOT_ALLOWED = 34, /* data beyond the fixed part of such a file */
  DOVEK_STATUS_CODE_INDEX_ALREADY_EXISTS = 35,  /* IndexCreate with a number in use */
  DOVEK_STATUS_CODE_REJECT_LIMIT_REACHED = 36,  /* a bulk retrieval met its reject limit */
  DOVEK_STATUS_CODE_INVALID_FILTER = 37,        /* a filter outside the record or unfinished */
  DOVEK_STATUS_CODE_FILE_DAMAGED = 38,          /* the engine's integrity check failed */
  DOVEK_STATUS_CODE_CONTINUOUS_OPERATION = 39,  /* continuous operation state forbids this */
  DOVEK_STATUS_CODE_NOT_LOGGED_IN = 40,         /* Logout of a database not logged in */
  DOVEK_STATUS_CODE_INVALID_URI = 41,           /* a database URI that does not parse */
  DOVEK_STATUS_CODE_INVALID_COMPARISON = 42,    /* a comparison this operation cannot use */
  DOVEK_STATUS_CODE_INVALID_HANDLE = 1001,      /* null, freed, closed or foreign handle */
  DOVEK_STATUS_CODE_OUT_OF_MEMORY = 1002,       /* an allocation failed */
  DOVEK_STATUS_CODE_INVALID_ARGUMENT = 1015,    /* a required argument is null or unusable */
  DOVEK_STATUS_CODE_DOCUMENT_OR_QUERY_ERROR = 2000, /* JSON part too long, or query failed */
  DOVEK_STATUS_CODE_NULL_OBJECT = 2007          /* a required object argument is null */
} dovek_status_code;

/* ---- Index: index numbers 0..118; -1 means no index (physical order by cursor position). */
typedef enum dovek_index_e {
  DOVEK_INDEX_NONE = -1,
  DOVEK_INDEX_0 = 0,
  DOVEK_INDEX_1 = 1,
  DOVEK_INDEX_2 = 2,
  DOVEK_INDEX_3 = 3,
  DOVEK_INDEX_4 = 4,
  DOVEK_INDEX_5 = 5,
  DOVEK_INDEX_6 = 6,
  DOVEK_INDEX_7 = 7,
  DOVEK_INDEX_8 = 8,
  DOVEK_INDEX_9 = 9,
  DOVEK_INDEX_MAXIMUM = 118
} dovek_index;

/* ---- LockMode: record locks taken by a read, or the default lock of a transaction.
 * A single lock is released by the next read on the handle; multiple locks accumulate until
 * unlocked. WAIT modes wait a bounded time for another client's lock, NO_WAIT modes fail at
 * once with RECORD_LOCKED. */
typedef enum dovek_lock_mode_e {
  DOVEK_LOCK_MODE_NONE = 0,
  DOVEK_LOCK_MODE_SINGLE_WAIT = 1,
  DOVEK_LOCK_MODE_SINGLE_NO_WAIT = 2,
  DOVEK_LOCK_MODE_MULTIPLE_WAIT = 3,
  DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT = 4
} dovek_lock_mode;

/* ---- Comparison: for key positioning and filters. The record found is the first (or, for
 * LESS and LESS_OR_EQUAL, the last) in index order that satisfies "record key OP given key".
 * GREATER and LESS follow the index's order: along a descending segment, GREATER finds the next
 * smaller value. */
typedef enum dovek_comparison_e {
  DOVEK_COMPARISON_EQUAL = 1,
  DOVEK_COMPARISON_GREATER = 2,
  DOVEK_COMPARISON_LESS = 3,
  DOVEK_COMPARISON_NOT_EQUAL = 4, /* filters only */
  DOVEK_COMPARISON_GREATER_OR_EQUAL = 5,
  DOVEK_COMPARISON_LESS_OR_EQUAL = 6
} dovek_comparison;

/* ---- Connector: joins a filter to the next one; the last filter has NONE. Filters are
 * evaluated left to right, AND and OR with equal precedence. */
typedef enum dovek_connector_e {
  DOVEK_CONNECTOR_NONE = 0,
  DOVEK_CONNECTOR_AND = 1,
  DOVEK_CONNECTOR_OR = 2
} dovek_connector;

/* ---- CreateMode. NO_OVERWRITE is 1 so that creating a collection can never destroy the
 * documents of an existing one: it refuses any existing file with FILE_ALREADY_EXISTS.
 * OVERWRITE replaces an existing engine file that no client has open (FILE_IN_USE otherwise);
 * a file that is not an engine file is never replaced (NOT_AN_ENGINE_FILE). */
typedef enum dovek_create_mode_e {
  DOVEK_CREATE_MODE_OVERWRITE = 0,
  DOVEK_CREATE_MODE_NO_OVERWRITE = 1
} dovek_create_mode;

/* ---- DataType of a key segment or filter field. Lengths allowed:
 * STRING, BINARY: 1..255 bytes, compared byte-wise (STRING honours the index ACS).
 * INTEGER, AUTOINCREMENT: 1, 2, 4 or 8 bytes, signed little-endian (AUTOINCREMENT 2, 4, 8).
 * UNSIGNED_BINARY: 1, 2, 4 or 8 bytes, unsigned little-endian.
 * FLOAT: 4 or 8 bytes, IEEE 754 little-endian.
 * DATE: 4 bytes: day (1 byte), month (1 byte), year (2 bytes little-endian).
 * TIME: 4 bytes: hundredths, second, minute, hour (1 byte each).
 * ZSTRING: 2..255 bytes, a string ending at its first zero byte.
 * LSTRING: 2..255 bytes, first byte the length of the string that follows.
 * TIMESTAMP: 8 bytes, the engine's timestamp encoding (see the timestamp functions).
 * BOOLEAN: 1 byte, zero is false.
 * AUTOINCREMENT: a record created with 0 in this field gets one more than the greatest value the
 * field has held in the file. On a server, where creators of one file do not wait for each other,
 * the value comes from a counter the file keeps for the field: never given twice, growing for
 * each creator and above every value the field held or was given (also explicitly, by a create
 * or an update), but concurrent creators commit in another order than they got their values, and
 * a create that is rolled back leaves a gap: its value is not given again. */
typedef enum dovek_data_type_e {
  DOVEK_DATA_TYPE_STRING = 0,
  DOVEK_DATA_TYPE_INTEGER = 1,
  DOVEK_DATA_TYPE_FLOAT = 2,
  DOVEK_DATA_TYPE_DATE = 3,
  DOVEK_DATA_TYPE_TIME = 4,
  DOVEK_DATA_TYPE_AUTOINCREMENT = 5,
  DOVEK_DATA_TYPE_UNSIGNED_BINARY = 6,
  DOVEK_DATA_TYPE_ZSTRING = 7,
  DOVEK_DATA_TYPE_LSTRING = 8,
  DOVEK_DATA_TYPE_TIMESTAMP = 9,
  DOVEK_DATA_TYPE_BOOLEAN = 10,
  DOVEK_DATA_TYPE_BINARY = 11
} dovek_data_type;

/* ---- DiskDrive: DEFAULT, or a drive letter where the system has drives. */
typedef enum dovek_disk_drive_e {
  DOVEK_DISK_DRIVE_DEFAULT = 0,
  DOVEK_DISK_DRIVE_A = 1,
  DOVEK_DISK_DRIVE_Z = 26
} dovek_disk_drive;

/* ---- DuplicateMode of an index. */
typedef enum dovek_duplicate_mode_e {
  DOVEK_DUPLICATE_MODE_NOT_ALLOWED = 0,
  DOVEK_DUPLICATE_MODE_ALLOWED = 1
} dovek_duplicate_mode;

/* ---- FileVersion: DEFAULT creates the current format, 1.0 (100). */
typedef enum dovek_file_version_e {
  DOVEK_FILE_VERSION_DEFAULT = 0,
  DOVEK_FILE_VERSION_1_0 = 100
} dovek_file_version;

/* ---- FreeSpaceThreshold: percent of a page kept free for growing variable-length records
 * (stored and reported; the storage manages free space itself). */
typedef enum dovek_free_space_threshold_e {
  DOVEK_FREE_SPACE_THRESHOLD_DEFAULT = 0,
  DOVEK_FREE_SPACE_THRESHOLD_10_PERCENT = 10,
  DOVEK_FREE_SPACE_THRESHOLD_20_PERCENT = 20,
  DOVEK_FREE_SPACE_THRESHOLD_30_PERCENT = 30
} dovek_free_space_threshold;

/* ---- LocationMode: where a file name is looked for. Every mode resolves the name against the
 * client's current directory; DEFAULT takes the file where the name puts it, LOCAL_ONLY refuses
 * a file on a server and REMOTE_ONLY one on this machine (NOT_SUPPORTED). A remote name (see
 * DovekClientLogin), given as such or reached by a relative name under a remote current
 * directory, names a file on that server, reached through the client's session there
 * (NOT_LOGGED_IN without one). There create, open, close, delete and rename work as on local
 * files, a transaction over several files of one database commits as one (one that also wrote
 * local files commits as TransactionEnd states), and record locks,
 * opens and exclusive opens hold between every client of every machine (FILE_IN_USE,
 * RECORD_LOCKED). They are held by the client's session on the server, so those of a process
 * that dies go when the server notices the connection closed: a moment after the death, not at
 * once as beside a local file. The server notices at its next read or write on the connection,
 * which for an idle session (waiting to read) comes at once, over a Unix socket or TCP alike; a
 * peer whose machine or network is lost closes nothing, and there the server's
 * tcp_keepalives_idle, tcp_keepalives_interval and tcp_keepalives_count (or tcp_user_timeout)
 * bound the wait (TCP only), and client_connection_check_interval lets a running statement
 * notice it too. GetInformation tells the usage count, the record locks, the clients whose
 * transaction wrote and a lock's owner as every client on the server sees them. Not on a
 * server: continuous operation (NOT_SUPPORTED; see ContinuousOperationBegin), a rename into
 * another database (NOT_SUPPORTED). */
typedef enum dovek_location_mode_e {
  DOVEK_LOCATION_MODE_DEFAULT = 0,
  DOVEK_LOCATION_MODE_LOCAL_ONLY = 1,
  DOVEK_LOCATION_MODE_REMOTE_ONLY = 2
} dovek_location_mode;

/* ---- NullKeyMode of a key segment: which records are left out of the index. */
typedef enum dovek_null_key_mode_e {
  DOVEK_NULL_KEY_MODE_NONE = 0,         /* every record is indexed */
  DOVEK_NULL_KEY_MODE_ALL_SEGMENTS = 1, /* left out when every byte of every segment is the null value */
  DOVEK_NULL_KEY_MODE_ANY_SEGMENT = 2   /* left out when any segment is all null value */
} dovek_null_key_mode;

/* ---- OpenMode of FileOpen. */
typedef enum dovek_open_mode_e {
  DOVEK_OPEN_MODE_NORMAL = 0,
  DOVEK_OPEN_MODE_ACCELERATED = 1, /* no sync at commit: faster, a crash may lose the last commits;
                                      the log is copied into the file, which waits for the disk,
                                      every 10,000 pages written instead of every 1,000 */
  DOVEK_OPEN_MODE_READ_ONLY = 2,
  DOVEK_OPEN_MODE_EXCLUSIVE = 3    /* no other client may open the file while it is open;
                                      FILE_IN_USE when another client has it open or another
                                      client's open transaction has written to it */
} dovek_open_mode;

/* ---- OwnerMode set with SetOwner. FileOpen with a wrong owner name gives WRONG_OWNER in every
 * mode; with none, REQUIRED gives WRONG_OWNER and READ_ONLY_WITHOUT opens the handle read-only. */
typedef enum dovek_owner_mode_e {
  DOVEK_OWNER_MODE_NONE = 0,           /* no owner name: anyone opens the file */
  DOVEK_OWNER_MODE_REQUIRED = 1,       /* the owner name is needed to open the file */
  DOVEK_OWNER_MODE_READ_ONLY_WITHOUT = 2 /* without the name the file opens read-only */
} dovek_owner_mode;

/* ---- PageLockType: the embedded engine locks records and files, never pages. */
typedef enum dovek_page_lock_type_e {
  DOVEK_PAGE_LOCK_TYPE_NONE = 0,
  DOVEK_PAGE_LOCK_TYPE_DATA = 1,
  DOVEK_PAGE_LOCK_TYPE_INDEX = 2,
  DOVEK_PAGE_LOCK_TYPE_VARIABLE = 3
} dovek_page_lock_type;

/* ---- PageSize in bytes; DEFAULT is 4096. FileInformation's PageSize reports the size the file
 * really uses; a file on a server stores the size and reports it so, with no effect (the server
 * keeps its own pages). */
typedef enum dovek_page_size_e {
  DOVEK_PAGE_SIZE_DEFAULT = 0,
  DOVEK_PAGE_SIZE_512 = 512,
  DOVEK_PAGE_SIZE_1024 = 1024,
  DOVEK_PAGE_SIZE_2048 = 2048,
  DOVEK_PAGE_SIZE_4096 = 4096,
  DOVEK_PAGE_SIZE_8192 = 8192,
  DOVEK_PAGE_SIZE_16384 = 16384,
  DOVEK_PAGE_SIZE_32768 = 32768,
  DOVEK_PAGE_SIZE_65536 = 65536
} dovek_page_size;

/* ---- RecordCompressionMode (stored and reported; records are stored whole). */
typedef enum dovek_record_compression_mode_e {
  DOVEK_RECORD_COMPRESSION_MODE_NONE = 0,
  DOVEK_RECORD_COMPRESSION_MODE_BLANK_TRUNCATION = 1,
  DOVEK_RECORD_COMPRESSION_MODE_RUN_LENGTH = 2
} dovek_record_compression_mode;

/* ---- SystemDataMode (stored and reported). */
typedef enum dovek_system_data_mode_e {
  DOVEK_SYSTEM_DATA_MODE_DEFAULT = 0,
  DOVEK_SYSTEM_DATA_MODE_YES = 1,
  DOVEK_SYSTEM_DATA_MODE_NO = 2
} dovek_system_data_mode;

/* ---- TransactionMode. EXCLUSIVE takes each file's write lock when the transaction first
 * touches the file; CONCURRENT takes it at the first write, so other clients read and write
 * other files meanwhile. The document layer uses CONCURRENT (1), and EXCLUSIVE for a write of a
 * collection with field indexes, which reads both its files first. A CONCURRENT transaction reads
 * one snapshot of each file; a write after another client has committed to that file since the
 * snapshot gets FILE_LOCKED, so no write is made on a stale view; while nothing was committed
 * since the snapshot, the first write waits for another client's write lock (bounded, as every
 * wait) instead. The snapshot of a file on disk begins at the transaction's first read of that
 * file; on a server one snapshot serves every file of the database, from the transaction's first
 * read of any of them, so a commit to a second file after that read is not seen there, and a
 * write to that file gets FILE_LOCKED. On a server only a write on such a snapshot (after a read
 * of the database) and an EXCLUSIVE transaction hold a file's whole write lock: a transaction
 * whose first touch of the database is a write, and every write outside a transaction, hold a
 * share of it, so that such writers of one file go on side by side; the transaction's snapshot
 * then begins at that write, and its write of a record another client changed since gets
 * FILE_LOCKED. */
typedef enum dovek_transaction_mode_e {
  DOVEK_TRANSACTION_MODE_EXCLUSIVE = 0,
  DOVEK_TRANSACTION_MODE_CONCURRENT = 1
} dovek_transaction_mode;

/* ---- UnlockMode of RecordUnlock. */
typedef enum dovek_unlock_mode_e {
  DOVEK_UNLOCK_MODE_SINGLE = 0,   /* the single-record lock of the handle */
  DOVEK_UNLOCK_MODE_MULTIPLE = 1, /* every multiple-record lock of the handle */
  DOVEK_UNLOCK_MODE_ALL = 2       /* both */
} dovek_unlock_mode;

/* ---- VariableLengthRecordsMode. */
typedef enum dovek_variable_length_records_mode_e {
  DOVEK_VARIABLE_LENGTH_RECORDS_MODE_NO = 0,
  DOVEK_VARIABLE_LENGTH_RECORDS_MODE_YES = 1,
  DOVEK_VARIABLE_LENGTH_RECORDS_MODE_YES_WITH_TRUNCATION = 2
} dovek_variable_length_records_mode;

/* ---- VersionType reported by GetVersion. */
typedef enum dovek_version_type_e {
  DOVEK_VERSION_TYPE_NONE = 0,           /* nothing of this kind (the remote engine) */
  DOVEK_VERSION_TYPE_CLIENT_LIBRARY = 1, /* the flat interface library */
  DOVEK_VERSION_TYPE_EMBEDDED_ENGINE = 2, /* the engine inside the application's process */
  DOVEK_VERSION_TYPE_SERVER_ENGINE = 3    /* the server that keeps a remote file (PostgreSQL) */
} dovek_version_type;

/* ---- ACSMode: the alternate collating sequence of an index or filter. */
typedef enum dovek_acs_mode_e {
  DOVEK_ACS_MODE_NONE = 0,             /* byte order */
  DOVEK_ACS_MODE_CASE_INSENSITIVE = 1, /* ASCII letters compare without case */
  DOVEK_ACS_MODE_NAMED = 2,            /* a built-in sequence by name ("UPPER", "LOWER") */
  DOVEK_ACS_MODE_NUMBERED = 3,         /* a built-in sequence by number (1 UPPER, 2 LOWER) */
  DOVEK_ACS_MODE_USER_DEFINED = 4      /* a 256-byte table given by the application */
} dovek_acs_mode;


/* Engine timestamps: signed 64-bit microseconds since 0001-01-01T00:00:00 UTC (proleptic
 * Gregorian), so that 0 is the first instant of year 1. Valid timestamps run from 0 to
 * DOVEK_TIMESTAMP_MAXIMUM (the last microsecond of 9999-12-31). Conversions of values outside
 * that range (in either direction) return DOVEK_TIMESTAMP_INVALID; inside it they are exact
 * and round-trip. */
#define DOVEK_TIMESTAMP_UNIX_EPOCH INT64_C(62135596800000000)
#define DOVEK_TIMESTAMP_MAXIMUM INT64_C(315537897599999999)
#define DOVEK_TIMESTAMP_INVALID INT64_MIN

/* Limits of records and keys. */
#define DOVEK_MAXIMUM_RECORD_LENGTH 61440
#define DOVEK_MAXIMUM_KEY_LENGTH 255

/* ============================================================================================
 * Dovek: conversions of values to text and of timestamps. Every ...ToString returns a text the
 * engine owns, valid for the life of the process; an unknown value gives a text that says so,
 * never null.
 * ========================================================================================== */
DOVEKC_API const char* DovekACSModeToString(int32_t acs_mode);
DOVEKC_API const char* DovekDataTypeToString(int32_t data_type);
DOVEKC_API const char* DovekDuplicateModeToString(int32_t duplicate_mode);
DOVEKC_API const char* DovekFileVersionToString(int32_t file_version);
DOVEKC_API const char* DovekFreeSpaceThresholdToString(int32_t free_space_threshold);
DOVEKC_API const char* DovekIndexToString(int32_t index);
DOVEKC_API const char* DovekLockModeToString(int32_t lock_mode);
DOVEKC_API const char* DovekNullKeyModeToString(int32_t null_key_mode);
DOVEKC_API const char* DovekOwnerModeToString(int32_t owner_mode);
DOVEKC_API const char* DovekPageLockTypeToString(int32_t page_lock_type);
DOVEKC_API const char* DovekPageSizeToString(int32_t page_size);
DOVEKC_API const char* DovekRecordCompressionModeToString(int32_t record_compression_mode);
DOVEKC_API const char* DovekStatusCodeToString(int32_t status_code);
DOVEKC_API const char* DovekSystemDataModeToString(int32_t system_data_mode);
DOVEKC_API const char* DovekVariableLengthRecordsModeToString(int32_t variable_length_records_mode);
DOVEKC_API const char* DovekVersionTypeToString(int32_t version_type);
/* Engine timestamp to microseconds since 1970-01-01T00:00:00 UTC; out of range: DOVEK_TIMESTAMP_INVALID. */
DOVEKC_API int64_t DovekTimestampToUnixEpochMicroseconds(int64_t timestamp);
/* Microseconds since the Unix epoch to an engine timestamp; out of range: DOVEK_TIMESTAMP_INVALID. */
DOVEKC_API int64_t DovekUnixEpochMicrosecondsToTimestamp(int64_t microseconds);

/* ============================================================================================
 * DovekClient: one application connection to the engine. A client owns its transaction, its
 * record locks, its current directory and its open files; other clients do not see its
 * uncommitted writes. Statuses of every call are also recorded for GetLastStatusCode.
 * ========================================================================================== */
/* Make a client for a process and thread identifier; writes it to *client. 1015 if client is null. */
DOVEKC_API int32_t DovekClientAllocate(dovek_client* client, int32_t process_id, int32_t thread_id);
/* Reset the client (abort, unlock, close its files, end continuous operation) and release it;
 * a second Free gives INVALID_HANDLE and does nothing. */
DOVEKC_API int32_t DovekClientFree(dovek_client client);
/* Log in to a database URI "dovek://[user[:password]@][host]/path".
 * On this machine (host empty or localhost, no port): validates the URI and records the database
 * directory for the client; the password is checked against nothing. INVALID_URI, FILE_NOT_FOUND
 * when path is not an existing directory, INVALID_ARGUMENT for a null uri.
 * On another host: a PostgreSQL server, "dovek://[user[:password]@]host[:port]/database[/dir]"
 * (user, password, host and database percent-encoded as in libpq's URIs; a host that decodes to
 * an absolute path is the directory of the server's Unix socket, "[...]" an IPv6 address). Opens
 * the client's session with that database, within 5 seconds, and makes the database's catalog of
 * engine files when it has none; a second Login to the same server and database replaces the
 * session when it succeeds and keeps it when it fails (FILE_IN_USE, and nothing done, while the
 * client has a file of that database open). A lost session (the server stopped, restarted or
 * ended it) is not opened again by itself: every call that needs the server gives IO_ERROR,
 * TransactionEnd too (the server took the open transaction back whole, and its locks); the
 * client closes its files of that database (Close works) and logs in again. INVALID_URI; ACCESS_DENIED when the server refuses the login
 * (wrong or missing password, unknown role) or the role may not create the catalog;
 * FILE_NOT_FOUND for a database that does not exist; NOT_AN_ENGINE_FILE when the database holds
 * a schema "dovek" that is no catalog of this engine's version; IO_ERROR when the server cannot
 * be reached; FILE_LOCKED when another client's making of the catalog outlasts the bounded wait.
 * Either way the password is never stored, logged or echoed: every copy is wiped once the login
 * is done. */
DOVEKC_API int32_t DovekClientLogin(dovek_client client, const char* uri);
DOVEKC_API int32_t DovekClientLoginW(dovek_client client, const dovek_wchar* uri);
/* Log out of a database URI logged in before, user information ignored (NOT_LOGGED_IN otherwise);
 * for a server, ends the client's session there (FILE_IN_USE while the client has a file of that
 * database open). Free and Stop end every session of the client. */
DOVEKC_API int32_t DovekClientLogout(dovek_client client, const char* uri);
DOVEKC_API int32_t DovekClientLogoutW(dovek_client client, const dovek_wchar* uri);
/* Abort the client's transaction, release its locks, close its files, end continuous operation. */
DOVEKC_API int32_t DovekClientReset(dovek_client client);
/* Reset the client and stop its use of the engine: later calls other than Free and
 * GetLastStatusCode give INVALID_OPERATION. */
DOVEKC_API int32_t DovekClientStop(dovek_client client);
/* Status of the last call on this client. */
DOVEKC_API int32_t DovekClientGetLastStatusCode(dovek_client client);
/* The engine's identifier of this client (unique in the process, positive). */
DOVEKC_API int32_t DovekClientGetClientIdentifier(dovek_client client);
/* The identifier of the engine agent serving this client: the process identifier in an embedded engine. */
DOVEKC_API int32_t DovekClientGetServiceAgentIdentifier(dovek_client client);
/* Set the client's current directory (relative to the current one, or absolute; FILE_NOT_FOUND
 * when it is not an existing directory); relative file names resolve against it. Every client
 * starts in the process's current directory. A remote directory "dovek://host[:port]/database
 * [/dir]" (any user information left out, and a password with it) is a prefix of names in a
 * database the client is logged in to (NOT_LOGGED_IN otherwise); relative names, ".." included,
 * then stay inside that database, and an absolute local path leads back to this machine. */
DOVEKC_API int32_t DovekClientSetCurrentDirectory(dovek_client client, const char* directory);
DOVEKC_API int32_t DovekClientSetCurrentDirectoryW(dovek_client client, const dovek_wchar* directory);
/* Copy the current directory into buffer (size bytes, terminated). A drive other than
 * DEFAULT gives NOT_SUPPORTED on systems without drives. */
DOVEKC_API int32_t DovekClientGetCurrentDirectory(dovek_client client, int32_t disk_drive, char* buffer, int32_t size);
DOVEKC_API int32_t DovekClientGetCurrentDirectoryW(dovek_client client, int32_t disk_drive, dovek_wchar* buffer, int32_t size);
/* Begin continuous operation on a comma-separated list of file names: their engine files stay
 * unchanged on disk (safe to copy) while writes go on; writes are folded in at the end. A copy
 * of the file (without its "-wal" companion) taken meanwhile is the file as it was at the begin.
 * All or none of the list begins: FILE_NOT_FOUND, NOT_AN_ENGINE_FILE, INVALID_FILE_NAME (an empty
 * name), CONTINUOUS_OPERATION (already begun by this client), FILE_LOCKED (a transaction that has
 * written to the file stays open past the bounded wait). Delete, rename and overwrite of the
 * files give CONTINUOUS_OPERATION until every client that began it has ended it. A file on a
 * server gives NOT_SUPPORTED: it is no file that can be copied, and the server's own tools copy
 * its schema consistently while writes go on (pg_dump, base backups), without the engine. */
DOVEKC_API int32_t DovekClientContinuousOperationBegin(dovek_client client, const char* file_names);
DOVEKC_API int32_t DovekClientContinuousOperationBeginW(dovek_client client, const dovek_wchar* file_names);
/* End continuous operation on the listed files (or all of the client's when the list is empty
 * or null); CONTINUOUS_OPERATION for a name this client has not begun, and then nothing ends. */
DOVEKC_API int32_t DovekClientContinuousOperationEnd(dovek_client client, const char* file_names);
DOVEKC_API int32_t DovekClientContinuousOperationEndW(dovek_client client, const dovek_wchar* file_names);
/* Begin a transaction over every file the client uses (TRANSACTION_ACTIVE if one runs,
 * INVALID_ARGUMENT for an unknown transaction or lock mode). The lock mode is kept for the
 * transaction and reported by GetInformation's lock owner; record locks are taken by the reads
 * that ask for them, not by the transaction. */
DOVEKC_API int32_t DovekClientTransactionBegin(dovek_client client, int32_t transaction_mode, int32_t lock_mode);
/* Commit the transaction durably (NO_TRANSACTION if none runs). A transaction that wrote
 * several files is in all of them or, when this fails (DISK_FULL, IO_ERROR, FILE_LOCKED...), in
 * none: a failure changes no file, and a crash during the end is settled at the next open of
 * each file, or before the next write (or transaction) of a client that had it open already.
 * The record locks of the client end with the transaction (also with Abort).
 * A transaction over files on a server and files on local disk commits in two parts, the
 * server's first (one commit per database), then the local files' (as one): the server's
 * failures (a lost session: IO_ERROR; a conflict: FILE_LOCKED; a refused write) come first and
 * roll the local part back, so they leave the transaction in no file, and TransactionEnd gives
 * the server's status. Once the server has committed, the local part is all that can fail: a
 * failure there (DISK_FULL, IO_ERROR) is returned, and the transaction then stands in the
 * server's files and in none of the local ones; a crash between the two parts leaves the same
 * (the local files hold nothing of it at their next open). A session lost during the server's
 * commit itself gives IO_ERROR with the local part rolled back, while the server may have
 * committed or not: the client cannot learn which. Files of several databases commit one
 * database after another, in the order the transaction first used them: a failure rolls back
 * the databases not yet committed (and the local part) and leaves the earlier ones committed. */
DOVEKC_API int32_t DovekClientTransactionEnd(dovek_client client);
/* Roll back every write since the begin, on every file (NO_TRANSACTION if none runs). */
DOVEKC_API int32_t DovekClientTransactionAbort(dovek_client client);
/* Fill version with the engine's client and local versions; the remote one is the server's for a
 * file on a server (SERVER_ENGINE; 15 and 18 for PostgreSQL 15.18), else NONE, 0, 0; file may be null.
 * INVALID_HANDLE for a null version or a file that is not an open file of this client. */
DOVEKC_API int32_t DovekClientGetVersion(dovek_client client, dovek_version version, dovek_file file);
/* Create an engine file from file attributes and optional index attributes (null: no index).
 * INVALID_RECORD_LENGTH, INVALID_PAGE_SIZE, INVALID_ATTRIBUTE, INVALID_KEY_DEFINITION,
 * INVALID_DATA_TYPE for a definition refused; FILE_NOT_FOUND when the directory does not exist,
 * ACCESS_DENIED when it may not be written; see CreateMode. The file is built under a temporary
 * name and moved into place whole, so a refused or failed create leaves nothing behind. On a
 * server each create (an overwrite too) takes the next of the database's file numbers
 * 1..32767, and once the last is taken the smallest one a deleted file left: with 32767 files
 * in the database a create gives DISK_FULL, and the files made before go on working. */
DOVEKC_API int32_t DovekClientFileCreate(dovek_client client, dovek_file_attributes file_attributes,
                                         dovek_index_attributes index_attributes, const char* file_name,
                                         int32_t create_mode, int32_t location_mode);
DOVEKC_API int32_t DovekClientFileCreateW(dovek_client client, dovek_file_attributes file_attributes,
                                          dovek_index_attributes index_attributes, const dovek_wchar* file_name,
                                          int32_t create_mode, int32_t location_mode);
/* Open an engine file and write its new handle to *file (null on failure); owner_name may be
 * null. FILE_NOT_FOUND, NOT_AN_ENGINE_FILE (left untouched), FILE_IN_USE (exclusive opens),
 * WRONG_OWNER (see OwnerMode), ACCESS_DENIED for a writable open of a file the system lets us
 * only read. A client's handles on one file share one connection and see each other's writes.
 * FILE_LOCKED when a transaction over several files that wrote this file has not been decided
 * within the bounded wait: an open that may write the file settles it (takes back the part of a
 * transaction whose writer died before committing), an open that may only read gives
 * FILE_LOCKED rather than show that part, until a writer has opened or written the file. */
DOVEKC_API int32_t DovekClientFileOpen(dovek_client client, dovek_file* file, const char* file_name,
                                       const char* owner_name, int32_t open_mode, int32_t location_mode);
DOVEKC_API int32_t DovekClientFileOpenW(dovek_client client, dovek_file* file, const dovek_wchar* file_name,
                                        const char* owner_name, int32_t open_mode, int32_t location_mode);
/* Close a file of this client: its locks end, its handle becomes invalid (INVALID_HANDLE for a
 * handle of another client). Writes of an open transaction stay pending until it ends, and the
 * file stays in use (delete, rename, overwrite and index changes get FILE_IN_USE) until then.
 * A file is one file by every name that reaches it (symbolic links, hard links, ".." after a
 * link): locks, opens and the in-use checks know it by its device and inode. */
DOVEKC_API int32_t DovekClientFileClose(dovek_client client, dovek_file file);
/* Delete an engine file (FILE_IN_USE while any client has it open or an open transaction has
 * written to it, NOT_AN_ENGINE_FILE for any other file, which is left alone). */
DOVEKC_API int32_t DovekClientFileDelete(dovek_client client, const char* file_name);
DOVEKC_API int32_t DovekClientFileDeleteW(dovek_client client, const dovek_wchar* file_name);
/* Rename the engine file old_name (the existing name, first) to new_name (second); FILE_IN_USE
 * while open or written by an open transaction, FILE_ALREADY_EXISTS when new_name exists (nothing is ever replaced). */
DOVEKC_API int32_t DovekClientFileRename(dovek_client client, const char* old_name, const char* new_name);
DOVEKC_API int32_t DovekClientFileRenameW(dovek_client client, const dovek_wchar* old_name, const dovek_wchar* new_name);
/* Check the engine file's integrity on a read-only connection of its own (committed data only;
 * the file is never changed, and may be open meanwhile): the engine marks, the storage's own
 * check, the stored definition, every record's length and index keys against its bytes, and the
 * duplicate rules of each index. 0 when all hold; FILE_DAMAGED with one line per finding in
 * report; FILE_NOT_FOUND, NOT_AN_ENGINE_FILE, ACCESS_DENIED or IO_ERROR when the file cannot be
 * checked. report (size bytes, terminated; may be null with size 0) gets the findings or
 * "ok: N records, M indexes", each line ending in a line feed; a report that does not fit
 * gives DATA_BUFFER_TOO_SHORT only when the check itself passed. On a server the check runs
 * through the client's session there (NOT_LOGGED_IN without one) in one read-only snapshot: the
 * catalog row, the file's tables, the server's own check of its btrees (amcheck, where the
 * database has it and the role may run it; else a line after "ok" says it was not run), the
 * definition with each index's column, btree and unique index, then every record as on disk;
 * TRANSACTION_ACTIVE while the client's own transaction is open in that database (its
 * uncommitted writes would be seen). An engine function for applications and tools; the class
 * library has no member for it. */
DOVEKC_API int32_t DovekClientFileCheckIntegrity(dovek_client client, const char* file_name, char* report, int32_t size);
/* List the engine files directly in a directory (resolved as SetCurrentDirectory resolves it; a
 * server's directory needs the client's session there, NOT_LOGGED_IN otherwise): their names,
 * without the directory, in byte order, each ending in a line feed, into buffer (size bytes,
 * terminated). On this machine a file counts when it opens as an engine file (others and
 * subdirectories are left out); on a server every name of the database's catalog under the
 * directory with no further "/". INVALID_ARGUMENT for a null directory or buffer or a size below
 * 1, FILE_NOT_FOUND for a local directory that does not exist, ACCESS_DENIED when it cannot be
 * read, IO_ERROR, DATA_BUFFER_TOO_SHORT with the whole names that fit. */
DOVEKC_API int32_t DovekClientFileList(dovek_client client, const char* directory, char* buffer, int32_t size);

/* ============================================================================================
 * DovekFile: one open engine file. Each handle has its own current record (cursor) and current
 * index. Length results record their status for DovekFileGetLastStatusCode.
 *
 * Order along an index is key order, and duplicates come in the order they were created; along
 * DOVEK_INDEX_NONE (-1) it is cursor position order. A handle's place is (key, cursor position):
 * Next and Previous move strictly past it, so records created or deleted meanwhile are never
 * skipped or repeated, and they see the writes of every handle and client made meanwhile. On a
 * file on a server, outside a transaction, they serve records read ahead in batches, one round
 * trip each: the writes of clients of this process are seen at the next call as on local files
 * (a transaction's once it ends), while a commit by a client of another process or machine is
 * seen from the next batch on (a record read ahead before it may come as it was). The
 * record found by a positioning call becomes current and its index the current index; a failed
 * call (no record, a lock conflict, a bad argument) leaves the handle where it was.
 *
 * Reads deliver into buffer at most size bytes: the whole record, or its first size bytes with
 * DATA_BUFFER_TOO_SHORT (22); either way the handle is positioned. Common statuses of reads:
 * INVALID_INDEX (6) for an index the file does not have; INVALID_ARGUMENT (1015) for a negative
 * size, a null buffer with a size, an unknown lock mode; END_OF_FILE (9) past the first or last
 * record (or in an empty file); KEY_VALUE_NOT_FOUND (4) when no record satisfies a lookup;
 * RECORD_LOCKED (28) when a lock mode asks for a record another client has locked. A read
 * without a lock never conflicts with another client's lock; it ends the handle's single lock
 * when it moves to another record (reading the locked record again keeps the lock).
 * Writes: FILE_READ_ONLY (18), FILE_LOCKED (29), RECORD_LOCKED for a record another client has
 * locked, NO_CURRENT_RECORD (8) without a current record, INVALID_OPERATION (1) once another
 * process has changed the file's indexes since this handle's file was opened (open it again);
 * a write that fails changes nothing.
 * ========================================================================================== */
/* Create a record from record[0..length), length from the fixed record length up to
 * DOVEK_MAXIMUM_RECORD_LENGTH (INVALID_RECORD_LENGTH, 21, else; VARIABLE_PART_NOT_ALLOWED, 34,
 * beyond the fixed part of a file without variable-length records). An AUTOINCREMENT field that
 * holds 0 gets one more than the greatest value the field ever had in the file, written back
 * into record once the record is made. DUPLICATE_KEY_VALUE (5) where an index forbids the key's
 * duplicate. The new record becomes current along the current index. */
DOVEKC_API int32_t DovekFileRecordCreate(dovek_file file, void* record, int32_t length);
/* Replace the current record by data (lengths as for Create): KEY_NOT_MODIFIABLE (10) when a key
 * of an index that is not modifiable would change, DUPLICATE_KEY_VALUE (5). The record keeps its
 * cursor position and stays current; its place moves to its new key. */
DOVEKC_API int32_t DovekFileRecordUpdate(dovek_file file, const void* data, int32_t length);
/* Delete the current record; the handle then has no current record but keeps its place, so Next
 * and Previous go on from where the record was. */
DOVEKC_API int32_t DovekFileRecordDelete(dovek_file file);
/* Chunks. Each handle has a chunk offset: where its last chunk call on the current record ended
 * (behind the bytes read or written, at the cut of a truncate, at the end after an append); 0
 * after any positioning. Offset -1 means that chunk offset. Writes check keys like Update.
 * Append data to the end of the current record (length 0 succeeds and writes nothing); records
 * may grow past DOVEK_MAXIMUM_RECORD_LENGTH this way where variable-length records are allowed. */
DOVEKC_API int32_t DovekFileRecordAppendChunk(dovek_file file, const void* data, int32_t length);
/* Overwrite the current record from offset (-1: the chunk offset); may extend it. An offset past
 * the record's end is CHUNK_OUT_OF_RANGE (33); extending a file without variable-length records
 * is VARIABLE_PART_NOT_ALLOWED (34). */
DOVEKC_API int32_t DovekFileRecordUpdateChunk(dovek_file file, int32_t offset, const void* data, int32_t length);
/* Cut the current record at offset (-1: the chunk offset): INVALID_RECORD_LENGTH (21) below the
 * fixed record length, CHUNK_OUT_OF_RANGE (33) past the record's end. */
DOVEKC_API int32_t DovekFileRecordTruncate(dovek_file file, int32_t offset);
/* Release record locks of this handle by unlock mode. */
DOVEKC_API int32_t DovekFileRecordUnlock(dovek_file file, int32_t unlock_mode);
/* Release this handle's multiple-record lock on the record at a cursor position. */
DOVEKC_API int32_t DovekFileUnlockCursorPosition(dovek_file file, int64_t cursor_position);
/* Position on the record whose key satisfies "record key OP key" along index and read it: the
 * first such record for EQUAL, GREATER, GREATER_OR_EQUAL, the last for LESS, LESS_OR_EQUAL
 * (NOT_EQUAL and others: INVALID_COMPARISON, 42). key_length must be the index's key length
 * (INVALID_KEY_LENGTH, 27); along DOVEK_INDEX_NONE the key is a cursor position, 8 bytes
 * little-endian. A GREATER or GREATER_OR_EQUAL lookup without a lock into a buffer of at most
 * 4096 bytes on a local file reads the next record too, in the same statement, so that a
 * RetrieveNext right after it is answered from memory. */
DOVEKC_API int32_t DovekFileRecordRetrieve(dovek_file file, int32_t comparison, int32_t index, const void* key,
                                           int32_t key_length, void* buffer, int32_t size, int32_t lock_mode);
/* Read the first record along index (DOVEK_INDEX_NONE: physical order). */
DOVEKC_API int32_t DovekFileRecordRetrieveFirst(dovek_file file, int32_t index, void* buffer, int32_t size, int32_t lock_mode);
/* Read the last record along index. */
DOVEKC_API int32_t DovekFileRecordRetrieveLast(dovek_file file, int32_t index, void* buffer, int32_t size, int32_t lock_mode);
/* Read the record after the current one along the current index (END_OF_FILE at the end). */
DOVEKC_API int32_t DovekFileRecordRetrieveNext(dovek_file file, void* buffer, int32_t size, int32_t lock_mode);
/* Read the record before the current one along the current index (END_OF_FILE at the start). */
DOVEKC_API int32_t DovekFileRecordRetrievePrevious(dovek_file file, void* buffer, int32_t size, int32_t lock_mode);
/* Read the record at a cursor position (KEY_VALUE_NOT_FOUND when there is none) and make index
 * the current index: Next and Previous then go on along index from that record. A record whose
 * key is null in index is current but has no place along it (Next: NO_CURRENT_RECORD). */
DOVEKC_API int32_t DovekFileRecordRetrieveByCursorPosition(dovek_file file, int32_t index, int64_t cursor_position,
                                                           void* buffer, int32_t size, int32_t lock_mode);
/* Read the record at numerator/denominator of the way along index: of n records, the one of rank
 * floor(numerator * n / denominator), 0 the first and denominator/denominator the last.
 * INVALID_ARGUMENT for a denominator below 1 or a numerator outside 0..denominator. */
DOVEKC_API int32_t DovekFileRecordRetrieveByFraction(dovek_file file, int32_t index, int32_t numerator,
                                                     int32_t denominator, void* buffer, int32_t size, int32_t lock_mode);
/* Read the record at percentage (0..10000, hundredths of a percent) of the way along index. */
DOVEKC_API int32_t DovekFileRecordRetrieveByPercentage(dovek_file file, int32_t index, int32_t percentage,
                                                       void* buffer, int32_t size, int32_t lock_mode);
/* Read length bytes of the current record from offset (-1: the chunk offset), served from the
 * record as the handle last read or wrote it: changes committed since through other handles or
 * clients (an update, a delete) do not show, so the chunks belong to the version the positioning
 * read delivered; the next positioning read sees the record as it is then. After a key-only
 * positioning the first chunk read reads the record and later ones are served from it. A chunk
 * that runs past the record's end delivers the bytes there are, with CHUNK_OUT_OF_RANGE (33); an
 * offset past the end delivers nothing, with 33. Returns the bytes delivered. */
DOVEKC_API int32_t DovekFileRecordRetrieveChunk(dovek_file file, int32_t offset, int32_t length, void* buffer,
                                                int32_t size, int32_t lock_mode);
/* Key-only forms: position like the record forms (the record found is current for writes and
 * chunks) and copy its key into buffer: the segments' bytes in segment order, or, along
 * DOVEK_INDEX_NONE, the cursor position as 8 bytes little-endian. Along an index of integer,
 * date, time, timestamp, binary and plain string segments they read the index alone, not the
 * record; along others the record gives its key's bytes as stored. They return
 * a status (22 when the key does not fit; its first size bytes are delivered).
 * Position on a key along index (comparisons and key as for RecordRetrieve). */
DOVEKC_API int32_t DovekFileKeyRetrieve(dovek_file file, int32_t comparison, int32_t index, const void* key,
                                        int32_t key_length);
/* Position on the first key along index and copy it into buffer. */
DOVEKC_API int32_t DovekFileKeyRetrieveFirst(dovek_file file, int32_t index, void* buffer, int32_t size);
/* Position on the last key along index and copy it into buffer. */
DOVEKC_API int32_t DovekFileKeyRetrieveLast(dovek_file file, int32_t index, void* buffer, int32_t size);
/* Move to the next key along the current index and copy it into buffer. */
DOVEKC_API int32_t DovekFileKeyRetrieveNext(dovek_file file, void* buffer, int32_t size);
/* Move to the previous key along the current index and copy it into buffer. */
DOVEKC_API int32_t DovekFileKeyRetrievePrevious(dovek_file file, void* buffer, int32_t size);
/* Cursor position of the current record: stable for the record's life, never given to another
 * record of the file; 0 with NO_CURRENT_RECORD when the handle has none. New records get growing
 * positions; on a server they grow in the order creates ask for them, which with several
 * creators at once is not always the order of their commits, and a create rolled back leaves
 * its position unused. */
DOVEKC_API int64_t DovekFileGetCursorPosition(dovek_file file);
/* The file's change counter into *counter: a number that every write of the file's records
 * (create, update, delete, chunk writes, bulk creation; through any handle, client or process)
 * advances inside the write's own transaction, so it is back where it was when the write is
 * rolled back. Equal readings mean that no record was written between them. Inside a client
 * transaction the reading joins it as a record read does; outside one it is the committed
 * counter, read in a read transaction of its own (which first settles a commit over several
 * files that a failed client left undecided) and answered again from memory, without a read,
 * while no connection of any process has committed to the file since. INVALID_ARGUMENT
 * (1015): null counter; NOT_SUPPORTED (32): a file made before files kept the counter;
 * FILE_DAMAGED: the counter's rows are missing; INVALID_HANDLE: not an open file. */
DOVEKC_API int32_t DovekFileGetChangeCounter(dovek_file file, int64_t* counter);
/* Marks the file as one whose contents the application can build again from other files (an
 * index kept beside the data it indexes), or (0) as an ordinary file again; for every handle of
 * this client on the file. In a client transaction that also writes other files on local disk,
 * a rebuildable file's part commits after theirs and outside their all-or-nothing commit: only
 * once they have committed, in the file's own commit mode (the accelerated mode does not wait
 * for the disk), and it is rolled back when they fail. So the transaction waits for the disk
 * once fewer, and a crash or a failure between the commits leaves the others' part without
 * the rebuildable file's: the file then holds the state before the transaction, whole, and the
 * application must be able to tell (a change counter of the other file recorded in it) and
 * build it again. A failure of its commit after the others' is not reported: TransactionEnd
 * gives the outcome of the transaction's other files. Files on a server commit with the rest of
 * their database's transaction, atomically, whatever this says. TRANSACTION_ACTIVE (19): a
 * change while the client's transaction has used the file already; INVALID_HANDLE: not an open
 * file. */
DOVEKC_API int32_t DovekFileSetRebuildable(dovek_file file, int32_t rebuildable);
/* Place of a record as numerator of denominator: by key along index (cursor_position unused), or,
 * with index DOVEK_INDEX_NONE, a null key and length 0, by cursor position in physical order
 * (KEY_VALUE_NOT_FOUND when no record is there). Of n records, rank r gives ceil(r * denominator
 * / n), which ByFraction leads back to the same record whenever denominator >= n; a key after
 * every record gives denominator. 0 with a status on failure (END_OF_FILE for no records). */
DOVEKC_API int32_t DovekFileGetNumerator(dovek_file file, int32_t index, const void* key, int32_t key_length,
                                         int64_t cursor_position, int32_t denominator);
/* The same place in hundredths of a percent (0..10000). */
DOVEKC_API int32_t DovekFileGetPercentage(dovek_file file, int32_t index, const void* key, int32_t key_length,
                                          int64_t cursor_position);
/* Add an index described by index attributes (number: the attributes' or the lowest free one)
 * and build it over the records. A duplicate the index forbids gives DUPLICATE_KEY_VALUE and
 * leaves the file as it was (GetInformation names the conflict). INDEX_ALREADY_EXISTS (35) for a
 * number in use; TRANSACTION_ACTIVE (19) inside a transaction; FILE_IN_USE (17) while another
 * client has the file open; INVALID_OPERATION (1) on a key-only file, which keeps its one index;
 * the definition statuses of FileCreate. */
DOVEKC_API int32_t DovekFileIndexCreate(dovek_file file, dovek_index_attributes index_attributes);
/* Drop an index (INVALID_INDEX if there is none); the records and the numbers of the other
 * indexes stay. Refused like IndexCreate inside a transaction or while others have the file open. */
DOVEKC_API int32_t DovekFileIndexDrop(dovek_file file, int32_t index);
/* Fill information with the file's definition, state, indexes, activity and lock owner. */
DOVEKC_API int32_t DovekFileGetInformation(dovek_file file, dovek_file_information information);
/* Create the payload's records in order, as RecordCreate would, and stop at the first that fails:
 * its status is returned, the records made before it are kept (inside a transaction, until the
 * transaction ends or is aborted), and result reports how many were made and the cursor position
 * of each. The last record made becomes current. Null or wrong handles: INVALID_HANDLE, with
 * result (when it is a live handle) emptied. */
DOVEKC_API int32_t DovekFileBulkCreate(dovek_file file, dovek_bulk_create_payload payload, dovek_bulk_create_result result);
/* Bulk retrieval: walk from the handle's place along the current index (NO_CURRENT_RECORD when it
 * has none), starting with the current record itself when SetSkipCurrentRecord(0). Each record
 * is tested against the filters (INVALID_FILTER, 37, for a filter outside the fixed part, a
 * constant of another length than its field, a connector other than AND/OR between filters or
 * other than NONE after the last); a match delivers its fields joined (each cut at the record's
 * end) or the whole record, and takes the lock of lock_mode. The walk ends with 0 when result
 * holds the maximum record count, REJECT_LIMIT_REACHED (36) at the maximum reject count,
 * END_OF_FILE (9) at the end, RECORD_LOCKED at a record another client has locked; what was
 * found stays in result in every case, and the last record examined becomes current. A call
 * that fails before its walk begins leaves result empty (null or wrong handles:
 * INVALID_HANDLE). Walk forward. */
DOVEKC_API int32_t DovekFileBulkRetrieveNext(dovek_file file, dovek_bulk_retrieve_attributes attributes,
                                             dovek_bulk_retrieve_result result, int32_t lock_mode);
/* The visitor of DovekFileBulkVisitNext: one record, its length and cursor position. The bytes
 * are the record as the file holds it and stay valid only until the visitor returns. It returns
 * nonzero to go on, 0 to stop the walk at this record. It must call no function of this engine
 * (the walk is still running). */
typedef int32_t (*dovek_record_visitor)(void* context, const void* record, int32_t length,
                                        int64_t cursor_position);
/* The walk of BulkRetrieveNext, with the same attributes, statuses, locks and current record, but
 * each matching record is handed to visitor where it lies (in the page read from disk, or in what
 * a server sent) instead of being copied into a result: nothing is copied and nothing is kept.
 * The walk also ends with 0 when the visitor returns 0; the record it stopped at counts as
 * delivered and becomes current. The attributes must add no field (INVALID_ATTRIBUTE, 26), since
 * the whole record is handed over; null or wrong attributes: INVALID_HANDLE; a null visitor:
 * INVALID_ARGUMENT (1015). Memory does not grow with the number of records walked. */
DOVEKC_API int32_t DovekFileBulkVisitNext(dovek_file file, dovek_bulk_retrieve_attributes attributes,
                                          dovek_record_visitor visitor, void* context, int32_t lock_mode);
/* The same walk backward. */
DOVEKC_API int32_t DovekFileBulkRetrievePrevious(dovek_file file, dovek_bulk_retrieve_attributes attributes,
                                                 dovek_bulk_retrieve_result result, int32_t lock_mode);
/* Set or change the file's owner name: current_owner is the name it has now (null or "" when it
 * has none), new_owner the name it gets (null or "" to remove it with OWNER_MODE_NONE);
 * long_name allows names of up to 24 bytes instead of 8. Only a salted hash is stored. */
DOVEKC_API int32_t DovekFileSetOwner(dovek_file file, int32_t owner_mode, const char* current_owner,
                                     const char* new_owner, int32_t long_name);
/* Status of the last call on this file handle. */
DOVEKC_API int32_t DovekFileGetLastStatusCode(dovek_file file);

/* ============================================================================================
 * DovekFileAttributes: the definition of a new file. Setters check ranges (INVALID_ATTRIBUTE,
 * INVALID_PAGE_SIZE, INVALID_RECORD_LENGTH); FileCreate checks the whole.
 * ========================================================================================== */
DOVEKC_API int32_t DovekFileAttributesAllocate(dovek_file_attributes* attributes);
DOVEKC_API int32_t DovekFileAttributesFree(dovek_file_attributes attributes);
/* Balanced indexes (stored and reported). */
DOVEKC_API int32_t DovekFileAttributesSetBalancedIndexes(dovek_file_attributes attributes, int32_t balanced);
/* File format version (DEFAULT or 1.0). */
DOVEKC_API int32_t DovekFileAttributesSetFileVersion(dovek_file_attributes attributes, int32_t file_version);
/* Length of the fixed part of every record, 1..61440 (default 0: must be set). */
DOVEKC_API int32_t DovekFileAttributesSetFixedRecordLength(dovek_file_attributes attributes, int32_t record_length);
/* Free space threshold (stored and reported). */
DOVEKC_API int32_t DovekFileAttributesSetFreeSpaceThreshold(dovek_file_attributes attributes, int32_t threshold);
/* Key-only file: records are their keys; needs exactly one index (stored, checked at create). */
DOVEKC_API int32_t DovekFileAttributesSetKeyOnly(dovek_file_attributes attributes, int32_t key_only);
/* Page size of the storage; page_compression asks for compressed pages (stored and reported). */
DOVEKC_API int32_t DovekFileAttributesSetPageSize(dovek_file_attributes attributes, int32_t page_size, int32_t page_compression);
/* Pages to allocate at create, 0..65535 (the file is grown to that size). */
DOVEKC_API int32_t DovekFileAttributesSetPreallocatedPageCount(dovek_file_attributes attributes, int32_t page_count);
/* Record compression (stored and reported). */
DOVEKC_API int32_t DovekFileAttributesSetRecordCompressionMode(dovek_file_attributes attributes, int32_t mode);
/* Duplicate pointers reserved for later indexes, 0..119 (stored and reported). */
DOVEKC_API int32_t DovekFileAttributesSetReservedDuplicatePointerCount(dovek_file_attributes attributes, int32_t pointer_count);
/* System data mode (stored and reported). */
DOVEKC_API int32_t DovekFileAttributesSetSystemDataMode(dovek_file_attributes attributes, int32_t mode);
/* Whether records may extend beyond the fixed part. */
DOVEKC_API int32_t DovekFileAttributesSetVariableLengthRecordsMode(dovek_file_attributes attributes, int32_t mode);

/* ============================================================================================
 * DovekIndexAttributes: one index. Key segments are copied when added, in the order of the calls.
 * ========================================================================================== */
DOVEKC_API int32_t DovekIndexAttributesAllocate(dovek_index_attributes* attributes);
DOVEKC_API int32_t DovekIndexAttributesFree(dovek_index_attributes attributes);
/* Append a copy of the key segment's definition. */
DOVEKC_API int32_t DovekIndexAttributesAddKeySegment(dovek_index_attributes attributes, dovek_key_segment key_segment);
/* Collating sequence of the index's string segments. */
DOVEKC_API int32_t DovekIndexAttributesSetACSMode(dovek_index_attributes attributes, int32_t acs_mode);
/* Built-in collating sequence by name ("UPPER", "LOWER"); sets the mode NAMED. */
DOVEKC_API int32_t DovekIndexAttributesSetACSName(dovek_index_attributes attributes, const char* name);
/* Built-in collating sequence by number (1 UPPER, 2 LOWER); sets the mode NUMBERED. */
DOVEKC_API int32_t DovekIndexAttributesSetACSNumber(dovek_index_attributes attributes, int32_t number);
/* User-defined collating sequence: a name, a table of length bytes (256) mapping each byte; sets USER_DEFINED. */
DOVEKC_API int32_t DovekIndexAttributesSetACSUserDefined(dovek_index_attributes attributes, const char* name,
                                                         const char* table, int32_t length);
/* Whether the index allows duplicate keys (default NOT_ALLOWED). */
DOVEKC_API int32_t DovekIndexAttributesSetDuplicateMode(dovek_index_attributes attributes, int32_t duplicate_mode);
/* Number of the index (default: the lowest number free in the file). */
DOVEKC_API int32_t DovekIndexAttributesSetIndex(dovek_index_attributes attributes, int32_t index);
/* Whether updates may change the key (default 1). */
DOVEKC_API int32_t DovekIndexAttributesSetModifiable(dovek_index_attributes attributes, int32_t modifiable);

/* ============================================================================================
 * DovekKeySegment: a segment definition, or the description of an existing segment after
 * DovekFileInformationGetKeySegment. Getters record their status.
 * ========================================================================================== */
DOVEKC_API int32_t DovekKeySegmentAllocate(dovek_key_segment* key_segment);
DOVEKC_API int32_t DovekKeySegmentFree(dovek_key_segment key_segment);
/* Field of the segment: offset and length in the record's fixed part, data type. */
DOVEKC_API int32_t DovekKeySegmentSetField(dovek_key_segment key_segment, int32_t offset, int32_t length, int32_t data_type);
/* Sort this segment in descending order. */
DOVEKC_API int32_t DovekKeySegmentSetDescendingSortOrder(dovek_key_segment key_segment, int32_t descending);
/* Which records the index leaves out as null keys. */
DOVEKC_API int32_t DovekKeySegmentSetNullKeyMode(dovek_key_segment key_segment, int32_t null_key_mode);
/* The byte value (0..255) that makes a segment null. */
DOVEKC_API int32_t DovekKeySegmentSetNullValue(dovek_key_segment key_segment, int32_t null_value);
DOVEKC_API int32_t DovekKeySegmentGetOffset(dovek_key_segment key_segment);
DOVEKC_API int32_t DovekKeySegmentGetLength(dovek_key_segment key_segment);
DOVEKC_API int32_t DovekKeySegmentGetDataType(dovek_key_segment key_segment);
DOVEKC_API int32_t DovekKeySegmentGetDescendingSortOrder(dovek_key_segment key_segment);
DOVEKC_API int32_t DovekKeySegmentGetNullKeyMode(dovek_key_segment key_segment);
DOVEKC_API int32_t DovekKeySegmentGetNullValue(dovek_key_segment key_segment);
/* Index the described segment belongs to (DOVEK_INDEX_NONE for a definition not yet used). */
DOVEKC_API int32_t DovekKeySegmentGetIndex(dovek_key_segment key_segment);
DOVEKC_API int32_t DovekKeySegmentGetDuplicateMode(dovek_key_segment key_segment);
DOVEKC_API int32_t DovekKeySegmentGetModifiable(dovek_key_segment key_segment);
DOVEKC_API int32_t DovekKeySegmentGetACSMode(dovek_key_segment key_segment);
DOVEKC_API int32_t DovekKeySegmentGetACSNumber(dovek_key_segment key_segment);
/* 1 when another segment of the same index follows this one. */
DOVEKC_API int32_t DovekKeySegmentGetKeyContinues(dovek_key_segment key_segment);
/* Number of distinct key values of the index up to and including this segment; for a segment
 * that DovekFileInformationGetKeySegment described, counted from the file when asked (see
 * DovekFileInformation). */
DOVEKC_API int64_t DovekKeySegmentGetUniqueValueCount(dovek_key_segment key_segment);
DOVEKC_API int32_t DovekKeySegmentGetLastStatusCode(dovek_key_segment key_segment);

/* ============================================================================================
 * DovekFilter: one condition of a bulk retrieval. A field (offset, length, data type) of the
 * record is compared with a constant or with another field of the same record (whose offset
 * SetComparisonField gives), by the key comparisons.
 * ========================================================================================== */
DOVEKC_API int32_t DovekFilterAllocate(dovek_filter* filter);
DOVEKC_API int32_t DovekFilterFree(dovek_filter filter);
DOVEKC_API int32_t DovekFilterSetField(dovek_filter filter, int32_t offset, int32_t length, int32_t data_type);
DOVEKC_API int32_t DovekFilterSetComparison(dovek_filter filter, int32_t comparison);
/* Compare with this constant (length must equal the field's length at retrieval). */
DOVEKC_API int32_t DovekFilterSetComparisonConstant(dovek_filter filter, const void* data, int32_t length);
/* Compare with the field at this offset of the same record (same length and type). */
DOVEKC_API int32_t DovekFilterSetComparisonField(dovek_filter filter, int32_t offset);
DOVEKC_API int32_t DovekFilterSetConnector(dovek_filter filter, int32_t connector);
/* The filter's collating sequence; NUMBERED is refused with INVALID_ATTRIBUTE (a filter has no
 * sequence number to go with it): use NAMED or USER_DEFINED instead. */
DOVEKC_API int32_t DovekFilterSetACSMode(dovek_filter filter, int32_t acs_mode);
/* Built-in collating sequence by name ("UPPER", "LOWER"). */
DOVEKC_API int32_t DovekFilterSetACSName(dovek_filter filter, const char* name);
/* User-defined collating sequence: a text of 256 bytes, the image of each byte value. */
DOVEKC_API int32_t DovekFilterSetACSUserDefined(dovek_filter filter, const char* table);
/* Code page for pattern comparisons: only "UTF-8" (and "" for it) is known. */
DOVEKC_API int32_t DovekFilterSetLikeCodePageName(dovek_filter filter, const char* code_page_name);

/* ============================================================================================
 * DovekBulkRetrieveAttributes: what a bulk retrieval delivers. Filters are copied when added.
 * ========================================================================================== */
DOVEKC_API int32_t DovekBulkRetrieveAttributesAllocate(dovek_bulk_retrieve_attributes* attributes);
DOVEKC_API int32_t DovekBulkRetrieveAttributesFree(dovek_bulk_retrieve_attributes attributes);
/* Deliver this field of each matching record (none added: the whole record). */
DOVEKC_API int32_t DovekBulkRetrieveAttributesAddField(dovek_bulk_retrieve_attributes attributes, int32_t offset, int32_t length);
DOVEKC_API int32_t DovekBulkRetrieveAttributesAddFilter(dovek_bulk_retrieve_attributes attributes, dovek_filter filter);
/* Most records one call delivers (default 100, at least 1). */
DOVEKC_API int32_t DovekBulkRetrieveAttributesSetMaximumRecordCount(dovek_bulk_retrieve_attributes attributes, int32_t count);
/* Most non-matching records one call examines before it stops (default 0: no limit). */
DOVEKC_API int32_t DovekBulkRetrieveAttributesSetMaximumRejectCount(dovek_bulk_retrieve_attributes attributes, int32_t count);
/* Whether the current record is skipped (1, the default) or is the first candidate (0). */
DOVEKC_API int32_t DovekBulkRetrieveAttributesSetSkipCurrentRecord(dovek_bulk_retrieve_attributes attributes, int32_t skip);

/* ============================================================================================
 * DovekBulkCreatePayload: records of a bulk creation, copied when added.
 * ========================================================================================== */
DOVEKC_API int32_t DovekBulkCreatePayloadAllocate(dovek_bulk_create_payload* payload);
DOVEKC_API int32_t DovekBulkCreatePayloadFree(dovek_bulk_create_payload payload);
DOVEKC_API int32_t DovekBulkCreatePayloadAddRecord(dovek_bulk_create_payload payload, const void* data, int32_t length);

/* ============================================================================================
 * DovekBulkCreateResult and DovekBulkRetrieveResult. Record numbers start at 0.
 * ========================================================================================== */
DOVEKC_API int32_t DovekBulkCreateResultAllocate(dovek_bulk_create_result* result);
DOVEKC_API int32_t DovekBulkCreateResultFree(dovek_bulk_create_result result);
/* Number of records the last bulk creation made. */
DOVEKC_API int32_t DovekBulkCreateResultGetRecordCount(dovek_bulk_create_result result);
/* Cursor position of record number (0-based); 0 with INVALID_ARGUMENT out of range. */
DOVEKC_API int64_t DovekBulkCreateResultGetRecordCursorPosition(dovek_bulk_create_result result, int32_t record_number);
DOVEKC_API int32_t DovekBulkCreateResultGetLastStatusCode(dovek_bulk_create_result result);

DOVEKC_API int32_t DovekBulkRetrieveResultAllocate(dovek_bulk_retrieve_result* result);
DOVEKC_API int32_t DovekBulkRetrieveResultFree(dovek_bulk_retrieve_result result);
/* Number of records the last bulk retrieval delivered. */
DOVEKC_API int32_t DovekBulkRetrieveResultGetRecordCount(dovek_bulk_retrieve_result result);
/* Length of delivered record number (its fields joined, or the whole record). */
DOVEKC_API int32_t DovekBulkRetrieveResultGetRecordLength(dovek_bulk_retrieve_result result, int32_t record_number);
/* Copy delivered record number into buffer; returns the bytes written. */
DOVEKC_API int32_t DovekBulkRetrieveResultGetRecord(dovek_bulk_retrieve_result result, int32_t record_number,
                                                    void* buffer, int32_t size);
/* Cursor position of delivered record number. */
DOVEKC_API int64_t DovekBulkRetrieveResultGetRecordCursorPosition(dovek_bulk_retrieve_result result, int32_t record_number);
DOVEKC_API int32_t DovekBulkRetrieveResultGetLastStatusCode(dovek_bulk_retrieve_result result);

/* ============================================================================================
 * DovekVersion: filled by DovekClientGetVersion.
 * ========================================================================================== */
DOVEKC_API int32_t DovekVersionAllocate(dovek_version* version);
DOVEKC_API int32_t DovekVersionFree(dovek_version version);
DOVEKC_API int32_t DovekVersionGetClientVersionNumber(dovek_version version);
DOVEKC_API int32_t DovekVersionGetClientRevisionNumber(dovek_version version);
DOVEKC_API int32_t DovekVersionGetClientVersionType(dovek_version version);
DOVEKC_API int32_t DovekVersionGetLocalVersionNumber(dovek_version version);
DOVEKC_API int32_t DovekVersionGetLocalRevisionNumber(dovek_version version);
DOVEKC_API int32_t DovekVersionGetLocalVersionType(dovek_version version);
DOVEKC_API int32_t DovekVersionGetRemoteVersionNumber(dovek_version version);
DOVEKC_API int32_t DovekVersionGetRemoteRevisionNumber(dovek_version version);
DOVEKC_API int32_t DovekVersionGetRemoteVersionType(dovek_version version);
DOVEKC_API int32_t DovekVersionGetLastStatusCode(dovek_version version);

/* ============================================================================================
 * DovekFileInformation: a picture of one open file taken by DovekFileGetInformation; getters
 * read that picture (INVALID_OPERATION before the first fill). Yes-or-no values are 1 or 0.
 * The counts (GetRecordCount, and DovekKeySegmentGetUniqueValueCount of a segment that
 * GetKeySegment described) are read from the file when asked, not when the picture is taken,
 * since each walks the whole file: they count through the file handle of the picture, as its
 * client sees the file at that moment, and answer 0 with FILE_NOT_OPEN once that handle is
 * closed (INVALID_INDEX for an index dropped since).
 * Things the embedded engine does not have (gateway, referential integrity, segment files,
 * security families, permissions, system index) answer 0, and their name getters deliver an
 * empty text, each with status 0. The lock owner is the client that made this handle's last
 * operation fail with RECORD_LOCKED or FILE_LOCKED; with no such conflict its getters answer 0.
 * An owner in another process answers SameProcess 0 and, for a record lock, its client and
 * service agent identifiers, lock mode, index and transaction time as far as its NAME-lock
 * tells them (0 where it cannot); for a write lock, the client whose open transaction holds it
 * (a single write outside a transaction holds it too briefly to be named: all 0).
 * Name getters copy a zero-terminated text into buffer (22 when it does not fit).
 * ========================================================================================== */
DOVEKC_API int32_t DovekFileInformationAllocate(dovek_file_information* information);
DOVEKC_API int32_t DovekFileInformationFree(dovek_file_information information);
DOVEKC_API int32_t DovekFileInformationGetLastStatusCode(dovek_file_information information);
/* -- definition -- */
/* FileVersion of the file's format (100) */
DOVEKC_API int32_t DovekFileInformationGetFileVersion(dovek_file_information information);
/* length of the fixed part of each record */
DOVEKC_API int32_t DovekFileInformationGetFixedRecordLength(dovek_file_information information);
/* VariableLengthRecordsMode of the definition */
DOVEKC_API int32_t DovekFileInformationGetVariableLengthRecordsMode(dovek_file_information information);
/* PageSize of the storage */
DOVEKC_API int32_t DovekFileInformationGetPageSize(dovek_file_information information);
/* 1 when page compression was asked for */
DOVEKC_API int32_t DovekFileInformationGetPageCompression(dovek_file_information information);
/* pages preallocated at create */
DOVEKC_API int32_t DovekFileInformationGetPagePreallocation(dovek_file_information information);
/* RecordCompressionMode of the definition */
DOVEKC_API int32_t DovekFileInformationGetRecordCompressionMode(dovek_file_information information);
/* FreeSpaceThreshold of the definition */
DOVEKC_API int32_t DovekFileInformationGetFreeSpaceThreshold(dovek_file_information information);
/* SystemDataMode of the definition */
DOVEKC_API int32_t DovekFileInformationGetSystemDataMode(dovek_file_information information);
/* 1 for a key-only file */
DOVEKC_API int32_t DovekFileInformationGetKeyOnly(dovek_file_information information);
/* 1 when balanced indexes were asked for */
DOVEKC_API int32_t DovekFileInformationGetBalancedIndexes(dovek_file_information information);
/* reserved duplicate pointers not yet used by an index */
DOVEKC_API int32_t DovekFileInformationGetUnusedDuplicatePointerCount(dovek_file_information information);
/* -- state and use -- */
/* number of records */
DOVEKC_API int64_t DovekFileInformationGetRecordCount(dovek_file_information information);
/* free pages inside the file */
DOVEKC_API int32_t DovekFileInformationGetUnusedPageCount(dovek_file_information information);
/* identifier of the file in the engine (stable while any handle has it open) */
DOVEKC_API int32_t DovekFileInformationGetIdentifier(dovek_file_information information);
/* seconds since the Unix epoch when this handle was opened */
DOVEKC_API int32_t DovekFileInformationGetOpenTimestamp(dovek_file_information information);
/* number of handles of all clients that have the file open */
DOVEKC_API int32_t DovekFileInformationGetUsageCount(dovek_file_information information);
/* number of handles of this client that have the file open */
DOVEKC_API int32_t DovekFileInformationGetHandleCount(dovek_file_information information);
/* 1 when this handle is read-only */
DOVEKC_API int32_t DovekFileInformationGetReadOnly(dovek_file_information information);
/* OwnerMode of the file */
DOVEKC_API int32_t DovekFileInformationGetOwnerMode(dovek_file_information information);
/* 1 when the handle was opened without the owner name and so is read-only */
DOVEKC_API int32_t DovekFileInformationGetWrongOwner(dovek_file_information information);
/* 1: every write is journaled */
DOVEKC_API int32_t DovekFileInformationGetLoggable(dovek_file_information information);
/* Index used by the journal: DOVEK_INDEX_NONE (cursor positions) */
DOVEKC_API int32_t DovekFileInformationGetLogIndex(dovek_file_information information);
/* -- indexes and key segments -- */
/* number of indexes */
DOVEKC_API int32_t DovekFileInformationGetIndexCount(dovek_file_information information);
/* number of key segments of all indexes (numbered from 0 in index order) */
DOVEKC_API int32_t DovekFileInformationGetSegmentCount(dovek_file_information information);
/* Describe key segment number (0-based) into key_segment. */
DOVEKC_API int32_t DovekFileInformationGetKeySegment(dovek_file_information information, dovek_key_segment key_segment, int32_t number);
/* Index whose duplicate made this handle's last create, update or IndexCreate fail (DOVEK_INDEX_NONE if none) */
DOVEKC_API int32_t DovekFileInformationGetDuplicateRecordConflictIndex(dovek_file_information information);
/* cursor position of the record that holds that duplicate key (0 if none) */
DOVEKC_API int64_t DovekFileInformationGetDuplicateRecordConflictCursorPosition(dovek_file_information information);
/* -- segment files: an engine file is one file -- */
/* 0: the file is not split into segment files */
DOVEKC_API int32_t DovekFileInformationGetSegmented(dovek_file_information information);
/* name of segment file number: empty text, status 0 */
DOVEKC_API int32_t DovekFileInformationGetSegmentFileName(dovek_file_information information, int32_t segment_number, char* buffer, int32_t size);
/* -- activity -- */
/* number of clients with a transaction that has written to the file */
DOVEKC_API int32_t DovekFileInformationGetClientTransactions(dovek_file_information information);
/* 1 while the file is in continuous operation */
DOVEKC_API int32_t DovekFileInformationGetContinuousOperation(dovek_file_information information);
/* number of record locks held on the file by all clients */
DOVEKC_API int32_t DovekFileInformationGetExplicitLocks(dovek_file_information information);
/* -- lock owner of the last conflict -- */
/* client identifier of the lock owner */
DOVEKC_API int32_t DovekFileInformationGetLockOwnerClientIdentifier(dovek_file_information information);
/* service agent (process) identifier of the owner */
DOVEKC_API int32_t DovekFileInformationGetLockOwnerServiceAgentIdentifier(dovek_file_information information);
/* name of the owner: "client <id> of process <pid>", followed by " on <host>" for an owner on
 * another machine (a file on a server) */
DOVEKC_API int32_t DovekFileInformationGetLockOwnerName(dovek_file_information information, char* buffer, int32_t size);
/* 1 when the owner runs in this process */
DOVEKC_API int32_t DovekFileInformationGetLockOwnerSameProcess(dovek_file_information information);
/* LockMode of the owner's record lock */
DOVEKC_API int32_t DovekFileInformationGetLockOwnerExplicitLockMode(dovek_file_information information);
/* 1 when the owner holds the file's write lock */
DOVEKC_API int32_t DovekFileInformationGetLockOwnerFileLock(dovek_file_information information);
/* 1 when the owner holds a record lock */
DOVEKC_API int32_t DovekFileInformationGetLockOwnerRecordLock(dovek_file_information information);
/* 1 when the owner's lock comes from a write in its transaction */
DOVEKC_API int32_t DovekFileInformationGetLockOwnerImplicitLock(dovek_file_information information);
/* PageLockType: always NONE */
DOVEKC_API int32_t DovekFileInformationGetLockOwnerPageLockType(dovek_file_information information);
/* Index the owner last used */
DOVEKC_API int32_t DovekFileInformationGetLockOwnerIndex(dovek_file_information information);
/* 1 when the owner is inside a transaction */
DOVEKC_API int32_t DovekFileInformationGetLockOwnerTransactionLevel(dovek_file_information information);
/* seconds the owner has been inside its transaction */
DOVEKC_API int32_t DovekFileInformationGetLockOwnerTimeInTransaction(dovek_file_information information);
/* 1 when the owner has written to the file */
DOVEKC_API int32_t DovekFileInformationGetLockOwnerWriteHold(dovek_file_information information);
/* 1 when the owner's lock was taken with a NO_WAIT mode */
DOVEKC_API int32_t DovekFileInformationGetLockOwnerWriteNoWait(dovek_file_information information);
/* -- gateway: none in an embedded engine -- */
/* name of the gateway: empty text, status 0 */
DOVEKC_API int32_t DovekFileInformationGetGatewayName(dovek_file_information information, char* buffer, int32_t size);
/* no gateway: 0 */
DOVEKC_API int32_t DovekFileInformationGetGatewayMajorVersion(dovek_file_information information);
/* no gateway: 0 */
DOVEKC_API int32_t DovekFileInformationGetGatewayMinorVersion(dovek_file_information information);
/* no gateway: 0 */
DOVEKC_API int32_t DovekFileInformationGetGatewayPatchLevel(dovek_file_information information);
/* no gateway: 0 */
DOVEKC_API int32_t DovekFileInformationGetGatewayPlatform(dovek_file_information information);
/* -- referential integrity: none -- */
/* no constraints: 0 */
DOVEKC_API int32_t DovekFileInformationGetReferentialIntegrityConstraints(dovek_file_information information);
/* empty text, status 0 */
DOVEKC_API int32_t DovekFileInformationGetReferentialIntegrityFileName(dovek_file_information information, char* buffer, int32_t size);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetReferentialIntegrityOperationCode(dovek_file_information information);
/* 0 */
DOVEKC_API int64_t DovekFileInformationGetReferentialIntegrityCursorPosition(dovek_file_information information);
/* -- security: the embedded engine relies on the operating system's file rights; all 0 -- */
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityHandleAuthenticationByDatabase(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityHandleAuthorizationByDatabase(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityHandleDkpasswd(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityHandleExplicit(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityHandleImplicit(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityHandlePAM(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityHandleRTSSComplete(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityHandleRTSSDisabled(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityHandleRTSSPreauthorized(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityHandleTrusted(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityHandleWindowsNamedPipe(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityHandleWorkgroup(dovek_file_information information);
/* empty text, status 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityHandleDatabaseName(dovek_file_information information, char* buffer, int32_t size);
/* empty text, status 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityHandleTableName(dovek_file_information information, char* buffer, int32_t size);
/* empty text, status 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityHandleUserName(dovek_file_information information, char* buffer, int32_t size);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityCurrentDatabaseAuthenticationByDatabase(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityCurrentDatabaseAuthorizationByDatabase(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityCurrentDatabaseDkpasswd(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityCurrentDatabaseExplicit(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityCurrentDatabaseImplicit(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityCurrentDatabasePAM(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityCurrentDatabaseRTSSComplete(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityCurrentDatabaseRTSSDisabled(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityCurrentDatabaseRTSSPreauthorized(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityCurrentDatabaseTrusted(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityCurrentDatabaseWindowsNamedPipe(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityCurrentDatabaseWorkgroup(dovek_file_information information);
/* empty text, status 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityCurrentDatabaseName(dovek_file_information information, char* buffer, int32_t size);
/* empty text, status 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityCurrentUserName(dovek_file_information information, char* buffer, int32_t size);
/* -- permissions: the file's rights are the operating system's; all 0 -- */
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityPermissionAlter(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityPermissionCreateFile(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityPermissionCreateRecord(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityPermissionCreateStoredProcedure(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityPermissionCreateView(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityPermissionDelete(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityPermissionExecute(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityPermissionNoRights(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityPermissionOpen(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityPermissionRead(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityPermissionRefer(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSecurityPermissionUpdate(dovek_file_information information);
/* -- system index: none -- */
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSystemIndexPresent(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSystemIndexSize(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSystemIndexUsed(dovek_file_information information);
/* 0 */
DOVEKC_API int32_t DovekFileInformationGetSystemIndexVersion(dovek_file_information information);

#ifdef __cplusplus
}
#endif

#endif /* DOVEKC_H */
