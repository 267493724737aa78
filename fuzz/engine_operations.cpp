// Drives the engine's flat interface with sequences of operations whose arguments, buffers,
// lengths and handles come from the input, on scratch files of a directory of its own. Whatever
// the sequence, every call must return (a status or a value), nothing may read or write outside
// the buffers it is given (the sanitizers watch), and nothing may leak.
//
// Every file the engine could touch lies in the scratch directory: names come from a short list
// or are made of letters and digits only, and the current directory is only ever set to the
// scratch directory, a folder in it, or a folder that does not exist. A second client only reads,
// so that no call waits for another client's write lock.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dovekC.h"

// The engine's integrity check, when the target is linked with the engine's own sources (it is
// not exported by the shared library): every file a sequence leaves behind must pass it.
namespace dovek::engine {
// Being weak, the function has a null address when no linked source defines it. CheckScratchFiles
// tests that address before the call, so the target links and runs either way.
__attribute__((weak)) int32_t CheckFileIntegrity(const std::string& path, std::string* report);
}  // namespace dovek::engine

namespace {

// Set once by LLVMFuzzerInitialize, before the first run. The paths made here start from it, so it
// must not be empty when a run begins.
std::string g_scratch;

// The list mixes plain names, one in the folder that RemoveScratchFiles makes again for each run,
// an empty name, one in a folder that is not there and one that treats a file as a folder. Name
// draws indexes 0 to 5, so that range must change with the list.
const char* const kNames[] = {"f0.dvk", "f1.dvk",         "sub/f2.dvk",
                              "",       "missing/f3.dvk", "f0.dvk/inside"};

std::string Name(FuzzedDataProvider& input) {
  if (input.ConsumeBool()) return kNames[input.ConsumeIntegralInRange<size_t>(0, 5)];
  std::string name = input.ConsumeRandomLengthString(24);
  // The cast to unsigned char comes before the remainder because a negative char would give a
  // negative remainder and a character below 'a'. Byte 0xFF becomes 255 % 26 = 21, which is 'v'.
  // No separator or dot can survive, so the name cannot lead out of the current directory.
  for (char& c : name) c = static_cast<char>('a' + static_cast<unsigned char>(c) % 26);
  return name;
}

// Numbers mostly from the valid ranges, now and then anything.
int32_t Number(FuzzedDataProvider& input, int32_t low, int32_t high) {
  // One draw in eight takes the whole int32_t range. Once the input is used up the provider
  // returns the low end of a range, so this test then gives 0 and the result is INT32_MIN, not
  // `low`.
  if (input.ConsumeIntegralInRange<int>(0, 7) == 0) return input.ConsumeIntegral<int32_t>();
  return input.ConsumeIntegralInRange<int32_t>(low, high);
}

// Lock modes that never wait for another client.
int32_t LockMode(FuzzedDataProvider& input) {
  // A run makes its calls one after the other on one thread, so a call that waited for the other
  // client's lock would wait for a release that could not come. The index range below must match
  // the length of this array.
  const int32_t modes[] = {DOVEK_LOCK_MODE_NONE, DOVEK_LOCK_MODE_SINGLE_NO_WAIT,
                           DOVEK_LOCK_MODE_MULTIPLE_NO_WAIT, -1, 77};
  return modes[input.ConsumeIntegralInRange<size_t>(0, 4)];
}

// A buffer and the size passed with it: an exact buffer, or a null one or a negative size,
// which the engine must refuse.
struct Buffer {
  std::vector<char> bytes;
  int32_t size = 0;
  // An empty vector gives null here, so a drawn length of 0 is passed as null with size 0. The
  // pointer holds only while this Buffer lives and its vector is not resized.
  void* data() { return bytes.empty() ? nullptr : bytes.data(); }
};

Buffer MakeBuffer(FuzzedDataProvider& input, bool with_content) {
  Buffer buffer;
  // Out of ten draws, one gives a null pointer with a size, one a negative size, one a large
  // buffer and seven a buffer of 0 to 2048 bytes. With the input used up the draw is 0, so the
  // result is null with size 1.
  switch (input.ConsumeIntegralInRange<int>(0, 9)) {
    case 0:
      buffer.size = input.ConsumeIntegralInRange<int32_t>(1, 100);  // null with a size
      return buffer;
    case 1:
      // Eight real bytes make the pointer valid, so the negative size is the one thing wrong with
      // the pair.
      buffer.bytes.resize(8);
      buffer.size = -input.ConsumeIntegralInRange<int32_t>(1, 1000);
      return buffer;
    case 2:
      buffer.bytes.resize(input.ConsumeIntegralInRange<size_t>(61000, 70000));
      break;
    default:
      buffer.bytes.resize(input.ConsumeIntegralInRange<size_t>(0, 2048));
  }
  // The provider returns fewer bytes than asked for when the input runs short, and the rest of the
  // buffer keeps the zeros from resize. With 100 bytes left and a buffer of 2048, 100 are copied
  // and 1948 stay zero.
  if (with_content) {
    std::string content = input.ConsumeBytesAsString(buffer.bytes.size());
    std::copy(content.begin(), content.end(), buffer.bytes.begin());
  }
  // Taken from the vector after the content is copied, so size and memory agree on this path. The
  // largest length, 70000, fits an int32_t.
  buffer.size = static_cast<int32_t>(buffer.bytes.size());
  return buffer;
}

// The handles of one run. Slots may hold stale handles on purpose: the engine must refuse them.
struct Handles {
  // Client 0 may do everything; client 1 is the one that only reads.
  dovek_client clients[2] = {};
  dovek_file files[3] = {};
  // The value starts as 0, so a slot that was never opened counts as the writer's, and the write
  // calls also get its null handle.
  int file_owner[3] = {};  // which client opened the file slot
  // From here on the slots stay null until Builders allocates them, so an early step passes null
  // handles to the setters and to the file calls.
  dovek_file_attributes file_attributes = nullptr;
  dovek_index_attributes index_attributes = nullptr;
  dovek_key_segment key_segment = nullptr;
  dovek_filter filter = nullptr;
  dovek_bulk_retrieve_attributes bulk_attributes = nullptr;
  dovek_bulk_create_payload payload = nullptr;
  dovek_bulk_create_result create_result = nullptr;
  dovek_bulk_retrieve_result retrieve_result = nullptr;
  dovek_file_information information = nullptr;
  dovek_version version = nullptr;

