// The trailer chain behind the archive and the recovery record check.
#pragma once

#include <stdint.h>

#include "platform/far.h"
#include "platform/platform.h"
#include "startup/archive_format.h"

// The trailer of the block being handled; the recovery check reads its
// block_offset, sector_size, area_count and check_value.
extern TrailerBlock g_trailer;

// Limits a recovery record must keep before it is used: the sector buffer
// is the 4096-byte copy buffer, the bad-sector table has 64 entries and the
// parity block is allocated as one block of at most 65,535 bytes.
constexpr uint16_t kMinSectorSize = 4;
constexpr uint16_t kMaxSectorSize = 4096;
constexpr uint16_t kMaxAreaCount = 64;
constexpr uint32_t kMaxParityBytes = 65535;

// True when the trailer's sector_size and area_count lie inside the limits.
bool recovery_record_usable(const TrailerBlock& trailer);

// Checks the archive against the recovery record whose trailer is in
// g_trailer, with the archive handle at the record's first check byte;
// reports, asks and repairs.  Returns unless the user quits.  Without
// `scan` only the record's values are checked.  True when its sectors were
// read (the file opened a second time and the parity's memory found).
bool check_recovery_record(bool scan);

// The check byte of one sector of `size` bytes (zero-filled when short):
// one chain through its bytes from kSectorCheckStart, each step XORing the
// byte into the low half, rotating left by 3 and adding the high half to
// the low one; the byte is the chain's two halves XORed.
constexpr uint16_t kSectorCheckStart = 0x5A37;
inline uint16_t sector_check_step(uint16_t v, uint8_t byte) {
    v = static_cast<uint16_t>(v ^ byte);
    v = static_cast<uint16_t>(v << 3 | v >> 13);
    return static_cast<uint16_t>((v & 0xFF00) | ((v + (v >> 8)) & 0xFF));
}
inline uint8_t sector_check_finish(uint16_t v) { return static_cast<uint8_t>(v ^ v >> 8); }
uint8_t sector_check_byte(const uint8_t* sector, uint16_t size);
// One step of the check-byte checksum: `sum` taking the stored byte `s`.
uint16_t check_byte_checksum_step(uint16_t sum, uint8_t s);
// The parity checksum over `size` bytes (a multiple of 4) of far memory.
uint16_t parity_checksum(FarPtr parity, uint16_t size);

// Small wrappers that keep the call sites short (the DOS stub is tight):
// read_file giving the count read, 0 when the read fails; a seek from the
// start of the file; the current position (0 when it cannot be had).
uint16_t read_bytes(FileHandle handle, FarPtr buffer, uint16_t count);
bool seek_from_start(FileHandle handle, uint32_t offset);
uint32_t file_position(FileHandle handle);

// Sets bytes [from, to) of far memory to zero, through the copy buffer,
// which it leaves zeroed.
void far_zero(FarPtr block, uint16_t from, uint16_t to);
