* Zelk4 boot ROM.
*
* Stands in for the console ROM at >0000-1FFF, which is not ours to ship. It leaves the machine
* the way the console leaves it for a cartridge program (VDP registers, our own character set
* at the pattern table, a quiet scratchpad for the native interrupt service, WP = >83E0), then
* starts the cartridge at >6000: the only program directly, or the one chosen from a menu of
* the program list in link order (number keys; after about five seconds the first one).

GPLWS  EQU  >83E0               workspace a cartridge program starts with
NAMES  EQU  >0000               name table
PATS   EQU  >0800               pattern table
COLS   EQU  >0380               colour table
SPRAT  EQU  >0300               sprite attribute list
MAXPRG EQU  9                   programs offered in the menu
WAITFR EQU  300                 frames before the menu starts the first program

       AORG >0000
       DATA GPLWS,START         reset vector
       DATA >83C0,INT1          level 1: the VDP interrupt, acknowledged and ignored

       AORG >0080
INT1   MOVB @VDPST,R0           reading the status clears the VDP's interrupt
       RTWP

* ---------------------------------------------------------------------------------------
START  LIMI 0
       LWPI GPLWS
       CLR  @>6000              select the first cartridge bank
       LI   R0,>8300            clear the scratchpad below our workspace: no sprites in
CLRSP  CLR  *R0+                motion, no sound list, no user interrupt routine, the
       CI   R0,GPLWS            screen time-out counter at 0, all service flags clear
       JNE  CLRSP

       LI   R0,VREGS            VDP registers 0-7
       BL   @SETREG
       MOVB @VREGS+1,@>83D4     the service blanks the screen from this copy of R1

       BL   @CLS
       LI   R0,PATS             blank patterns for the control codes
       CLR  R1
       LI   R2,>100
       BL   @VFILL
       LI   R0,PATS+>100        our character set for >20->7F
       LI   R1,CHARS
       LI   R2,96*8
       BL   @VMBW
       LI   R0,COLS             black characters on the backdrop
       LI   R1,>1000
       LI   R2,32
       BL   @VFILL
       LI   R0,SPRAT            no sprites
       LI   R1,>D000
       LI   R2,1
       BL   @VFILL

* ---- the cartridge header -------------------------------------------------------------
       CB   @>6000,@HDRMRK
       JNE  NOCART
       MOV  @>6006,R4           first program entry
       JEQ  NOCART
       CLR  R5                  count the entries in link order (at most MAXPRG)
       MOV  R4,R3
COUNT  INC  R5
       CI   R5,MAXPRG
       JEQ  COUNTD
       MOV  *R3,R3
       JNE  COUNT
COUNTD CI   R5,1
       JEQ  RUN

* ---- more than one program: the menu ---------------------------------------------------
       LI   R0,NAMES+32+3
       LI   R1,MTITLE
       LI   R2,MTEND-MTITLE
       BL   @VMBW
       MOV  R4,R3               R3: entry, R6: its menu number, R7: screen position
       LI   R6,'1'*256
       LI   R7,NAMES+4*32+2
       MOV  R5,R10              entries to list
MLINE  MOV  R7,R0
       BL   @VWA
       MOVB R6,@VDPWD
       LI   R1,MFOR
       LI   R2,5
MFORL  MOVB *R1+,@VDPWD
       DEC  R2
       JNE  MFORL
       MOVB @4(R3),R2           name length, at most 24 characters
       SRL  R2,8
       CI   R2,24
       JLE  MNAME
       LI   R2,24
MNAME  MOV  R3,R1
       AI   R1,5
       MOV  R2,R2
       JEQ  MNEXT
MNAMEL MOVB *R1+,@VDPWD
       DEC  R2
       JNE  MNAMEL
MNEXT  AI   R6,>0100
       AI   R7,64
       MOV  *R3,R3
       DEC  R10
       JNE  MLINE

MWAIT  LI   R8,WAITFR           frames left before the first program starts
MPOLL  CLR  R9                  R9: digit being tested, 1 to the number of entries
MKEY   INC  R9
       MOV  R9,R10
       DEC  R10
       SLA  R10,1
       MOV  @DIGCOL(R10),R1     keyboard column of the digit
       LI   R12,>0024
       LDCR R1,3
       LI   R12,>0006
       STCR R2,8                inputs 3-10, active low
       INV  R2
       COC  @DIGBIT(R10),R2
       JEQ  PICKED
       C    R9,R5
       JLT  MKEY
       MOVB @VDPST,R0           count frames on the status flag
       JGT  MPOLL
       JEQ  MPOLL
       DEC  R8
       JNE  MPOLL
       LI   R9,1
PICKED MOV  R4,R3               walk to entry number R9
PICKL  DEC  R9
       JEQ  PICKD
       MOV  *R3,R3
       JMP  PICKL
PICKD  MOV  R3,R4
       BL   @CLS

* ---- start the program in R4 ----------------------------------------------------------
RUN    MOV  @2(R4),R0
       LWPI GPLWS
       LIMI 0
       B    *R0

* ---- no cartridge ----------------------------------------------------------------------
NOCART LI   R0,NAMES+10*32+9
       LI   R1,NCTEXT
       LI   R2,NCEND-NCTEXT
       BL   @VMBW
       LI   R0,NAMES+13*32+5
       LI   R1,NCHELP
       LI   R2,NHEND-NCHELP
       BL   @VMBW
IDLE   LIMI 2                   let the interrupt service run (QUIT works)
       LIMI 0
       JMP  IDLE

* ---- data ------------------------------------------------------------------------------
* VDP registers as the console leaves them for a cartridge: Graphics 1, 16 KiB, display and
* frame interrupt on; names >0000, colours >0380, patterns >0800, sprites >0300 / >0000;
* black text, cyan backdrop.
VREGS  BYTE >00,>E0,>00,>0E,>01,>06,>00,>17
HDRMRK BYTE >AA
MTITLE TEXT 'CHOOSE A PROGRAM:'
MTEND
MFOR   TEXT ' FOR '
NCTEXT TEXT 'NO CARTRIDGE'
NCEND
NCHELP TEXT 'LIST ONE IN TIDATA: C 6000'
NHEND
       EVEN
* Keyboard column (high byte, for LDCR) and input mask (inverted STCR byte, high byte) of
* the digits 1 to 9.
DIGCOL DATA >0500,>0100,>0200,>0300,>0400,>0400,>0300,>0200,>0100
DIGBIT DATA >1000,>1000,>1000,>1000,>1000,>0800,>0800,>0800,>0800

* The character set for >20->7F: the build copies the built-in font here.
CHARS  BSS  96*8

* The return path of a user interrupt routine (it branches here through R11): back to the
* interrupted program, whose WP, PC and ST the interrupt service saved as R13-R15 of the
* workspace at >83C0.
       AORG >0AB8
       LWPI >83C0
       RTWP