  ~Handles() {
    // A client that ClientOperation freed without replacing is freed a second time here. The file
    // slots need no call of their own, because a file goes with its client.
    for (dovek_client client : clients) DovekClientFree(client);
    DovekFileAttributesFree(file_attributes);
    DovekIndexAttributesFree(index_attributes);
    DovekKeySegmentFree(key_segment);
    DovekFilterFree(filter);
    DovekBulkRetrieveAttributesFree(bulk_attributes);
    DovekBulkCreatePayloadFree(payload);
    DovekBulkCreateResultFree(create_result);
    DovekBulkRetrieveResultFree(retrieve_result);
    DovekFileInformationFree(information);
    DovekVersionFree(version);
  }
};

// Each call makes one group of related calls on the objects in `h`. The objects outlive the step,
// so a later ClientOperation or FileOperation uses whatever has been built by then, complete or
// not.
void Builders(FuzzedDataProvider& input, Handles& h) {
  switch (input.ConsumeIntegralInRange<int>(0, 14)) {
    case 0:
      // The old object is freed before its slot is overwritten. The destructor of Handles sees
      // just the last value, so without this each repeat would leak one object.
      DovekFileAttributesFree(h.file_attributes);
      DovekFileAttributesAllocate(&h.file_attributes);
      DovekFileAttributesSetFixedRecordLength(h.file_attributes, Number(input, 0, 300));
      DovekFileAttributesSetVariableLengthRecordsMode(h.file_attributes, Number(input, 0, 2));
      break;
    case 1:
      DovekFileAttributesSetPageSize(h.file_attributes, Number(input, 0, 8192),
                                     input.ConsumeBool());
      DovekFileAttributesSetPreallocatedPageCount(h.file_attributes, Number(input, 0, 20));
      DovekFileAttributesSetKeyOnly(h.file_attributes, input.ConsumeBool());
      DovekFileAttributesSetFileVersion(h.file_attributes, Number(input, 0, 100));
      break;
    case 2:
      // The segment freed here may already have been added to the index attributes in case 4, so
      // freeing a part after handing it over is one of the orders tried.
      DovekKeySegmentFree(h.key_segment);
      DovekKeySegmentAllocate(&h.key_segment);
      DovekKeySegmentSetField(h.key_segment, Number(input, 0, 64), Number(input, 0, 16),
                              Number(input, 0, 11));
      break;
    case 3:
      DovekKeySegmentSetDescendingSortOrder(h.key_segment, input.ConsumeBool());
      DovekKeySegmentSetNullKeyMode(h.key_segment, Number(input, 0, 2));
      DovekKeySegmentSetNullValue(h.key_segment, Number(input, 0, 255));
      break;
    case 4:
      // Keeping the object half of the time lets segments pile up over several steps into an index
      // with more than one. When the slot is null the test stops early and takes no byte from the
      // input.
      if (h.index_attributes == nullptr || input.ConsumeBool()) {
        DovekIndexAttributesFree(h.index_attributes);
        DovekIndexAttributesAllocate(&h.index_attributes);
      }
      DovekIndexAttributesAddKeySegment(h.index_attributes, h.key_segment);
      break;
    case 5:
      DovekIndexAttributesSetDuplicateMode(h.index_attributes, Number(input, 0, 1));
      DovekIndexAttributesSetModifiable(h.index_attributes, input.ConsumeBool());
      DovekIndexAttributesSetIndex(h.index_attributes, Number(input, -1, 5));
      break;
    case 6: {
      DovekIndexAttributesSetACSMode(h.index_attributes, Number(input, 0, 4));
      std::string name = input.ConsumeRandomLengthString(8);
      DovekIndexAttributesSetACSName(h.index_attributes,
                                     input.ConsumeBool() ? "UPPER" : name.c_str());
      DovekIndexAttributesSetACSNumber(h.index_attributes, Number(input, 0, 3));
      // The table can be shorter than 256 bytes when the input runs out. Its real length is passed
      // along, so the engine is told no more than there is.
      std::string table = input.ConsumeBytesAsString(256);
      DovekIndexAttributesSetACSUserDefined(h.index_attributes, "T", table.data(),
                                            static_cast<int32_t>(table.size()));
      break;
    }
    case 7: {
      DovekFilterFree(h.filter);
      DovekFilterAllocate(&h.filter);
      DovekFilterSetField(h.filter, Number(input, 0, 64), Number(input, 0, 16),
                          Number(input, 0, 11));
      DovekFilterSetComparison(h.filter, Number(input, 1, 6));
      std::string constant = input.ConsumeRandomLengthString(16);
      // The constant goes with its length and not as a C string, so zero bytes inside it reach the
      // engine.
      DovekFilterSetComparisonConstant(h.filter, constant.data(),
                                       static_cast<int32_t>(constant.size()));
      break;
    }
    case 8:
      // These calls change the filter left by case 7, which may by now have been added to the bulk
      // attributes in case 9.
      DovekFilterSetComparisonField(h.filter, Number(input, 0, 64));
      DovekFilterSetConnector(h.filter, Number(input, 0, 2));
      DovekFilterSetACSMode(h.filter, Number(input, 0, 4));
      DovekFilterSetLikeCodePageName(h.filter, input.ConsumeBool() ? "UTF-8" : "latin");
      break;
    case 9:
      if (h.bulk_attributes == nullptr || input.ConsumeBool()) {
        DovekBulkRetrieveAttributesFree(h.bulk_attributes);
        DovekBulkRetrieveAttributesAllocate(&h.bulk_attributes);
      }
      DovekBulkRetrieveAttributesAddFilter(h.bulk_attributes, h.filter);
      DovekBulkRetrieveAttributesAddField(h.bulk_attributes, Number(input, 0, 64),
                                          Number(input, 0, 64));
      DovekBulkRetrieveAttributesSetMaximumRecordCount(h.bulk_attributes, Number(input, 0, 50));
      DovekBulkRetrieveAttributesSetMaximumRejectCount(h.bulk_attributes, Number(input, 0, 50));
      DovekBulkRetrieveAttributesSetSkipCurrentRecord(h.bulk_attributes, input.ConsumeBool());
      break;
    case 10: {
      if (h.payload == nullptr || input.ConsumeBool()) {
        DovekBulkCreatePayloadFree(h.payload);
        DovekBulkCreatePayloadAllocate(&h.payload);
      }
      // The record's memory ends with this case, while the payload is used in a later step by
      // DovekFileBulkCreate. If the engine kept the pointer instead of the bytes, the address
      // sanitizer would report the later read.
      Buffer record = MakeBuffer(input, true);
      DovekBulkCreatePayloadAddRecord(h.payload, record.data(), record.size);
      break;
    }
    case 11:
      // Fresh results replace the old ones here, FileOperation passes them to the bulk calls, and
      // case 13 reads them back. Any of these steps may be missing or come in another order.
      DovekBulkCreateResultFree(h.create_result);
      DovekBulkCreateResultAllocate(&h.create_result);
      DovekBulkRetrieveResultFree(h.retrieve_result);
      DovekBulkRetrieveResultAllocate(&h.retrieve_result);
      break;
    case 12:
      DovekFileInformationFree(h.information);
      DovekFileInformationAllocate(&h.information);
      DovekVersionFree(h.version);
      DovekVersionAllocate(&h.version);
      break;
    case 13: {
      // Results read back with arbitrary record numbers.
      const int32_t number = Number(input, -1, 5);
      Buffer buffer = MakeBuffer(input, false);
      DovekBulkRetrieveResultGetRecord(h.retrieve_result, number, buffer.data(), buffer.size);
      DovekBulkRetrieveResultGetRecordLength(h.retrieve_result, number);
      DovekBulkRetrieveResultGetRecordCursorPosition(h.retrieve_result, number);
      DovekBulkCreateResultGetRecordCursorPosition(h.create_result, number);
      DovekFileInformationGetKeySegment(h.information, h.key_segment, number);
      DovekKeySegmentGetUniqueValueCount(h.key_segment);
      char name[64];
      DovekFileInformationGetLockOwnerName(h.information, name, Number(input, -5, 64));
      DovekFileInformationGetRecordCount(h.information);
      DovekVersionGetLocalVersionNumber(h.version);
      break;
    }
    case 14: {
      // A handle value that was never given out, where any kind of handle is expected.
      uint64_t bits = input.ConsumeIntegral<uint64_t>();
      // The bits become a pointer that the target itself never follows; it is handed over as a key
      // segment, a file and a client in turn. With the input used up it is null.
      void* stray = reinterpret_cast<void*>(static_cast<uintptr_t>(bits));
      DovekKeySegmentFree(static_cast<dovek_key_segment>(stray));
      DovekIndexAttributesAddKeySegment(h.index_attributes, static_cast<dovek_key_segment>(stray));
      DovekFileGetInformation(static_cast<dovek_file>(stray), h.information);
      DovekClientFileClose(h.clients[0], static_cast<dovek_file>(stray));
      DovekClientTransactionBegin(static_cast<dovek_client>(stray), 1, 0);
      break;
    }
  }
}

// `c` is the index of the client and decides what it may do. For client 1 the cases that create,
// delete or rename files or run a continuous operation do nothing, although the slot and the case
// have been drawn by then.
void ClientOperation(FuzzedDataProvider& input, Handles& h, int c) {
  dovek_client client = h.clients[c];
  const int slot = input.ConsumeIntegralInRange<int>(0, 2);
  switch (input.ConsumeIntegralInRange<int>(0, 11)) {
    case 0:
      // The file slots are not cleared either, so later steps can also use files whose client is
      // gone.
      DovekClientFree(client);  // the slot keeps the stale handle
      // A new client starts in the process's directory: it is moved to the scratch one, so
      // that no file the run makes lands anywhere else.
      if (input.ConsumeBool() && DovekClientAllocate(&h.clients[c], getpid(), c + 1) == 0) {
        DovekClientSetCurrentDirectory(h.clients[c], g_scratch.c_str());
      }
      break;
    case 1: {
      // Half of the draws give the scratch directory, a quarter its folder and a quarter a drawn
      // name below it. The choice moves later relative names: after "/sub", the name "f0.dvk"
      // means another file than before.
      const std::string directory = input.ConsumeBool()   ? g_scratch
                                    : input.ConsumeBool() ? g_scratch + "/sub"
                                                          : g_scratch + "/" + Name(input);
      DovekClientSetCurrentDirectory(client, directory.c_str());
      char buffer[64];
      DovekClientGetCurrentDirectory(client, Number(input, 0, 26), buffer, Number(input, -2, 64));
      break;
    }
    case 2:
      if (c == 0) {
        const std::string name = Name(input);
        // Half of the files are created without an index, whatever the index attributes hold.
        DovekClientFileCreate(client, h.file_attributes,
                              input.ConsumeBool() ? h.index_attributes : nullptr, name.c_str(),
                              Number(input, 0, 1), Number(input, 0, 2));
      }
      break;
    case 3: {
      const std::string name = Name(input);
      // Ten characters leave room for the input to spell "newowner", the name that RecordWrite can
      // set on a file.
      const std::string owner = input.ConsumeRandomLengthString(10);
      // The reading client opens read-only, so that it never writes.
      const int32_t mode = c == 0 ? Number(input, 0, 3) : DOVEK_OPEN_MODE_READ_ONLY;
      // The slot may still hold an open file. Its handle is then overwritten, and the file stays
      // with its client until that client closes it.
      if (DovekClientFileOpen(client, &h.files[slot], name.c_str(),
                              input.ConsumeBool() ? nullptr : owner.c_str(), mode,
                              Number(input, 0, 2)) == 0) {
        // The owner changes only after a successful open. FileOperation relies on it to keep write
        // calls away from a file that client 1 opened.
        h.file_owner[slot] = c;
      }
      break;
    }
    case 4:
      // The client need not be the one that opened the file, and the slot keeps its handle
      // afterwards, so closing with the wrong client, closing twice and using a closed file all
      // come up.
      DovekClientFileClose(client, h.files[slot]);
      break;
    case 5:
      if (c == 0) {
        // Both names are drawn before the choice, so a delete uses up the bytes of the second name
        // too. The names may be equal, or belong to a file that is open at the time.
        const std::string a = Name(input), b = Name(input);
        if (input.ConsumeBool()) {
          DovekClientFileDelete(client, a.c_str());
        } else {
          DovekClientFileRename(client, a.c_str(), b.c_str());
        }
      }
      break;
    case 6:
      DovekClientTransactionBegin(client, Number(input, 0, 1), LockMode(input));
      break;
    case 7:
      if (input.ConsumeBool()) {
        // Nothing records whether a transaction is running, so an end or an abort without a begin
        // is possible, as is a second begin in the case above.
        DovekClientTransactionEnd(client);
      } else {
        DovekClientTransactionAbort(client);
      }
      break;
    case 8:
      DovekClientGetVersion(client, h.version, input.ConsumeBool() ? h.files[slot] : nullptr);
      DovekClientGetClientIdentifier(client);
      DovekClientGetLastStatusCode(client);
      break;
    case 9:
      if (c == 0) {
        // The list starts with "f0.dvk" and adds one drawn name, for example "f0.dvk,sub/f2.dvk".
        const std::string names = std::string(kNames[0]) + "," + Name(input);
        if (input.ConsumeBool()) {
          DovekClientContinuousOperationBegin(client, names.c_str());
        } else {
          DovekClientContinuousOperationEnd(client, input.ConsumeBool() ? "" : names.c_str());
        }
      }
      break;
    case 10: {
      const std::string uri =
          input.ConsumeBool() ? "dovek:///" + g_scratch : "x" + input.ConsumeRandomLengthString(30);
      if (input.ConsumeBool()) {
        DovekClientLogin(client, uri.c_str());
      } else {
        DovekClientLogout(client, uri.c_str());
      }
      break;
    }
    case 11:
      if (input.ConsumeBool()) {
        DovekClientReset(client);
      } else {
        // The slot keeps its handle after a reset or a stop, so later steps go on using that
        // client.
        DovekClientStop(client);
      }
      break;
  }
}

// FileOperation calls this only for a slot that counts as client 0's. The buffer is drawn before
// the operation, so a delete or a truncate consumes its bytes as well.
void RecordWrite(FuzzedDataProvider& input, dovek_file file) {
  Buffer data = MakeBuffer(input, true);
  switch (input.ConsumeIntegralInRange<int>(0, 6)) {
    case 0:
      DovekFileRecordCreate(file, data.data(), data.size);
      break;
    case 1:
      DovekFileRecordUpdate(file, data.data(), data.size);
      break;
    case 2:
      // No key or position is passed: the call depends on the record that earlier steps left
      // current, if there is one.
      DovekFileRecordDelete(file);
      break;
    case 3:
      DovekFileRecordAppendChunk(file, data.data(), data.size);
      break;
    case 4:
      // The offset is drawn apart from the data and reaches 3000, beyond the 2048 bytes of an
      // ordinary buffer, so it can lie past the end of the record.
      DovekFileRecordUpdateChunk(file, Number(input, -1, 3000), data.data(), data.size);
      break;
    case 5:
      DovekFileRecordTruncate(file, Number(input, -1, 3000));
      break;
    case 6:
      DovekFileSetOwner(file, Number(input, 0, 2), input.ConsumeBool() ? nullptr : "owner",
                        input.ConsumeBool() ? "" : "newowner", input.ConsumeBool());
      break;
  }
}

void RecordRead(FuzzedDataProvider& input, dovek_file file) {
  // The result and the key get buffers of their own, with sizes drawn separately. The key's size
  // therefore often differs from what the index expects.
  Buffer buffer = MakeBuffer(input, false);
  Buffer key = MakeBuffer(input, true);
  const int32_t index = Number(input, -1, 3);
  switch (input.ConsumeIntegralInRange<int>(0, 11)) {
    case 0:
      DovekFileRecordRetrieve(file, Number(input, 1, 6), index, key.data(), key.size, buffer.data(),
                              buffer.size, LockMode(input));
      break;
    case 1:
      DovekFileRecordRetrieveFirst(file, index, buffer.data(), buffer.size, LockMode(input));
      break;
    case 2:
      DovekFileRecordRetrieveLast(file, index, buffer.data(), buffer.size, LockMode(input));
      break;
    case 3:
      // Nothing makes sure that an earlier read set a position, so a step forward without a
      // starting point is tried too.
      DovekFileRecordRetrieveNext(file, buffer.data(), buffer.size, LockMode(input));
      break;
    case 4:
      DovekFileRecordRetrievePrevious(file, buffer.data(), buffer.size, LockMode(input));
      break;
    case 5:
      DovekFileRecordRetrieveByCursorPosition(file, index,
                                              input.ConsumeIntegralInRange<int64_t>(-1, 40),
                                              buffer.data(), buffer.size, LockMode(input));
      break;
    case 6:
      // Both numbers start at 0 and are drawn separately, so a 0 in either place and pairs such as
      // 7 and 3 occur.
      DovekFileRecordRetrieveByFraction(file, index, Number(input, 0, 10), Number(input, 0, 10),
                                        buffer.data(), buffer.size, LockMode(input));
      DovekFileRecordRetrieveByPercentage(file, index, Number(input, 0, 10000), buffer.data(),
                                          buffer.size, LockMode(input));
      break;
    case 7:
      // The length asked for does not follow the buffer: 3000 bytes can be requested with a buffer
      // of 10, and the engine has to keep to the buffer's size.
      DovekFileRecordRetrieveChunk(file, Number(input, -1, 3000), Number(input, 0, 3000),
                                   buffer.data(), buffer.size, LockMode(input));
      break;
    case 8:
      DovekFileKeyRetrieve(file, Number(input, 1, 6), index, key.data(), key.size);
      // First and next follow each other in one step, so the second call can continue from the
      // first without luck in the order of steps. Case 9 does the same from the other end.
      DovekFileKeyRetrieveFirst(file, index, buffer.data(), buffer.size);
      DovekFileKeyRetrieveNext(file, buffer.data(), buffer.size);
      break;
    case 9:
      DovekFileKeyRetrieveLast(file, index, buffer.data(), buffer.size);
      DovekFileKeyRetrievePrevious(file, buffer.data(), buffer.size);
      DovekFileGetCursorPosition(file);
      break;
    case 10:
      DovekFileGetNumerator(file, index, key.data(), key.size,
                            input.ConsumeIntegralInRange<int64_t>(-1, 40), Number(input, -1, 100));
      DovekFileGetPercentage(file, index, key.data(), key.size,
                             input.ConsumeIntegralInRange<int64_t>(-1, 40));
      break;
    case 11:
      DovekFileRecordUnlock(file, Number(input, 0, 2));
      DovekFileUnlockCursorPosition(file, input.ConsumeIntegralInRange<int64_t>(-1, 40));
      DovekFileGetLastStatusCode(file);
      break;
  }
}

void FileOperation(FuzzedDataProvider& input, Handles& h) {
  const int slot = input.ConsumeIntegralInRange<int>(0, 2);
  // The handle may be null, closed or left from a freed client; it is passed on without a check.
  dovek_file file = h.files[slot];
  const bool writer = h.file_owner[slot] == 0;
  switch (input.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
      // For a slot of the reading client the step ends here without a call.
      if (writer) RecordWrite(input, file);
      break;
    case 1:
      RecordRead(input, file);
      break;
    case 2:
      if (writer) {
        if (input.ConsumeBool()) {
          DovekFileIndexCreate(file, h.index_attributes);
        } else {
          DovekFileIndexDrop(file, Number(input, -1, 4));
        }
      }
      break;
    case 3:
      // For client 0 this gives a bulk create half of the time and each direction of bulk reading
      // a quarter. For client 1 the first test stops early, takes no byte, and leaves the two
      // directions at a half each.
      if (writer && input.ConsumeBool()) {
        DovekFileBulkCreate(file, h.payload, h.create_result);
      } else if (input.ConsumeBool()) {
        DovekFileBulkRetrieveNext(file, h.bulk_attributes, h.retrieve_result, LockMode(input));
      } else {
        DovekFileBulkRetrievePrevious(file, h.bulk_attributes, h.retrieve_result, LockMode(input));
      }
      break;
    case 4:
      // Fills the object that case 13 of Builders reads from.
      DovekFileGetInformation(file, h.information);
      break;
  }
}

// Whatever the calls did, the engine must not have damaged a file it made.
void CheckScratchFiles() {
  if (&dovek::engine::CheckFileIntegrity == nullptr) return;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(g_scratch, ignored)) {
    const std::string path = entry.path().string();
    // The length is tested before the suffix is cut: for a path of 3 characters, size() - 4 would
    // wrap to a huge number and substr would throw.
    if (!entry.is_regular_file() || path.size() < 4 || path.substr(path.size() - 4) != ".dvk") {
      continue;
    }
    std::string report;
    // Only the status for a damaged file counts as a failure. Any other result, such as a file
    // that the check cannot open, lets the loop go on.
    if (dovek::engine::CheckFileIntegrity(path, &report) == DOVEK_STATUS_CODE_FILE_DAMAGED) {
      std::fprintf(stderr, "the engine damaged %s:\n%s", path.c_str(), report.c_str());
      // The abort makes libFuzzer stop and keep the input that led here, so the report has to be
      // printed before it.
      std::abort();
    }
  }
}

