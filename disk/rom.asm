* Zelk4 disk controller ROM.
*
* The device ROM at >4000 that console software finds through its device-service link: the
* standard header, a power-up routine, the devices DSK1 to DSK9 and the subprograms >10 to
* >16. The services themselves run natively: the emulator performs them when the processor
* reaches their entry points (>4800 file requests, >4810 power-up, >4820 + 2 x (n - >10)
* subprogram n), before the instruction there is fetched. The code at the entry points only
* says what a return looks like.

       AORG >4000
       BYTE >AA                 valid header
       BYTE >02                 version
       DATA 0                   no programs, reserved
       DATA POWER               power-up list
       DATA 0                   program list
       DATA DSRS                device list
       DATA SUBS                subprogram list
       DATA 0                   interrupt list
       DATA 0

* ---- power-up list: one routine ---------------------------------------------------------
POWER  DATA 0,>4810

* ---- devices: link, entry, name length, name (four characters: DSKn) --------------------
DSRS   DATA DSR2,>4800
       BYTE 4
       TEXT 'DSK1'
DSR2   DATA DSR3,>4800
       BYTE 4
       TEXT 'DSK2'
DSR3   DATA DSR4,>4800
       BYTE 4
       TEXT 'DSK3'
DSR4   DATA DSR5,>4800
       BYTE 4
       TEXT 'DSK4'
DSR5   DATA DSR6,>4800
       BYTE 4
       TEXT 'DSK5'
DSR6   DATA DSR7,>4800
       BYTE 4
       TEXT 'DSK6'
DSR7   DATA DSR8,>4800
       BYTE 4
       TEXT 'DSK7'
DSR8   DATA DSR9,>4800
       BYTE 4
       TEXT 'DSK8'
DSR9   DATA 0,>4800
       BYTE 4
       TEXT 'DSK9'

* ---- subprograms >10 to >16: link, entry, name length 1, the number ---------------------
SUBS   DATA SUB11,>4820
       BYTE 1,>10
SUB11  DATA SUB12,>4822
       BYTE 1,>11
SUB12  DATA SUB13,>4824
       BYTE 1,>12
SUB13  DATA SUB14,>4826
       BYTE 1,>13
SUB14  DATA SUB15,>4828
       BYTE 1,>14
SUB15  DATA SUB16,>482A
       BYTE 1,>15
SUB16  DATA 0,>482C
       BYTE 1,>16

* ---- entry points (served natively) ------------------------------------------------------
       AORG >4800
FILE   INCT R11                 a request returns to R11 + 2: done
       RT
       AORG >4810
PWRUP  B    *R11                power-up returns to R11
       AORG >4820
SUBPRG JMP  SUBEND              >10 sector access
       JMP  SUBEND              >11 format
       JMP  SUBEND              >12 protect
       JMP  SUBEND              >13 rename
       JMP  SUBEND              >14 file input
       JMP  SUBEND              >15 file output
       JMP  SUBEND              >16 number of files
SUBEND INCT R11
       RT
       END
