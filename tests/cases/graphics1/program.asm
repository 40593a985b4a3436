* Graphics 1: a name table, pattern table and colour table away from address 0, every
* character and colour group in use, colour 0 showing the backdrop of R#7; no sprites.
       AORG >0000
       DATA >8300,START
START  LIMI 0
       LI   R1,REGS
       BL   @VREGS
       LI   R0,>3800       names: cell n shows ((5n x 256) >> 8) XOR n
       LI   R1,>0500
       LI   R2,768
       BL   @VGEN
       LI   R0,>1000       patterns
       LI   R1,>2B00
       LI   R2,2048
       BL   @VGEN
       LI   R0,>0800       colour groups
       LI   R1,COLORS
       LI   R2,32
       BL   @VMBW
       LI   R0,>3C00       sprite table ends at entry 0
       LI   R1,>D000
       LI   R2,1
       BL   @VFILL
HALT   JMP  HALT
REGS   DATA >0000,>0140,>020E,>0320,>0402,>0578,>0607,>0705,>FFFF
COLORS BYTE >F1,>2E,>30,>04,>56,>07,>8A,>9B
       BYTE >C0,>DF,>E2,>13,>24,>35,>46,>57
       BYTE >68,>79,>8A,>9B,>AC,>BD,>CE,>DF
       BYTE >E0,>F1,>02,>13,>24,>35,>46,>00
