// The DSP's mailboxes, and the start of a program on it.

#pragma once

#include "runtime/audio.h"

void dsp_send_mail(u32 mail);
bool dsp_has_mail(void);
// Waits for one.
u32 dsp_receive_mail(void);

// Takes the DSP through its initialisation code, and has its ROM load and start the program.
void dsp_boot(const void* program, u32 size);

// An emulator that knows programs by their checksums is asked for one with a few bytes that have
// its checksum; a real console would make nothing of them.
void dsp_boot_by_checksum(u32 checksum);
