* Graphics 6 drawn with the V9938 commands on the second page, shown with the odd rows
* taken from the first page (R#9 = >81).
       AORG >0000
       DATA >8300,START
START  LIMI 0
       LI   R1,MODE
       BL   @VREGS
* R#2 = >3F (the second page) must be written by code outside the console ROM, or the
* register write is corrected to >0F: a routine of three instructions runs from the scratchpad.
       LI   R1,SCR
       LI   R2,>8320
       LI   R3,5
SCRL   MOV  *R1+,*R2+
       DEC  R3
       JNE  SCRL
       LI   R5,>3F00
       LI   R6,>8200
       BL   @>8320
* The commands, then a point read and a pixel set in the colour it found.
       LI   R7,CMDS
       LI   R8,NCMDS
       LI   R6,PREAD
       LI   R1,PSET
       BL   @VCMDS
HALT   JMP  HALT

* Runs in the scratchpad: writes R5 and R6 to the control port.
SCR    MOVB R5,@>8C02
       MOVB R6,@>8C02
       RT

MODE   DATA >000A,>0140,>0700,>0981,>FFFF
PSET   DATA >2490,>2501,>262C,>2701,>2E50,>FFFF
* Command blocks: SX, SY, DX, DY, NX, NY (low and high bytes), colour, argument, code.
* point read of (301, 356)
PREAD  BYTE >2D,>01,>64,>01,>00,>00,>00,>00,>00,>00,>00,>00,>00,>00,>40
* the first page, blue
CMDS   BYTE >00,>00,>00,>00,>00,>00,>00,>00,>00,>02,>D4,>00,>44,>00,>C0
* the second page, white
       BYTE >00,>00,>00,>00,>00,>00,>00,>01,>00,>02,>D4,>00,>FF,>00,>C0
* a striped block
       BYTE >00,>00,>00,>00,>20,>00,>10,>01,>80,>00,>28,>00,>23,>00,>C0
* a diagonal
       BYTE >00,>00,>00,>00,>00,>00,>00,>01,>FF,>01,>D3,>00,>08,>00,>70
* a steep line drawn left and up to its corner
       BYTE >00,>00,>00,>00,>F4,>01,>C8,>01,>96,>00,>64,>00,>06,>0D,>70
* an AND pixel
       BYTE >00,>00,>00,>00,>2D,>01,>64,>01,>00,>00,>00,>00,>05,>00,>51
* a NOT pixel
       BYTE >00,>00,>00,>00,>2E,>01,>64,>01,>00,>00,>00,>00,>03,>00,>54
* the striped block copied
       BYTE >20,>00,>10,>01,>2C,>01,>96,>01,>80,>00,>28,>00,>00,>00,>D0
* part of it copied leftward
       BYTE >9F,>00,>10,>01,>DF,>01,>3C,>01,>40,>00,>14,>00,>00,>04,>D0
NCMDS  EQU  9
       EVEN
