* Text 1: 40 columns of 6-pixel characters with 8-pixel margins in the background colour;
* white text on dark red, the names and patterns at non-zero bases.
       AORG >0000
       DATA >8300,START
START  LIMI 0
       LI   R1,REGS
       BL   @VREGS
       LI   R0,>0C00       names: 960 cells
       LI   R1,>0300
       LI   R2,960
       BL   @VGEN
       LI   R0,>1000       patterns
       LI   R1,>4700
       LI   R2,2048
       BL   @VGEN
HALT   JMP  HALT
REGS   DATA >0000,>01D0,>0203,>0402,>07F6,>FFFF
