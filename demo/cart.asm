* Zelk4 demo cartridge.
*
* Screen one, Graphics 1: text in the console's colours, four sprites moved by the console's
* interrupt service (automatic sprite motion), a tune played by the service from a sound list
* in VDP memory, and the keyboard echoed through our own scan of the CRU keyboard matrix.
* ENTER switches to screen two, a Graphics 2 picture drawn by the program; ENTER again comes
* back to screen one exactly as it was. Runs from the boot ROM's start, with WP = >83E0.

NAMES  EQU  >0000
PATS   EQU  >0800
SPRAT  EQU  >0300               sprite attribute list (where the service moves sprites)
MOTION EQU  >0780               sprite motion table (where the service reads velocities)
TUNE   EQU  >3F00               sound list in VDP memory, clear of both screens' tables
FONTKP EQU  >3800               a copy of the character set >20->7F, clear of them too
NSPR   EQU  4

       AORG >6000
       BYTE >AA,1,1,0           header: valid, version 1, one program
       DATA 0                   power-up list
       DATA PROGS               program list
       DATA 0,0,0,0
PROGS  DATA 0,MAIN
       BYTE 10
       TEXT 'ZELK4 DEMO'
       EVEN

* ---------------------------------------------------------------------------------------
MAIN   LIMI 0
       LWPI >83E0
* The picture of screen two covers the character set the boot ROM left: keep a copy.
       LI   R3,PATS+>20*8
       LI   R4,FONTKP
       LI   R5,96*8
       BL   @VCOPY
SCRN1  LI   R0,G1REGS           Graphics 1 registers
       BL   @SETREG
       BL   @CLS
       LI   R0,TITLE
       BL   @PRINTS             all the texts of screen one
* Colour groups: the title's letters (copies of A-Z at >C1->DA) dark red, the digits and
* the key echo dark blue, the rest black on the cyan backdrop.
       LI   R0,>0380
       LI   R1,COLTAB
       LI   R2,32
       BL   @VMBW
       LI   R3,PATS+>40*8       copy the patterns of >40->5F to >C0->DF
       LI   R4,PATS+>C0*8
       LI   R5,32*8
       BL   @VCOPY
* Sprite shapes at >80->83 (sprite patterns share the pattern table: R6 = 1), their
* positions and colours, and their velocities for the interrupt service.
       LI   R0,PATS+>80*8
       LI   R1,SHAPES
       LI   R2,4*8
       BL   @VMBW
       LI   R0,SPRAT
       LI   R1,SPRITES
       LI   R2,NSPR*4+1
       BL   @VMBW
       LI   R0,MOTION
       LI   R1,VELOC
       LI   R2,NSPR*4
       BL   @VMBW
       LI   R0,NSPR*256
       MOVB R0,@>837A           sprites in automatic motion
* The tune: copy the sound list into VDP memory and start it there.
       LI   R0,TUNE
       LI   R1,SLIST
       LI   R2,SLEND-SLIST
       BL   @VMBW
       LI   R0,>0100
       MOVB R0,@>83FD           the list lies in VDP memory
       LI   R0,TUNE
       MOV  R0,@>83CC
       LI   R0,>0100
       MOVB R0,@>83CE           play its first block on the next interrupt
       LI   R15,>0800           R15: ENTER was down (taken as held, so that the press that
*                               brought us here does not count again)

* ---- screen one's loop -----------------------------------------------------------------
LOOP1  LIMI 2                   the interrupt service runs between these two
       LIMI 0
       BL   @SCAN
       LI   R0,NAMES+18*32+16   the key, or a blank
       BL   @VWA
       MOVB R8,@VDPWD
       LI   R0,NAMES+19*32+11   the modifiers
       BL   @VWA
       LI   R1,MODTXT
       LI   R3,>0100
MODL   MOVB *R1+,R2             each name shows while its key is down
       CZC  R3,R9
       JNE  MODON
       LI   R2,>2000
MODON  MOVB R2,@VDPWD
       CI   R1,MODEND
       JEQ  MODX
       CB   @-1(R1),@SPACE
       JNE  MODL
       SLA  R3,1
       JMP  MODL
MODX   BL   @ENTER
       JEQ  LOOP1

* ---- screen two: a Graphics 2 picture --------------------------------------------------
       CLR  R0
       MOVB R0,@>837A           no sprite motion: the bitmap tables fill VDP memory
       LI   R0,G2REGS
       BL   @SETREG
       LI   R0,>1800            names: 0-255 in each third
       BL   @VWA
       CLR  R1
NAMEL  MOVB R1,@VDPWD
       AI   R1,>0100
       INC  R0
       CI   R0,>1800+768
       JNE  NAMEL
       LI   R0,>1B00            no sprites
       BL   @VWA
       LI   R1,>D000
       MOVB R1,@VDPWD
