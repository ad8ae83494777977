// One device exchange: what to send, where the answer goes, and the command id.
#ifndef DRAVIX_CORE_COMMAND_RECORD_H
#define DRAVIX_CORE_COMMAND_RECORD_H

#include <cstdint>

struct LLDContext;

// Framed commands have a non-zero high byte; XML job commands a zero high byte.
enum CommandId : uint16_t {
  kCmdStartJob = 0x0001,
  kCmdEndJob = 0x0002,
  kCmdModeShift = 0x0003,
  kCmdLock = 0x0100,
  kCmdAutoMode = 0x0200,
  kCmdGetAGData = 0x0300,
  kCmdCalibrationStatus = 0x0400,
  kCmdCropStatus = 0x0500,
  kCmdRequestSense = 0x0600,
  kCmdLampStatus = 0x0700,
  kCmdLampStatus2 = 0x0800,
  kCmdDataStatus = 0x0900,
  kCmdScannerStatus = 0x0A00,
  kCmdPushButton = 0x0B00,
  kCmdSetError = 0x0C00,
  kCmdRead = 0x0D00,
  kCmdSetAGData = 0x0E00,
  kCmdLamp = 0x0F00,
  kCmdScanParameter = 0x1000,
  kCmdGamma = 0x1100,
  kCmdStart = 0x1300,
  kCmdUnlock = 0x1400,
};

inline bool isFramedCommand(uint16_t id) { return (id & 0xFF00u) != 0; }

enum { kFrameLength = 16 };

struct CommandRecord {
  uint8_t* send;
  uint32_t send_length;
  uint8_t* receive;
  uint32_t receive_length;  // buffer size to ask for; restored after each exchange
  const char* name;
  LLDContext* ctx;
  uint16_t command_id;
  uint32_t receive_capacity;  // receive holds one byte more, for a terminator
  uint32_t received_count;    // bytes the last exchange delivered
};

// A record with zeroed buffers in one allocation (null when memory is short). The send
// length starts at send_capacity and the receive length at receive_capacity.
CommandRecord* newCommandRecord(LLDContext* ctx, uint16_t command_id, uint32_t send_capacity,
                                uint32_t receive_capacity);
void deleteCommandRecord(CommandRecord* record);

// The 16-byte frame: opcode, 0x20, zeros, and the big-endian data length at 12.
void buildCommandFrame(uint8_t* frame, uint8_t opcode, uint32_t data_length);

// Last byte := two's complement of the sum of block[header_length .. length-2], or 0
// when the header reaches the last byte.
void setBlockChecksum(uint8_t* block, uint32_t length, uint32_t header_length);

#endif
