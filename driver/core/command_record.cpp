/*
 * Allocates the records that carry one device exchange and fills in the command frame and block
 * checksum. A record and its two buffers share one block, so the buffers must never be freed on
 * their own.
 */
#include "driver/core/command_record.h"

#include <cstring>
#include <new>

#include "driver/core/byte_order.h"

CommandRecord* newCommandRecord(LLDContext* ctx, uint16_t command_id, uint32_t send_capacity,
                                uint32_t receive_capacity) {
  // Summed as size_t so two large 32-bit capacities do not wrap; the extra byte is the
  // terminator's.
  const size_t bytes = sizeof(CommandRecord) + size_t{send_capacity} + size_t{receive_capacity} + 1;
  void* block = ::operator new(bytes, std::nothrow);
  if (!block) return nullptr;
  std::memset(block, 0, bytes);
  auto* rec = new (block) CommandRecord{};
  auto* data = static_cast<uint8_t*>(block) + sizeof(CommandRecord);
  rec->send = data;
  rec->send_length = send_capacity;
  rec->receive = data + send_capacity;
  rec->receive_length = receive_capacity;
  rec->receive_capacity = receive_capacity;
  rec->name = "";
  rec->ctx = ctx;
  rec->command_id = command_id;
  return rec;
}

void deleteCommandRecord(CommandRecord* record) {
  if (!record) return;
  // Destroyed by hand because the block came from raw operator new.
  record->~CommandRecord();
  ::operator delete(static_cast<void*>(record));
}

void buildCommandFrame(uint8_t* frame, uint8_t opcode, uint32_t data_length) {
  std::memset(frame, 0, kFrameLength);
  frame[0] = opcode;
  frame[1] = 0x20;
  set_DWORD(frame + 12, data_length);
}

void setBlockChecksum(uint8_t* block, uint32_t length, uint32_t header_length) {
  if (!block || length == 0) return;
  if (header_length + 1 >= length) {
    block[length - 1] = 0;
    return;
  }
  uint8_t sum = 0;
  // Payload bytes 1 and 2 give 0xFD, so payload plus checksum is 0 modulo 256.
  for (uint32_t i = header_length; i < length - 1; ++i) sum = static_cast<uint8_t>(sum + block[i]);
  block[length - 1] = static_cast<uint8_t>(0x100 - sum);
}
