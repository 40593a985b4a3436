* Graphics 4 drawn with the V9938 commands: fills with odd edges, lines, logical pixel
* sets, copies in two directions and a point read.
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

MODE   DATA >0006,>0140,>020F,>0700,>0980,>FFFF
PSET   DATA >24C8,>2500,>260A,>2700,>2E50,>FFFF
* Command blocks: SX, SY, DX, DY, NX, NY (low and high bytes), colour, argument, code.
* point read of (9, 9)
PREAD  BYTE >09,>00,>09,>00,>00,>00,>00,>00,>00,>00,>00,>00,>00,>00,>40
* the whole page, cyan
CMDS   BYTE >00,>00,>00,>00,>00,>00,>00,>00,>00,>01,>D4,>00,>77,>00,>C0
* a striped block
       BYTE >00,>00,>00,>00,>08,>00,>08,>00,>40,>00,>20,>00,>A5,>00,>C0
* a block with odd x and width: whole bytes only
       BYTE >00,>00,>00,>00,>65,>00,>32,>00,>1F,>00,>14,>00,>CC,>00,>C0
* a line with the up bit: it starts 210 lines higher, at (0, 1), and runs down-right
       BYTE >00,>00,>00,>00,>00,>00,>D3,>00,>FF,>00,>D3,>00,>0F,>08,>70
* a line with the left bit: it starts 199 columns further left, at (56, 0), and runs
* down-right
       BYTE >00,>00,>00,>00,>FF,>00,>00,>00,>C8,>00,>64,>00,>09,>04,>70
* an EOR pixel at an odd x
       BYTE >00,>00,>00,>00,>09,>00,>09,>00,>00,>00,>00,>00,>0F,>00,>53
* a transparent pixel of colour 0
       BYTE >00,>00,>00,>00,>0A,>00,>0A,>00,>00,>00,>00,>00,>00,>00,>58
* the striped block copied
       BYTE >08,>00,>08,>00,>96,>00,>96,>00,>40,>00,>20,>00,>00,>00,>D0
* copied again, left and up from its corners
       BYTE >47,>00,>27,>00,>F7,>00,>78,>00,>40,>00,>20,>00,>00,>0C,>D0
NCMDS  EQU  9
       EVEN
