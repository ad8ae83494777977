/*
 * Turns a command and a device generation into the bytes that go to the device and the reply size
 * to expect. One table holds the length field and reply size per generation; commandShape picks
 * the column and adds the frame size, and newCommand allocates a record of that size and lets
 * buildFrame write its header. The payload of a set command is not filled here: callers write it
 * behind the frame. The read command has a builder of its own, because its size varies with each
 * request.
 */
#include "driver/older/commands.h"

#include <cstring>

#include "driver/core/byte_order.h"
#include "driver/core/command_record.h"
#include "driver/older/generation.h"

namespace dravix::older {

namespace {

struct Row {
  Command command;
  uint8_t opcode;
  const char* name;
  // length and reply per generation 4..7; reply 0: not available.
  uint32_t length[4];
  // Reply sizes include the reply header: Get AG Data has 52 data bytes, giving 54 with the 2-byte
  // header of generation 4 and 60 with the 8-byte one.
  uint32_t reply[4];
};

// Zero can mark a missing command because even a reply without data has its header of 2 or 8
// bytes.
constexpr uint32_t kNone = 0;

// A length of 0 does not mean that a command is missing, as Stop shows; only the reply column
// decides that.
const Row kRows[] = {
    {Command::GetScannerStatus, 0xF3, "[MFP Command] Get Scanner Status", {12, 12, 16, 16}, {14, 20, 24, 24}},
    {Command::GetCalibrationStatus, 0xDA, "[MFP Command] Get Calibration Status", {0, 0, 0, 8}, {kNone, kNone, kNone, 16}},
    {Command::GetScanLineTime, 0xDC, "[MFP Command] Get Scan Line Time", {0, 0, 0, 8}, {kNone, kNone, kNone, 16}},
    {Command::GetAGData, 0xF5, "[MFP Command] Get AG Data", {52, 52, 52, 52}, {54, 60, 60, 60}},
    {Command::SetAGData, 0xEA, "[MFP Command] Set AG Data", {52, 52, 52, 52}, {2, 8, 8, 8}},
    {Command::SetSecondGamma, 0xEE, "[MFP Command] Set SecondGamma", {0, 4104, 2056, 2056}, {kNone, 8, 8, 8}},
    {Command::GetScannerUnitReady, 0xE9, "[MFP Command] Get ScannerUnit Ready", {0, 0, 0, 0}, {2, 8, 8, kNone}},
    {Command::SetLamp, 0xD5, "[MFP Command] SetLamp", {0, 0, 0, 0}, {kNone, kNone, kNone, 8}},
    {Command::StartScan, 0xD9, "[MFP Command] Start Scan", {0, 0, 0, 0}, {kNone, kNone, kNone, 8}},
    {Command::DetailScanToHost, 0xDB, "[MFP Command] Detail Scan To Host", {0, 0, 0, 0}, {2, 8, 8, 8}},
    {Command::Stop, 0xEF, "[MFP Command] Stop", {0, 0, 0, 0}, {2, 8, 8, 8}},
    {Command::SetMemory, 0xCF, "[MFP Command] Set Memory", {10, 0, 0, 0}, {2, kNone, kNone, kNone}},
    {Command::SetScannerUnit, 0xDD, "[MFP Command] Set Scanner Unit", {10, 12, 12, 0}, {2, 8, 8, kNone}},
    {Command::SetScanningWindow, 0xDE, "[MFP Command] Set Scanning Window", {46, 48, 48, 0}, {2, 8, 8, kNone}},
    {Command::SetScanParameter, 0xD8, "[MFP Command] Set Scan Parameter", {0, 0, 0, 56}, {kNone, kNone, kNone, 8}},
    {Command::GetErrorInformation, 0xFF, "[MFP Command] Get Error Information", {16, 16, 16, 16}, {18, 24, 24, 24}},
};

// Set commands carry their data after the frame; queries carry it in the reply.
bool isSetCommand(Command c) {
  // Set Lamp is absent because it has no data after the frame; its value travels in byte 3.
  switch (c) {
    case Command::SetAGData:
    case Command::SetSecondGamma:
    case Command::SetMemory:
    case Command::SetScannerUnit:
    case Command::SetScanningWindow:
    case Command::SetScanParameter:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Leaves shape untouched when it returns false. For generation 7, Set AG Data gives 16 + 52 = 68
// bytes to send and 8 to receive, while Get AG Data has the same length field but sends only the
// 16-byte frame.
bool commandShape(Command command, uint8_t generation, CommandShape* shape) {
  if (!knownGeneration(generation)) return false;
  // The check above keeps this index within 0..3.
  const int g = generation - kGeneration4;
  for (const Row& row : kRows) {
    if (row.command != command) continue;
    if (row.reply[g] == kNone) return false;
    const FrameShape frame = frameShape(generation);
    shape->opcode = row.opcode;
    shape->second_byte = command == Command::SetMemory ? 0x60 : 0x20;
    shape->length = row.length[g];
    shape->send_bytes = frame.frame_length + (isSetCommand(command) ? row.length[g] : 0);
    shape->reply_bytes = row.reply[g];
    shape->name = row.name;
    return true;
  }
  return false;
}

void buildFrame(uint8_t generation, uint8_t opcode, uint8_t second_byte, uint32_t length, uint8_t* frame) {
  if (generation == kGeneration4) {
    std::memset(frame, 0, 10);
    frame[0] = opcode;
    frame[1] = second_byte;
    // The cast keeps 16 bits; the largest generation 4 length in the table is 52.
    set_WORD(frame + 7, static_cast<uint16_t>(length));
    return;
  }
  buildCommandFrame(frame, opcode, length);
  frame[1] = second_byte;
}

// Generation 4 has room for 24 bits, so a request must stay below 0x1000000. A request of 49152
// (0xC000) is written as 00 C0 00.
uint32_t buildReadCommand(uint8_t generation, uint32_t request, uint8_t* command) {
  if (generation == kGeneration4) {
    std::memset(command, 0, 10);
    command[0] = 0xD4;
    command[1] = 0x20;
    command[6] = static_cast<uint8_t>(request >> 16);
    command[7] = static_cast<uint8_t>(request >> 8);
    command[8] = static_cast<uint8_t>(request);
    return 10;
  }
  buildCommandFrame(command, 0xD4, request);
  return 16;
}

CommandRecord* newCommand(Command command, uint8_t generation) {
  CommandShape shape;
  if (!commandShape(command, generation, &shape)) return nullptr;
  // The opcode goes in the high byte, so 0xF3 becomes 0xF300. The caller owns the record and frees
  // it with deleteCommandRecord.
  CommandRecord* rec = newCommandRecord(nullptr, static_cast<uint16_t>(shape.opcode << 8), shape.send_bytes,
                                        shape.reply_bytes);
  if (!rec) return nullptr;
  rec->name = shape.name;
  buildFrame(generation, shape.opcode, shape.second_byte, shape.length, rec->send);
  return rec;
}

}  // namespace dravix::older