* Rings around the centre: for pixel (x, y), d = (x - 128)^2 + (y - 96)^2; the pixel is
* set where bit 8 of d is, and each 8-pixel byte takes a colour from bits 9-11 of d at its
* first pixel. The byte for line y, column c lies at (y / 8) * 256 + c * 8 + y mod 8 in the
* pattern table (>0000) and at the same offset in the colour table (>2000).
       CLR  R13                 y
PICY   CLR  R14                 x of the byte's first pixel
PICX   MOV  R13,R0
       AI   R0,-96
       ABS  R0
       MPY  R0,R0               R0:R1 = dy^2
       MOV  R1,R10
       CLR  R6                  the byte being built
       LI   R7,8
PIXEL  MOV  R14,R0
       AI   R0,-128
       ABS  R0
       MPY  R0,R0
       A    R10,R1              d
       CI   R7,8
       JNE  PIXB
       MOV  R1,R5               the first pixel's d picks the colour
PIXB   SLA  R6,1
       COC  @BIT8,R1
       JNE  PIXN
       INC  R6
PIXN   INC  R14
       DEC  R7
       JNE  PIXEL
       MOV  R13,R0              VDP offset of the byte
       SRL  R0,3
       SWPB R0
       MOV  R14,R1
       AI   R1,-8
       A    R1,R0
       MOV  R13,R1
       ANDI R1,7
       A    R1,R0
       MOV  R0,R4
       BL   @VWA
       SWPB R6
       MOVB R6,@VDPWD
       MOV  R4,R0
       AI   R0,>2000
       BL   @VWA
       SRL  R5,9
       ANDI R5,7
       MOVB @RINGC(R5),@VDPWD
       CI   R14,256
       JNE  PICX
       INC  R13
       CI   R13,192
       JNE  PICY

LOOP2  LIMI 2
       LIMI 0
       BL   @SCAN
       BL   @ENTER
       JEQ  LOOP2
* Back to screen one: VDP memory below the kept copy as the boot ROM left it (zero, and the
* character set), then screen one's own tables as at the start.
       LI   R0,G1REGS
       BL   @SETREG
       CLR  R0
       CLR  R1
       LI   R2,FONTKP
       BL   @VFILL
       LI   R3,FONTKP
       LI   R4,PATS+>20*8
       LI   R5,96*8
       BL   @VCOPY
       B    @SCRN1

* ---- helpers -----------------------------------------------------------------------------
* ENTER: EQ unless ENTER went down since the last scan (R9 bit >0800 is ENTER now, R15 what
* it was).
ENTER  MOV  R9,R0
       ANDI R0,>0800
       MOV  R15,R1
       MOV  R0,R15
       SZC  R1,R0
       RT

* VCOPY: R5 bytes of VDP memory from R3 to R4, byte by byte (R3, R4 advance; R5 ends at 0).
VCOPY  MOV  R11,R10
VCOPYL MOV  R3,R0
       BL   @VRA
       MOVB @VDPRD,R6
       MOV  R4,R0
       BL   @VWA
       MOVB R6,@VDPWD
       INC  R3
       INC  R4
       DEC  R5
       JNE  VCOPYL
       B    *R10

* SCAN: reads the keyboard matrix through the CRU. R8 = the character of the first letter,
* digit or punctuation key down (high byte; a blank when none), R9 = modifier bits: >0100
* FCTN, >0200 SHIFT, >0400 CTRL, >0800 ENTER. A key press also restarts the screen time-out.
SCAN   LI   R8,>2000
       CLR  R9
       CLR  R3                  column
       LI   R4,KEYMAP
SCANC  MOV  R3,R1
       SWPB R1
       LI   R12,>0024
       LDCR R1,3                select the column
       LI   R12,>0006
       STCR R2,8                inputs 3-10, 0 where a key is down
       INV  R2
       LI   R5,>0100
SCANB  CZC  R5,R2
       JEQ  SCANN
       MOVB *R4,R6              the key's character, or a modifier code below >20
       CB   R6,@SPACE
       JHE  SCANK
       MOVB R6,R7
       SRL  R7,7                the modifier code times 2
       JEQ  SCANN
       SOC  @MODBIT-2(R7),R9
       JMP  SCANN
SCANK  CB   R8,@SPACE           keep the first key found
       JNE  SCANN
       MOVB R6,R8
       CLR  @>83D6
SCANN  INC  R4
       SLA  R5,1
       JNC  SCANB
       INC  R3
       CI   R3,6
       JNE  SCANC
       RT

