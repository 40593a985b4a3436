* V9938 palette port: Graphics 2 drawn in three entries changed through port >8C04 (R#16 picks
* the entry, which does not advance), then R#7 makes the changed entry 12 the backdrop, so the
* transparent colour 0 shows it.
       AORG >0000
       DATA >8300,START
START  LIMI 0
       LI   R1,REGS
       BL   @VREGS
       LI   R1,PALS        entries 3, 9 and 12: R#16, then the two port bytes
       LI   R2,3
PALL   MOVB *R1+,R0
       SRL  R0,8
       AI   R0,>1000
       BL   @VWTR
       MOVB *R1+,@>8C04
       MOVB *R1+,@>8C04
       DEC  R2
       JNE  PALL
       LI   R0,>070C       backdrop: entry 12 as changed
       BL   @VWTR
       LI   R0,>1800       names: 0-255 in every third
       LI   R1,>0000
       LI   R2,768
       BL   @VGEN
       LI   R0,>0000       patterns
       LI   R1,>1D00
       LI   R2,6144
       BL   @VGEN
       LI   R0,>2000       colours: 3 on 9, then 12 on 3, then 9 on transparent
       LI   R1,>3900
       LI   R2,2048
       BL   @VFILL
       LI   R0,>2800
       LI   R1,>C300
       LI   R2,2048
       BL   @VFILL
       LI   R0,>3000
       LI   R1,>9000
       LI   R2,2048
       BL   @VFILL
       LI   R0,>1B00       no sprites
       LI   R1,>D000
       LI   R2,1
       BL   @VFILL
HALT   JMP  HALT
REGS   DATA >0002,>0140,>0206,>03FF,>0403,>0536,>0607,>FFFF
PALS   BYTE >03,>70,>07    entry 3: red 56, blue 0, green 56
       BYTE >09,>25,>03    entry 9: red 16, blue 40, green 24
       BYTE >0C,>07,>00    entry 12: red 0, blue 56, green 0
