// The BIOS video and VGA operations on the host.
#include "platform/platform.h"

void set_video_mode(uint8_t /*mode*/) {}
void write_char_attr(uint8_t /*character*/, uint8_t /*attribute*/, uint16_t /*count*/) {}
void teletype_char(uint8_t /*character*/) {}
void set_palette(const uint8_t* /*rgb*/) {}
void copy_to_video_memory(FarPtr /*pixels*/) {}