* PRINTS: texts from R0: each a word with its screen position, a length byte and the
* characters; a position of >FFFF ends the list.
PRINTS MOV  R11,R10
       MOV  R0,R3
PRTL   MOV  *R3+,R0
       CI   R0,>FFFF
       JEQ  PRTX
       BL   @VWA
       MOVB *R3+,R2
       SRL  R2,8
PRTC   MOVB *R3+,@VDPWD
       DEC  R2
       JNE  PRTC
       INC  R3                  to the next even address
       ANDI R3,>FFFE
       JMP  PRTL
PRTX   B    *R10

* ---- data --------------------------------------------------------------------------------
G1REGS BYTE >00,>E0,>00,>0E,>01,>06,>01,>07
G2REGS BYTE >02,>E0,>06,>FF,>03,>36,>07,>01
SPACE  BYTE >20
       EVEN
BIT8   DATA >0100
MODBIT DATA >0100,>0200,>0400,>0800
* Colours by groups of 8 characters: >00->3F black; digits dark blue; >40->7F black;
* >80->BF (sprite shapes) unused; >C0->DF dark red (title letters).
COLTAB BYTE >10,>10,>10,>10,>10,>10,>40,>40,>10,>10,>10,>10,>10,>10,>10,>10
       BYTE >10,>10,>10,>10,>10,>10,>10,>10,>60,>60,>60,>60,>10,>10,>10,>10
RINGC  BYTE >21,>31,>51,>71,>91,>A1,>D1,>F1
* The keyboard matrix by column (0-5) and input (3-10): a character, or a modifier code:
* 1 FCTN, 2 SHIFT, 3 CTRL, 4 ENTER, 0 nothing.
KEYMAP BYTE '=',' ',4,0,1,2,3,0
       BYTE '.','L','O','9','2','S','W','X'
       BYTE ',','K','I','8','3','D','E','C'
       BYTE 'M','J','U','7','4','F','R','V'
       BYTE 'N','H','Y','6','5','G','T','B'
       BYTE '/',';','P','0','1','A','Q','Z'
MODTXT TEXT 'FCTN SHIFT CTRL'
MODEND
       EVEN
* Screen one's texts: position, length, characters. The title's letters are >80 above ASCII.
TITLE  DATA 1*32+11
       BYTE 10,>DA,>C5,>CC,>CB,'4',' ',>C4,>C5,>CD,>CF
       EVEN
       DATA 2*32+8
       BYTE 16
       TEXT 'FOR THE TI-99/4A'
       EVEN
       DATA 4*32+2
       BYTE 27
       TEXT 'THE SPRITES MOVE BY THE VDP'
       EVEN
       DATA 5*32+2
       BYTE 28
       TEXT 'INTERRUPT: AUTOMATIC MOTION.'
       EVEN
       DATA 7*32+2
       BYTE 26
       TEXT 'A SOUND LIST PLAYS A TUNE.'
       EVEN
       DATA 16*32+2
       BYTE 14
       TEXT 'PRESS ANY KEY:'
       EVEN
       DATA 18*32+11
       BYTE 4
       TEXT 'KEY:'
       EVEN
       DATA 21*32+2
       BYTE 25
       TEXT 'ENTER: A GRAPHICS 2 IMAGE'
       EVEN
       DATA >FFFF
SHAPES BYTE >3C,>7E,>FF,>FF,>FF,>FF,>7E,>3C     ball
       BYTE >18,>3C,>7E,>FF,>FF,>7E,>3C,>18     diamond
       BYTE >18,>18,>FF,>FF,>FF,>18,>18,>18     cross
       BYTE >81,>42,>24,>18,>18,>24,>42,>81     saltire
* Sprites: Y, X, pattern, colour; then the end marker.
SPRITES BYTE 40,30,>80,>06
       BYTE 90,200,>81,>04
       BYTE 120,60,>82,>0D
       BYTE 150,150,>83,>0C
       BYTE >D0
       EVEN
* Velocities in 1/16 pixel per frame: VY, VX, and the two fraction bytes.
VELOC  BYTE >10,>18,0,0
       BYTE >F0,>08,0,0
       BYTE >08,>E8,0,0
       BYTE >F8,>F0,0,0
* The tune: blocks of a count, sound-chip bytes and a duration in frames; a count of 0 jumps
* to the address that follows (here back to the start, in VDP memory).
SLIST  BYTE 3,>86,>0D,>92,15    C  tone 1 at attenuation 2
       BYTE 3,>8A,>0A,>92,15    E
       BYTE 3,>8F,>08,>92,15    G
       BYTE 3,>8B,>06,>92,30    C
       BYTE 1,>9F,15            silence
       BYTE 0
       DATA TUNE
SLEND
