// The commands of the older devices: opcode, length field, bytes sent and reply size
// per generation, and the record each exchange is carried in.
#ifndef DRAVIX_OLDER_COMMANDS_H
#define DRAVIX_OLDER_COMMANDS_H

#include <cstdint>

#include "driver/core/command_record.h"

namespace dravix::older {

enum class Command : uint8_t {
  GetScannerStatus,
  GetCalibrationStatus,
  GetScanLineTime,
  GetAGData,
  SetAGData,
  SetSecondGamma,
  GetScannerUnitReady,
  SetLamp,
  StartScan,
  DetailScanToHost,
  Stop,
  SetMemory,
  SetScannerUnit,
  SetScanningWindow,
  SetScanParameter,
  GetErrorInformation,
};

struct CommandShape {
  uint8_t opcode;
  uint8_t second_byte;   // 0x20; 0x60 for Set Memory
  uint32_t length;       // the frame's length field
  uint32_t send_bytes;   // frame and data
  uint32_t reply_bytes;  // requested reply
  const char* name;      // "[MFP Command] ..."
};

// false when the generation does not have the command.
bool commandShape(Command command, uint8_t generation, CommandShape* shape);

// A command record (the shared record of one exchange: send bytes, then zeroed
// receive bytes, in one allocation) with its frame built and its name set; null when
// memory is short or the generation lacks the command.
CommandRecord* newCommand(Command command, uint8_t generation);

// The frame of the generation: 16 bytes (32-bit length at 12) or, for generation 4,
// 10 bytes (16-bit length at 7). frame holds the generation's frame length.
void buildFrame(uint8_t generation, uint8_t opcode, uint8_t second_byte, uint32_t length, uint8_t* frame);

// The read command: 16 bytes with a 32-bit size at 12, or the 10-byte generation-4 form
// with a 24-bit size at 6. Returns its length.
uint32_t buildReadCommand(uint8_t generation, uint32_t request, uint8_t* command);

}  // namespace dravix::older

#endif
