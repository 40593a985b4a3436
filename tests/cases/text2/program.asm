* Text 2 on the V9938 with R#9 = >80: 27 rows of 80 columns, every line drawn twice, cells
* whose blink bit is set in the blink colours of R#12. The name table base is written as >F3
* from the console ROM, which stores >03 and logs the correction.
       AORG >0000
       DATA >8300,START
START  LIMI 0
       LI   R1,REGS
       BL   @VREGS
       LI   R0,>0000       names: 2160 cells
       LI   R1,>0700
       LI   R2,2160
       BL   @VGEN
       LI   R0,>1000       patterns
       LI   R1,>2900
       LI   R2,2048
       BL   @VGEN
       LI   R0,>0A00       blink bits: 270 bytes
       LI   R1,>9100
       LI   R2,270
       BL   @VGEN
HALT   JMP  HALT
REGS   DATA >0004,>0150,>02F3,>032F,>0A00,>0402,>07F4,>0980,>0C8A,>FFFF
