// A device-service link in TMS9900 assembler, written the way console software has always
// found a peripheral's services: scan the CRU bases >1000->1F00, turn the card's ROM on
// (SBO 0), check the >AA header, walk the device (or subprogram) list for the name, BL to the
// entry with WP = >83E0, and take a return to R11 + 2 as "done" (R11 itself: "not mine, go
// on"). Test programs of the disk system call it as
//       MOV  @PABNAM,@>8356     VDP address of the PAB's name length byte (PAB + 9)
//       BLWP @DSRLNK
//       DATA 8                  8: devices, 10: subprograms (name: length 1, then the number)
// and find EQ set and the error code in the high byte of R0 when the request failed.
// The source also has VDP routines, all BL with R0 = VDP address, R1 = CPU address or byte,
// R2 = count: VMBW, VMBR (multi-byte write/read), VSBW (R1 high byte), VSBR (into R1 high).
// The link's workspace is >8320->833F and it keeps its name buffer at LNKBUF (8 bytes, BSS
// in the source).
#pragma once

extern const char* const disk_link_source;
