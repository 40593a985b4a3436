* VDP access shared by the boot ROM and the demo cartridge; the build appends this file to
* each of them. Each routine takes R0 = VDP address and returns through R11; NAMES is the
* name table of the program that includes it.

VDPRD  EQU  >8800               VDP read data
VDPST  EQU  >8802               VDP read status
VDPWD  EQU  >8C00               VDP write data
VDPWA  EQU  >8C02               VDP write address / register

* SETREG: VDP registers 0-7 from the eight bytes at R0.
SETREG LI   R1,>8000
SETRL  MOVB *R0+,@VDPWA
       MOVB R1,@VDPWA
       AI   R1,>0100
       CI   R1,>8800
       JNE  SETRL
       RT
* VWA / VRA: set up a write / a read at R0 (R0 comes back as the address).
VWA    ORI  R0,>4000
VRA    SWPB R0
       MOVB R0,@VDPWA
       SWPB R0
       MOVB R0,@VDPWA
       ANDI R0,>3FFF
       RT
* VFILL: R2 bytes of the high byte of R1 from R0.
VFILL  ORI  R0,>4000
       SWPB R0
       MOVB R0,@VDPWA
       SWPB R0
       MOVB R0,@VDPWA
VFILLL MOVB R1,@VDPWD
       DEC  R2
       JNE  VFILLL
       RT
* VMBW: R2 bytes from CPU address R1 to R0.
VMBW   ORI  R0,>4000
       SWPB R0
       MOVB R0,@VDPWA
       SWPB R0
       MOVB R0,@VDPWA
VMBWL  MOVB *R1+,@VDPWD
       DEC  R2
       JNE  VMBWL
       RT
* CLS: blank the name table.
CLS    LI   R0,NAMES
       LI   R1,>2000
       LI   R2,768
       JMP  VFILL
       END
