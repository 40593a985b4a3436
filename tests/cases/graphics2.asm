* Graphics 2 (R0VAL >02) or, on the V9938, Graphics 3 (R0VAL >04): every third shows
* characters 0-255 from its own 2 KiB of patterns and colours, so the same character number
* looks different in each third; the low bits of R#3 and R#4 do not mask the tables. Two
* sprites lie over the border between the first two thirds.
       AORG >0000
       DATA >8300,START
START  LIMI 0
       LI   R1,REGS
       BL   @VREGS
       LI   R0,>1800       names: 0-255 in every third
       LI   R1,>0000
       LI   R2,768
       BL   @VGEN
       LI   R0,>0000       patterns, 6 KiB
       LI   R1,>1D00
       LI   R2,6144
       BL   @VGEN
       LI   R0,>2000       colours, 6 KiB
       LI   R1,>3500
       LI   R2,6144
       BL   @VGEN
       LI   R0,>3800       sprite patterns: a solid block
       LI   R1,>FF00
       LI   R2,8
       BL   @VFILL
       LI   R0,>1B00       sprite attributes
       LI   R1,SATT
       LI   R2,9
       BL   @VMBW
HALT   JMP  HALT
REGS   DATA >0000+R0VAL,>0140,>0206,>03FF,>0403,>0536,>0607,>0701,>FFFF
SATT   BYTE >3B,>40,>00,>0F
       BYTE >3B,>C0,>00,>06
       BYTE >D0
