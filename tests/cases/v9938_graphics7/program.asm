* Graphics 7 drawn with the V9938 commands: fills, lines in four directions, a logical
* pixel set, copies (one overlapping its own source), a round trip through the expansion
* memory and a point read.
       AORG >0000
       DATA >8300,START
START  LIMI 0
       LI   R1,MODE
       BL   @VREGS
* The commands, then a point read and a pixel set in the colour it found.
       LI   R7,CMDS
       LI   R8,NCMDS
       LI   R6,PREAD
       LI   R1,PSET
       BL   @VCMDS
HALT   JMP  HALT

MODE   DATA >000E,>0140,>020F,>0700,>0980,>FFFF
PSET   DATA >243C,>2500,>2664,>2700,>2E50,>FFFF
* Command blocks: SX, SY, DX, DY, NX, NY (low and high bytes), colour, argument, code.
* point read of (104, 124)
PREAD  BYTE >68,>00,>7C,>00,>00,>00,>00,>00,>00,>00,>00,>00,>00,>00,>40
* the whole page
CMDS   BYTE >00,>00,>00,>00,>00,>00,>00,>00,>00,>01,>D4,>00,>25,>00,>C0
* a green block
       BYTE >00,>00,>00,>00,>10,>00,>10,>00,>40,>00,>30,>00,>E0,>00,>C0
* a red block drawn left and up from its corner
       BYTE >00,>00,>00,>00,>EF,>00,>C3,>00,>40,>00,>30,>00,>1C,>0C,>C0
* a diagonal
       BYTE >00,>00,>00,>00,>00,>00,>00,>00,>FF,>00,>D3,>00,>FF,>00,>70
* a steep line, long side vertical
       BYTE >00,>00,>00,>00,>80,>00,>00,>00,>D4,>00,>28,>00,>03,>01,>70
* a line with the left bit: it starts at (151, 10) and runs down-right
       BYTE >00,>00,>00,>00,>FA,>00,>0A,>00,>64,>00,>32,>00,>FC,>04,>70
* a line with the up bit: it starts at (10, 141) and runs down-right
       BYTE >00,>00,>00,>00,>0A,>00,>C8,>00,>64,>00,>3C,>00,>E3,>08,>70
* an EOR pixel in the green block
       BYTE >00,>00,>00,>00,>14,>00,>14,>00,>00,>00,>00,>00,>FF,>00,>53
* the green block copied
       BYTE >10,>00,>10,>00,>64,>00,>78,>00,>40,>00,>30,>00,>00,>00,>D0
* a block in the expansion memory
       BYTE >00,>00,>00,>00,>00,>00,>00,>00,>20,>00,>08,>00,>9B,>20,>C0
* copied from there onto the page
       BYTE >00,>00,>00,>00,>C8,>00,>14,>00,>20,>00,>08,>00,>00,>10,>D0
* the green block moved down 4 lines over itself: rows go top to bottom, so its first 4
* lines repeat down the block
       BYTE >10,>00,>10,>00,>10,>00,>14,>00,>40,>00,>30,>00,>00,>00,>D0
NCMDS  EQU  12
       EVEN