void RemoveScratchFiles() {
  std::error_code ignored;
  // Only the contents go. The scratch directory itself must stay, since its path is fixed for the
  // whole process.
  for (const auto& entry : std::filesystem::directory_iterator(g_scratch, ignored)) {
    std::filesystem::remove_all(entry.path(), ignored);
  }
  // The name "sub/f2.dvk" and one choice of current directory need this folder, and the loop above
  // has just removed it.
  std::filesystem::create_directory(g_scratch + "/sub", ignored);
}

}  // namespace

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (std::filesystem::temp_directory_path() / "dovek-fuzz-XXXXXX").string();
  // mkdtemp writes the final name over the X characters, so it needs a writable array. The range
  // copied from the string has no terminating zero, which is why one is added.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // Going on without a directory would leave g_scratch empty, and g_scratch + "/sub" would then
  // name a folder at the root of the file system.
  if (mkdtemp(buffer.data()) == nullptr) std::abort();
  g_scratch = buffer.data();
  // atexit takes a plain function, so the lambda captures nothing and reads the global. It was
  // registered after g_scratch was constructed, so it runs before that string is destroyed.
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(g_scratch, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Cleaning at the start makes a run depend on its input alone, so a saved input can be repeated.
  // It also leaves the files of the last run in place until the next one begins.
  RemoveScratchFiles();
  FuzzedDataProvider input(data, size);
  {
    // This inner block ends the life of the handles before CheckScratchFiles looks at the files.
    // Checking earlier would read files that are still open and perhaps in the middle of a
    // transaction.
    Handles h;
    for (int c = 0; c < 2; ++c) {
      // Both clients share the process number and differ in the second one, 1 and 2.
      // ClientOperation uses the same c + 1 when it replaces a client.
      DovekClientAllocate(&h.clients[c], getpid(), c + 1);
      DovekClientSetCurrentDirectory(h.clients[c], g_scratch.c_str());
    }
    // The limit of 64 steps bounds the time of a run. The loop also stops when the input is used
    // up, because further draws would just repeat the lowest choices.
    for (int step = 0; step < 64 && input.remaining_bytes() > 0; ++step) {
      // Values 2 and 3 both fall to the default, so half of the steps work on files and a quarter
      // each on builders and clients.
      switch (input.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
          Builders(input, h);
          break;
        case 1:
          // One client step in five goes to the reading client, the others to client 0.
          ClientOperation(input, h, input.ConsumeIntegralInRange<int>(0, 4) == 0 ? 1 : 0);
          break;
        default:
          FileOperation(input, h);
      }
    }
  }  // freeing the clients closes their files and ends their transactions
  CheckScratchFiles();
  return 0;
}
