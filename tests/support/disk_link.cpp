/*
 * Holds assembler text that finds a device or subprogram by name and calls it, with small VDP
 * access routines below. The link works in two workspaces: in LNKWS it copies the name from VDP
 * memory to LNKBUF, up to a dot or the end, then it switches to >83E0 to search the cards and run
 * the entry. Its place in the search is kept in >83D0 (CRU base) and >83D2 (list entry), so it can
 * go on after an entry declines. Back in LNKWS it turns the PAB status byte into the caller's R0
 * and EQ.
 */
#include "support/disk_link.h"

// For DSK1.FILE, R4 stops at 4, and >8356 moves on by 5, from the length byte to the dot. The list
// offset is read as LNKWS+10 because R5 of that workspace is out of reach after LWPI >83E0. A
// status byte of >E0 shifts down to error 7. The VDP routines overwrite R10 with their return
// address, and the multi-byte ones need R2 of at least 1.
const char* const disk_link_source = R"(
* ---- device-service link ---------------------------------------------------------------
LNKWS  EQU  >8320
DSRLNK DATA LNKWS,LNKENT
LNKENT MOV  *R14+,R5            list offset in the ROM header: 8 devices, 10 subprograms
       SZCB @LNK20,R15          no error so far
       MOV  @>8356,R0           the name length byte
       MOV  R0,R9
       AI   R9,-8               R9: the PAB status byte
       BL   @VSBR
       MOVB R1,R3
       SRL  R3,8                R3: name length
       SETO R4                  R4: characters of the device name
       LI   R2,LNKBUF
LNKNAM INC  R0
       INC  R4
       C    R4,R3
       JEQ  LNKLEN
       BL   @VSBR
       MOVB R1,*R2+
       CB   R1,@LNKDOT
       JNE  LNKNAM
LNKLEN MOV  R4,R4
       JEQ  LNKNO
       CI   R4,7
       JGT  LNKNO
       MOV  R4,@>8354           device name length
       INC  R4
       A    R4,@>8356           >8356: the byte after the device name
       LWPI >83E0
       LI   R12,>1000
LNKCRD MOV  R12,@>83D0
       SBO  0
       LI   R2,>4000
       CB   *R2,@LNKAA
       JNE  LNKOFF
       A    @LNKWS+10,R2        the list's head
LNKNXT MOV  *R2,R2
       JEQ  LNKOFF
       MOV  R2,@>83D2
       MOV  @2(R2),R9           entry
       MOVB @>8355,R5
       CB   R5,@4(R2)
       JNE  LNKNXT
       SRL  R5,8
       LI   R6,LNKBUF
       MOV  R2,R7
       AI   R7,5
LNKCMP CB   *R6+,*R7+
       JNE  LNKNXT
       DEC  R5
       JNE  LNKCMP
       BL   *R9
       JMP  LNKMOR              R11: not served, try the rest of the list
       SBZ  0                   R11 + 2: done
       LWPI LNKWS
       MOV  R9,R0
       BL   @VSBR               the PAB status byte
       SRL  R1,13
       JNE  LNKERR
       RTWP
LNKMOR MOV  @>83D0,R12
       SBO  0
       MOV  @>83D2,R2
       JMP  LNKNXT
LNKOFF SBZ  0
       AI   R12,>0100
       CI   R12,>2000
       JNE  LNKCRD
       LWPI LNKWS
LNKNO  CLR  R1                  no such device: error 0
LNKERR SWPB R1
       MOVB R1,*R13             the error code into the caller's R0
       SOCB @LNK20,R15          and EQ set
       RTWP
LNK20  BYTE >20
LNKAA  BYTE >AA
LNKDOT TEXT '.'
       EVEN
LNKBUF BSS  8

* ---- VDP routines ------------------------------------------------------------------------
VWADR  ORI  R0,>4000
VRADR  SWPB R0
       MOVB R0,@>8C02
       SWPB R0
       MOVB R0,@>8C02
       ANDI R0,>3FFF
       RT
VSBW   MOV  R11,R10
       BL   @VWADR
       MOVB R1,@>8C00
       B    *R10
VSBR   MOV  R11,R10
       BL   @VRADR
       MOVB @>8800,R1
       B    *R10
VMBW   MOV  R11,R10
       BL   @VWADR
VMBWL  MOVB *R1+,@>8C00
       DEC  R2
       JNE  VMBWL
       B    *R10
VMBR   MOV  R11,R10
       BL   @VRADR
VMBRL  MOVB @>8800,*R1+
       DEC  R2
       JNE  VMBRL
       B    *R10
)";
