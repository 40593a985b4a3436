* R#1 without the display bit: the whole picture shows the backdrop of R#7, whatever the
* tables hold.
       AORG >0000
       DATA >8300,START
START  LIMI 0
       LI   R0,>0000
       LI   R1,>1100
       LI   R2,>4000
       BL   @VGEN
       LI   R1,REGS
       BL   @VREGS
HALT   JMP  HALT
REGS   DATA >0000,>0100,>0709,>FFFF
